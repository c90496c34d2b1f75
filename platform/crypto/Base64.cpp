#include "platform/crypto/Base64.h"

#include <openssl/evp.h>

namespace plenk::platform {

std::string Base64Encode(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock writes one unbroken line (EVP_EncodeUpdate would wrap at 64).
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool Base64Decode(std::string_view text, std::string& bytes)
{
    bytes.clear();
    std::string padded(text);
    if (padded.size() % 4 == 1) return false;
    while (padded.size() % 4 != 0) padded += '=';
    std::size_t pad = 0;
    while (pad < 2 && pad < padded.size() && padded[padded.size() - 1 - pad] == '=') ++pad;
    // EVP_DecodeBlock would skip blanks silently; the texts we decode never carry any.
    for (std::size_t i = 0; i < padded.size() - pad; ++i) {
        char c = padded[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    std::string out(padded.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
    if (n < 0) return false;
    // The block decoder counts the padding as zero bytes.
    out.resize(static_cast<std::size_t>(n) - pad);
    bytes = std::move(out);
    return true;
}

}  // namespace plenk::platform
