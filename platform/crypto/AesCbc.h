#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace plenk::platform {

// A failing cipher or digest call, with OpenSSL's error code (0 when it set none).
class CryptoError : public std::runtime_error {
public:
    CryptoError(const char* what, unsigned long code) : std::runtime_error(what), m_code(code) {}
    unsigned long code() const { return m_code; }

private:
    unsigned long m_code;
};

using Aes128Key = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

// The key of an encrypted delivery: the first 16 bytes of SHA-256 of the
// pass phrase the service shares with the receiver.
Aes128Key DeliveryKey(std::string_view passPhrase);

// AES-128-CBC decryption with PKCS#7 padding, fed block by block so that a
// file of any size goes through a fixed buffer. Throws CryptoError.
class Aes128CbcDecryptor final {
public:
    static constexpr std::size_t kBlockSize = 16;

    Aes128CbcDecryptor(const Aes128Key& key, const Aes128Key& iv);
    ~Aes128CbcDecryptor();
    Aes128CbcDecryptor(const Aes128CbcDecryptor&) = delete;
    Aes128CbcDecryptor& operator=(const Aes128CbcDecryptor&) = delete;

    // `out` must hold size + kBlockSize bytes; returns the bytes written.
    std::size_t Update(const std::uint8_t* in, std::size_t size, std::uint8_t* out);
    // Checks and strips the padding; `out` must hold kBlockSize bytes.
    std::size_t Finish(std::uint8_t* out);

private:
    EVP_CIPHER_CTX* m_ctx;
};

}  // namespace plenk::platform
