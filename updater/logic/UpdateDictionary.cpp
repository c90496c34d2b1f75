/*
 * Turns the reply of the dictionary request into an UpdateDictionary. The whole text must first
 * load as XML; UpdateDirectory is then cut from the raw text, while the File entries come from the
 * parsed tree.
 */
#include "updater/logic/UpdateDictionary.h"

#include "platform/xml/XmlFile.h"

#include <cctype>
#include <charconv>

namespace plenk {
namespace {

std::string BetweenFirstTags(const std::string& text, const std::string& open, const std::string& close)
{
    auto start = text.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    auto end = text.find(close, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// A size is a decimal number, blanks around it allowed; anything else is unknown (0).
std::int64_t ParseSize(const std::string& text)
{
    auto begin = text.find_first_not_of(" \t\r\n");
    auto end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) return 0;
    std::int64_t size = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // from_chars would take a minus sign, so "-5" is refused here.
    if (!std::isdigit(static_cast<unsigned char>(*first))) return 0;
    auto [stop, error] = std::from_chars(first, last, size);
    // The number must fill the trimmed text: " 120 " gives 120, while "12 KB" and a value too
    // large for 64 bits give 0.
    return error == std::errc() && stop == last ? size : 0;
}

}  // namespace

bool ParseUpdateDictionary(const std::string& reply, UpdateDictionary& dictionary)
{
    dictionary = {};
    pugi::xml_document document;
    if (!document.load_buffer(reply.data(), reply.size())) return false;
    dictionary.UpdateDirectory = BetweenFirstTags(reply, "<UpdateDirectory>", "</UpdateDirectory>");

    std::size_t count = 0;
    pugi::xml_node root = document.document_element();
    // Counting comes before storing, so a list that is too long returns with Files still empty.
    for (pugi::xml_node file = root.child("File"); file; file = file.next_sibling("File"))
        if (++count > UpdateDictionary::kMaxFiles) return false;
    dictionary.Files.reserve(count);
    for (pugi::xml_node file = root.child("File"); file; file = file.next_sibling("File")) {
        // A File without a name or size is still added with the defaults, so it counts as a listed
        // file that must arrive.
        UpdateFileEntry entry;
        if (pugi::xml_node name = file.child("FileName")) entry.FileName = platform::ElementText(name);
        if (pugi::xml_node size = file.child("FileSize")) entry.FileSize = ParseSize(platform::ElementText(size));
        dictionary.Files.push_back(std::move(entry));
    }
    return true;
}

}  // namespace plenk
