/*
 * Writes single XML elements as text and gathers a row of them inside one parent. Every value
 * passes through EscapeXml on its way in, so callers hand over plain text, while element names are
 * written as given and must already be valid. UpperCamelElement adds its children through the free
 * writers here.
 */
#include "upload/metadata/MetadataXmlElements.h"

#include "core/util/Utility.h"

namespace plenk {

namespace {

std::string Open(std::string_view name) { return "<" + std::string(name) + ">"; }
std::string Close(std::string_view name) { return "</" + std::string(name) + ">"; }

}  // namespace

std::string AppendCDataElement(std::string_view name, const std::string& value, bool cdata)
{
    if (!cdata) return value.empty() ? std::string() : TextElement(name, value);
    if (value.empty()) return Open(name) + Close(name);
    // The CDATA wrapper needs its own escape form, since the text inside it follows other rules
    // than element content.
    return Open(name) + "<![CDATA[" + EscapeXml(value, XmlTextForm::CData) + "]]>" + Close(name);
}

std::string AppendNumberElement(std::string_view name, int number)
{
    return Open(name) + std::to_string(number) + Close(name);
}

std::string TextElement(std::string_view name, const std::string& value)
{
    return Open(name) + EscapeXml(value, XmlTextForm::Content) + Close(name);
}

UpperCamelElement::UpperCamelElement(std::string_view name) : m_name(name), m_text(Open(name)) {}

UpperCamelElement& UpperCamelElement::Add(std::string_view child, const std::string& value)
{
    m_text += TextElement(child, value);
    return *this;
}

UpperCamelElement& UpperCamelElement::Add(std::string_view child, int number)
{
    m_text += AppendNumberElement(child, number);
    return *this;
}

UpperCamelElement& UpperCamelElement::AddUnlessEmpty(std::string_view child, const std::string& value)
{
    if (!value.empty()) Add(child, value);
    return *this;
}

// The plenk:: qualifier is needed because the member Close hides the free function of that name.
// The stored text stays unchanged, so the element is not marked as finished.
std::string UpperCamelElement::Close() { return m_text + plenk::Close(m_name); }

}  // namespace plenk
