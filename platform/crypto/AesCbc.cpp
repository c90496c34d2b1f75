/*
 * Computes SHA-256 digests, cuts an AES-128 key out of one, and decrypts AES-128-CBC piece by
 * piece through OpenSSL's EVP calls. A decryptor is set up with key and IV, fed by Update in file
 * order and closed by one Finish, because the chaining and the held-back block live in its
 * context. Failures leave as CryptoError.
 */
#include "platform/crypto/AesCbc.h"

#include <algorithm>
#include <climits>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace plenk::platform {
namespace {

[[noreturn]] void Throw(const char* what)
{
    // Takes the oldest queued error and clears the rest, so a later failure does not report a
    // stale code.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    throw CryptoError(what, code);
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes)
{
    Sha256Digest digest{};
    unsigned size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        Throw("computing the key digest");
    return digest;
}

Aes128Key DeliveryKey(std::string_view passPhrase)
{
    Sha256Digest digest = Sha256(passPhrase);
    Aes128Key key{};
    std::copy_n(digest.begin(), key.size(), key.begin());
    // The digest's first half is the key itself, so the stack copy is wiped.
    OPENSSL_cleanse(digest.data(), digest.size());
    return key;
}

Aes128CbcDecryptor::Aes128CbcDecryptor(const Aes128Key& key, const Aes128Key& iv) : m_ctx(EVP_CIPHER_CTX_new())
{
    if (!m_ctx) Throw("creating the cipher");
    if (EVP_DecryptInit_ex(m_ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) {
        // The destructor does not run when a constructor throws.
        EVP_CIPHER_CTX_free(m_ctx);
        Throw("setting the key");
    }
}

Aes128CbcDecryptor::~Aes128CbcDecryptor() { EVP_CIPHER_CTX_free(m_ctx); }

std::size_t Aes128CbcDecryptor::Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    std::size_t written = 0;
    // EVP takes int lengths; callers pass blocks far below that, but stay exact.
    while (size > 0) {
        int piece = size > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(size);
        int n = 0;
        // The last full block is held back, as it may be padding: 32 bytes fed first write only
        // 16.
        if (EVP_DecryptUpdate(m_ctx, out + written, &n, in, piece) != 1) Throw("decrypting");
        written += static_cast<std::size_t>(n);
        in += piece;
        size -= static_cast<std::size_t>(piece);
    }
    return written;
}

std::size_t Aes128CbcDecryptor::Finish(std::uint8_t* out)
{
    int n = 0;
    // Also fails when the total input was not a multiple of 16 bytes.
    if (EVP_DecryptFinal_ex(m_ctx, out, &n) != 1) Throw("checking the padding");
    return static_cast<std::size_t>(n);
}

}  // namespace plenk::platform
