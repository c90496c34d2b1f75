// Random settings files through a load, a new value in one element and a
// save, as the settings writer does it: a save is refused, or the text it
// gives loads back in the same encoding (or UTF-8, where a declared one
// could not carry it) with every element's text as it was set, and saves
// again to the very same bytes.
#include "platform/xml/XmlFile.h"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <vector>

using plenk::platform::ElementText;
using plenk::platform::XmlFile;

namespace {

// The text of every element in document order.
std::vector<std::string> Texts(const XmlFile& file)
{
    std::vector<std::string> texts;
    struct Walker : pugi::xml_tree_walker {
        std::vector<std::string>* texts;
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() == pugi::node_element) texts->push_back(ElementText(node));
            return true;
        }
    } walker;
    walker.texts = &texts;
    const_cast<pugi::xml_document&>(file.doc()).traverse(walker);
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string value = in.ConsumeRandomLengthString(32);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    XmlFile file;
    if (!file.LoadText(bytes)) return 0;
    pugi::xml_node element = file.doc().document_element();
    if (pugi::xml_node child = element.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
        element = child;
    plenk::platform::SetElementText(element, value);

    std::string text;
    if (!file.SaveToText(text)) return 0;
    XmlFile again;
    if (!again.LoadText(text)) std::abort();
    // A declared US-ASCII or iconv encoding that cannot carry the document gives way to UTF-8.
    const bool gaveWay = again.encoding() == XmlFile::Encoding::Utf8 &&
                         (file.encoding() == XmlFile::Encoding::Ascii || file.encoding() == XmlFile::Encoding::Named);
    if ((again.encoding() != file.encoding() && !gaveWay) || Texts(again) != Texts(file)) std::abort();
    std::string twice;
    if (!again.SaveToText(twice) || twice != text) std::abort();
    return 0;
}
