#pragma once
#include <string>
#include <vector>

// The service's error reply in every spelling a client must read as one:
// any letter case, attributes, a namespace, white space in its tags,
// closed at once; each bare, escaped inside the service's envelope, or
// unescaped inside it. Shared by the tests of every operation that reads it.
namespace plenk::test {

struct ErrorSpelling {
    const char* name;
    std::string inner;  // the error reply itself
    bool carriesCode;   // it names the code it was made with
};

// Each spelling; those that carry a code carry `code`.
inline std::vector<ErrorSpelling> ErrorReplySpellings(const std::string& code)
{
    return {
        {"as the service writes it",
         "<Error><ErrorCode>" + code + "</ErrorCode><ErrorMessage>Not now</ErrorMessage></Error>", true},
        {"lower case", "<error><errorcode>" + code + "</errorcode><errormessage>Not now</errormessage></error>", true},
        {"upper case", "<ERROR><ERRORCODE>" + code + "</ERRORCODE></ERROR>", true},
        {"a default namespace",
         "<Error xmlns=\"http://services.plenk.test/\"><ErrorCode xmlns=\"http://services.plenk.test/\">" + code +
             "</ErrorCode></Error>",
         true},
        {"a namespace prefix", "<e:Error xmlns:e=\"urn:e\"><e:ErrorCode>" + code + "</e:ErrorCode></e:Error>", true},
        {"white space in its tags", "<Error\n  ><ErrorCode >" + code + "</ErrorCode\t></Error >", true},
        {"an attribute, closed at once", "<Error reason=\"not now\"/>", false},
        {"closed at once, lower case", "<error/>", false},
    };
}

enum class Wrapping { Bare, EscapedInEnvelope, InEnvelope };

inline const char* NameOf(Wrapping wrapping)
{
    switch (wrapping) {
        case Wrapping::Bare:
            return "bare";
        case Wrapping::EscapedInEnvelope:
            return "escaped inside the envelope";
        case Wrapping::InEnvelope:
            return "unescaped inside the envelope";
    }
    return "";
}

inline const Wrapping kWrappings[] = {Wrapping::Bare, Wrapping::EscapedInEnvelope, Wrapping::InEnvelope};

// The reply's whole body as the service sends it: the envelope is the
// service's string element, its text escaped as the service escapes it.
inline std::string WrappedReply(const std::string& inner, Wrapping wrapping)
{
    if (wrapping == Wrapping::Bare) return inner;
    std::string text;
    for (char c : inner) {
        if (wrapping == Wrapping::InEnvelope)
            text += c;
        else if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '>')
            text += "&gt;";
        else
            text += c;
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://services.plenk.test/\">" + text +
           "</string>";
}

}  // namespace plenk::test
