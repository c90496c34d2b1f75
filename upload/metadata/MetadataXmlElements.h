#pragma once
#include <string>
#include <string_view>

// Element writers shared by every metadata and manifest builder. Values are
// made safe with EscapeXml: markup in a value never adds an element, and a
// value without markup or forbidden characters is written byte for byte.
namespace plenk {

// Lower-camel text element. cdata true: "<name><![CDATA[value]]></name>", or
// "<name></name>" when the value is empty. cdata false: "<name>value</name>",
// or nothing when the value is empty.
std::string AppendCDataElement(std::string_view name, const std::string& value, bool cdata);

// "<name>number</name>" in signed decimal.
std::string AppendNumberElement(std::string_view name, int number);

// "<name>value</name>", written even when the value is empty.
std::string TextElement(std::string_view name, const std::string& value);

// One upper-camel element of a manifest: the opening tag, one child per Add
// in call order, the closing tag at Close().
class UpperCamelElement final {
public:
    explicit UpperCamelElement(std::string_view name);

    UpperCamelElement& Add(std::string_view child, const std::string& value);
    UpperCamelElement& Add(std::string_view child, int number);
    // Left out when the value is empty.
    UpperCamelElement& AddUnlessEmpty(std::string_view child, const std::string& value);

    std::string Close();

private:
    std::string m_name;
    std::string m_text;
};

}  // namespace plenk
