#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plenk::platform {

// An encoding known by the name an XML declaration gives it, converted to and
// from UTF-8 by the C library's iconv. Only an encoding that keeps the ASCII
// of markup as its own single bytes is taken: markup and the declaration then
// read the same in it as in every other reader.
class NamedEncoding final {
public:
    // None when iconv does not know `name` or it does not keep ASCII as is.
    static std::optional<NamedEncoding> Open(const std::string& name);

    // The UTF-8 text of `bytes`; none unless every byte decodes and the text
    // encodes back to the very same bytes, so that nothing is guessed.
    std::optional<std::string> Decode(std::string_view bytes) const;

    // The bytes of UTF-8 text; none when the encoding lacks one of its characters.
    std::optional<std::string> EncodeText(std::string_view utf8) const;

    // Appends the bytes of `c` (standing alone); false, and nothing appended,
    // when the encoding has no such character.
    bool EncodeCharacter(char32_t c, std::string& out) const;

    const std::string& name() const { return m_name; }

private:
    struct Converters;
    explicit NamedEncoding(std::string name, std::shared_ptr<Converters> converters);

    std::string m_name;
    std::shared_ptr<Converters> m_converters;
};

}  // namespace plenk::platform
