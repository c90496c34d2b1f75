#include "platform/text/NamedEncoding.h"

#include "platform/text/TextEncoding.h"

#include <cctype>
#include <cerrno>
#include <iconv.h>

namespace plenk::platform {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// An XML encoding name: a letter, then letters, digits, ".", "_" and "-".
// Anything else (iconv's "//" options, say) is no name of an encoding.
bool IsEncodingName(const std::string& name)
{
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// All of `in` through `cd` from its initial state, the return to that state
// at the end included; none when a byte or character does not convert, or
// converts only to a stand-in.
std::optional<std::string> ConvertAll(iconv_t cd, std::string_view in)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char* source = const_cast<char*>(in.data());
    std::size_t sourceLeft = in.size();
    std::size_t written = 0;
    for (bool flushing = false;;) {
        char* target = out.data() + written;
        std::size_t targetLeft = out.size() - written;
        const std::size_t result = flushing ? iconv(cd, nullptr, nullptr, &target, &targetLeft)
                                            : iconv(cd, &source, &sourceLeft, &target, &targetLeft);
        const int error = errno;
        written = out.size() - targetLeft;
        if (result == static_cast<std::size_t>(-1)) {
            if (error != E2BIG) return std::nullopt;
            out.resize(out.size() * 2);
            continue;
        }
        if (result > 0) return std::nullopt;  // characters replaced by a look-alike
        if (flushing) break;
        flushing = true;
    }
    out.resize(written);
    return out;
}

}  // namespace

struct NamedEncoding::Converters {
    iconv_t decode = kNoConverter;
    iconv_t encode = kNoConverter;
    ~Converters()
    {
        if (decode != kNoConverter) iconv_close(decode);
        if (encode != kNoConverter) iconv_close(encode);
    }
};

NamedEncoding::NamedEncoding(std::string name, std::shared_ptr<Converters> converters)
    : m_name(std::move(name)), m_converters(std::move(converters))
{
}

std::optional<NamedEncoding> NamedEncoding::Open(const std::string& name)
{
    if (!IsEncodingName(name)) return std::nullopt;
    auto converters = std::make_shared<Converters>();
    converters->decode = iconv_open("UTF-8", name.c_str());
    converters->encode = iconv_open(name.c_str(), "UTF-8");
    if (converters->decode == kNoConverter || converters->encode == kNoConverter) return std::nullopt;
    // Markup is ASCII: the encoding must write and read its characters byte
    // for byte (not so UTF-16, UTF-7 or EBCDIC). "\\" and "~", which are no
    // markup, may be others (Shift_JIS has the yen sign and the overline).
    std::string ascii = "\t\n\r";
    for (char c = ' '; c < 0x7F; ++c)
        if (c != '\\' && c != '~') ascii += c;
    if (ConvertAll(converters->encode, ascii) != ascii || ConvertAll(converters->decode, ascii) != ascii)
        return std::nullopt;
    return NamedEncoding(name, std::move(converters));
}

std::optional<std::string> NamedEncoding::Decode(std::string_view bytes) const
{
    std::optional<std::string> text = ConvertAll(m_converters->decode, bytes);
    if (!text || ConvertAll(m_converters->encode, *text) != bytes) return std::nullopt;
    return text;
}

std::optional<std::string> NamedEncoding::EncodeText(std::string_view utf8) const
{
    return ConvertAll(m_converters->encode, utf8);
}

bool NamedEncoding::EncodeCharacter(char32_t c, std::string& out) const
{
    std::string utf8;
    AppendUtf8(utf8, c);
    const std::optional<std::string> bytes = EncodeText(utf8);
    if (!bytes || bytes->empty()) return false;
    out += *bytes;
    return true;
}

}  // namespace plenk::platform
