// The one reading of the service's error reply: which replies are one, what
// their code and message are, and that no operation reads it otherwise.
#include "core/webservices/WebServiceFrame.h"
#include "core/webservices/WebServicesDownload.h"
#include "tests/support/ErrorReplySpellings.h"
#include "tests/support/SourceScan.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace plenk;
using namespace plenk::test;

TEST(ErrorReply, EverySpellingIsAnErrorReplyWithItsCodeAndMessage)
{
    for (const char* code : {"DB_DOWN", "TOKEN_EXPIRED", "token_expired"}) {
        for (const ErrorSpelling& spelling : ErrorReplySpellings(code)) {
            for (Wrapping wrapping : kWrappings) {
                SCOPED_TRACE(std::string(code) + ", " + spelling.name + ", " + NameOf(wrapping));
                const std::string reply = WrappedReply(spelling.inner, wrapping);
                const bool expired = spelling.carriesCode && std::string(code) != "DB_DOWN";
                // As received and unwrapped: the operations test either.
                for (const std::string& text : {reply, UnwrapReply(reply)}) {
                    EXPECT_TRUE(IsErrorReply(text)) << text;
                    EXPECT_EQ(ErrorCodeOf(text), spelling.carriesCode ? code : "") << text;
                    EXPECT_EQ(ErrorCodeResult(text), expired ? TokenExpired : Failure) << text;
                    EXPECT_EQ(CheckDownloadAssetReply(text), expired ? TokenExpired : Failure) << text;
                    EXPECT_EQ(CheckAutoDownloadReply(text), expired ? TokenExpired : Failure) << text;
                }
                const bool hasMessage = spelling.inner.find("rrormessage>Not now") != std::string::npos ||
                                        spelling.inner.find("rrorMessage>Not now") != std::string::npos;
                EXPECT_EQ(ErrorMessageOf(UnwrapReply(reply)), hasMessage             ? "Not now"
                                                              : spelling.carriesCode ? code
                                                                                     : "no message");
            }
        }
    }
}

// What is no error reply: an element whose name only begins with Error, an
// Error that is no element's name, a value that reads Error.
TEST(ErrorReply, NoErrorElementIsNoErrorReply)
{
    const char* replies[] = {
        "",
        "<Success>true</Success>",
        "<ErrorCode>DB_DOWN</ErrorCode>",
        "<ErrorMessage>Not now</ErrorMessage>",
        "<Errors><Count>0</Count></Errors>",
        "<ErrorList/>",
        "<Error-Log/>",
        "<Error.Note/>",
        "<Error_Count>0</Error_Count>",
        "<Error:Code/>",  // "Error" is the prefix here, not the name
        "<e:ErrorCode>1</e:ErrorCode>",
        "<Status>Error</Status>",
        "<Title>Error 404 - Lost &amp; Found</Title>",
        "ERROR",
        "&lt;Note&gt;an &amp;lt;Error&amp;gt; in a name&lt;/Note&gt;",  // a value, escaped once more in the envelope
        "</Error>",
        "< Error>",
        "<Error",  // cut off
        "&lt;Error",
        "<Erro>",
    };
    for (const char* reply : replies) {
        EXPECT_FALSE(IsErrorReply(reply)) << reply;
        EXPECT_FALSE(IsErrorReply(UnwrapReply(reply))) << reply;
    }
}

TEST(ErrorReply, CodeIsTheTextOfTheFirstErrorCodeElement)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<Error><ErrorCode>A</ErrorCode><ErrorCode>B</ErrorCode></Error>", "A"},
        {"<Error><ErrorCode>A</ERRORCODE></Error>", "A"},
        {"<Error><ErrorCode code=\"x\">A</ErrorCode></Error>", "A"},
        {"<Error><ErrorCode/><ErrorCode>B</ErrorCode></Error>", ""},
        {"<Error><ErrorCode>TOKEN_EXPIRED </ErrorCode></Error>", "TOKEN_EXPIRED "},
        {"<Error></ErrorCode>TOKEN_EXPIRED<ErrorCode></Error>", ""},  // no end after the start
        {"<Error><ErrorCodes>A</ErrorCodes></Error>", ""},
        {"<Error><ErrorCode>A", ""},
        {"&lt;Error&gt;&lt;ErrorCode&gt;A&amp;B&lt;/ErrorCode&gt;&lt;/Error&gt;", "A&amp;B"},
        {"&lt;Error&gt;&lt;ErrorCode/&gt;&lt;/Error&gt;", ""},
    };
    for (const auto& [reply, code] : cases) EXPECT_EQ(ErrorCodeOf(reply), code) << reply;
}

// The replies a client meets, each with the verdict the former reading gave
// (a case-sensitive search for "<Error>" in the reply with "&lt;" and "&gt;"
// turned back) and the verdict now. A verdict changes only for an error reply
// the former reading missed; no reply it took for an error is taken now.
TEST(ErrorReply, ReadsAsBeforeButForTheSpellingsItMissed)
{
    enum Kind { Taken, Refusal, MissedRefusal };
    struct Entry {
        std::string reply;
        Kind kind;
    };
    const auto escaped = [](const std::string& inner) { return WrappedReply(inner, Wrapping::EscapedInEnvelope); };
    const auto enveloped = [](const std::string& inner) { return WrappedReply(inner, Wrapping::InEnvelope); };
    std::vector<Entry> corpus = {
        // The local service's replies, as it sends them.
        {escaped("<Success>true</Success>"), Taken},
        {escaped("<AgentConfiguration><ContactName>Local Tester</ContactName><Permissions><PermissionID>78"
                 "</PermissionID></Permissions></AgentConfiguration>"),
         Taken},
        {escaped("<UpdateAction><Response>ForceUpdate</Response></UpdateAction>"), Taken},
        {escaped("<UpdateDirectory>5.0.7.04</UpdateDirectory><File><FileName>a&amp;b.bin</FileName>"
                 "<FileSize>3</FileSize></File>"),
         Taken},
        {"<AutoDownload>AutoDownloadAvailable</AutoDownload>", Taken},
        {"<NoDelivery/>", Taken},
        {"<Download><Release><ReleaseID>1</ReleaseID></Release><Audio><Title>Error &amp; Trial</Title></Audio>"
         "</Download>",
         Taken},
        {escaped("<Watermark>0123456789ABCDEF0123456789ABCDEF</Watermark>"), Taken},
        {escaped("<MediaID>5001</MediaID>"), Taken},
        {escaped("<ReleaseID>901</ReleaseID>"), Taken},
        {escaped("true"), Taken},
        {escaped("<Filename>HOLVEN_R1.wav</Filename><MediaID>5002</MediaID>"), Taken},
        {escaped("<Asset><Audio><MediaID>1</MediaID><Title>Sample &amp; Title</Title>"
                 "<PrimaryGfx>cover_200jpg.jpg</PrimaryGfx></Audio></Asset>"),
         Taken},
        {escaped("<WatermarkMetadata><WatermarkData><ReceiverName>Receiver</ReceiverName></WatermarkData>"
                 "</WatermarkMetadata>"),
         Taken},
        // Replies that name errors without being the error reply.
        {escaped("<ErrorCode>0</ErrorCode>"), Taken},
        {escaped("<Errors/><ErrorMessage>none</ErrorMessage>"), Taken},
        {escaped("<Status>Error</Status>"), Taken},
        {escaped("<Note>an &lt;Error&gt; in a name</Note>"), Taken},
        {enveloped("<e:ErrorCode>1</e:ErrorCode>"), Taken},
        // The error reply as the service writes it.
        {"<Error><ErrorCode>NO_BIN</ErrorCode></Error>", Refusal},
        {escaped("<Error><ErrorCode>DB_DOWN</ErrorCode><ErrorMessage>m</ErrorMessage></Error>"), Refusal},
        {enveloped("<Error><ErrorMessage>m</ErrorMessage></Error>"), Refusal},
        {escaped("<Success>true</Success><Error></Error>"), Refusal},
        {"<Note>&lt;Error&gt;</Note>", Refusal},  // read unwrapped, as before
    };
    // The other spellings, which the former reading took for success.
    for (const ErrorSpelling& spelling : ErrorReplySpellings("DB_DOWN"))
        for (Wrapping wrapping : kWrappings)
            if (std::string(spelling.name) != "as the service writes it")
                corpus.push_back({WrappedReply(spelling.inner, wrapping), MissedRefusal});

    int stayTaken = 0, stayRefused = 0, nowRefused = 0;
    for (const Entry& entry : corpus) {
        const bool refused = IsErrorReply(entry.reply);
        EXPECT_EQ(refused, entry.kind != Taken) << entry.reply;
        EXPECT_EQ(IsErrorReply(UnwrapReply(entry.reply)), refused) << entry.reply;
        (entry.kind == Taken ? stayTaken : entry.kind == Refusal ? stayRefused : nowRefused) += 1;
    }
    EXPECT_EQ(stayTaken, 19);
    EXPECT_EQ(stayRefused, 5);
    EXPECT_EQ(nowRefused, 21);
}

// Every test for the error reply goes through IsErrorReply, its code
// through ErrorCodeOf: no source outside the frame spells the error reply's
// tags in a text of its own.
TEST(ErrorReply, NoOperationSpellsTheErrorReplyItself)
{
    const std::filesystem::path frame =
        std::filesystem::path(PLENK_SOURCE_DIR) / "core/webservices/WebServiceFrame.cpp";
    // A text literal holding an opening or closing tag named Error, ErrorCode
    // or ErrorMessage, bare or escaped, prefixed or not, in any letter case.
    const std::regex tag(R"re("(?:[^"\\]|\\.)*(?:<|&lt;)/?(?:[\w.-]+:)?error(?:code|message)?(?:[\s/>&"]|$))re",
                         std::regex::icase);
    const plenk::test::SourceScan scan = plenk::test::ScanSources(
        [&](const std::filesystem::path& file) { return file == frame; },
        [&](const std::string& code) {
            return (code.find("rror") != std::string::npos || code.find("RROR") != std::string::npos) &&
                   std::regex_search(code, tag);
        });
    EXPECT_GT(scan.sources, 500) << "the sources were found";
    EXPECT_TRUE(scan.found.empty()) << scan.Listing();
}
