/*
 * Checks a detached signature over a whole file with OpenSSL. The key text is brought into PEM
 * form, parsed, and accepted only if it is an Ed25519 key; the file is then mapped and passed with
 * the signature to one verify call. Signature length and key are checked before the file is
 * opened, so bad arguments cost no file access. The key, the mapping and the digest context belong
 * to scope objects, which release them on every return path.
 */
#include "platform/crypto/Ed25519.h"

#include "platform/fs/FileIo.h"

#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk::platform {
namespace {

constexpr std::size_t kSignatureSize = 64;

// Text that already has a BEGIN line passes through unchanged; a bare Base64 body gets the header
// and footer lines that the PEM parser looks for.
std::string AsPem(const std::string& key)
{
    if (key.find("-----BEGIN") != std::string::npos) return key;
    return "-----BEGIN PUBLIC KEY-----\n" + key + "\n-----END PUBLIC KEY-----\n";
}

EVP_PKEY* ReadEd25519Key(const std::string& publicKeyPem)
{
    std::string pem = AsPem(publicKeyPem);
    // The BIO reads the string in place without copying it, so pem is declared first and outlives
    // it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    if (key && EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);  // a key of another kind never verifies this file
        return nullptr;
    }
    return key;
}

// The file's bytes, mapped read-only for the life of the object.
class MappedFile final {
public:
    explicit MappedFile(const std::string& path)
    {
        struct stat info {};
        const int fd = OpenRegularFile(path, O_RDONLY, info);
        if (fd < 0) return;
        m_size = static_cast<std::size_t>(info.st_size);
        m_ok = true;
        // mmap refuses a length of zero, so an empty file counts as ok without any mapping.
        if (m_size > 0) {
            m_data = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (m_data == MAP_FAILED) {
                m_data = nullptr;
                m_ok = false;
            }
        }
        // A mapping stays valid after its descriptor is closed.
        close(fd);
    }
    ~MappedFile()
    {
        if (m_data) munmap(m_data, m_size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return m_ok; }
    const unsigned char* data() const
    {
        // An empty file has no mapping; the address of a static byte stands in, so the pointer is
        // not null even when the size is 0.
        static const unsigned char empty = 0;
        return m_data ? static_cast<const unsigned char*>(m_data) : &empty;
    }
    std::size_t size() const { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_ok = false;
};

}  // namespace

bool VerifyEd25519FileSignature(const std::string& path, const std::string& signature, const std::string& publicKeyPem)
{
    if (signature.size() != kSignatureSize || publicKeyPem.empty()) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(ReadEd25519Key(publicKeyPem), EVP_PKEY_free);
    if (!key) return false;
    MappedFile file(path);
    if (!file.ok()) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the message itself (no separate digest), in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match: 0 is a mismatch and negative values are other errors, so the result
    // must not be used as a plain truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            file.data(), file.size()) == 1;
}

}  // namespace plenk::platform
