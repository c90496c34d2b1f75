#pragma once
#include <cstddef>
#include <string>

namespace plenk::test {

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir final {
public:
    // Under $TMPDIR, else /tmp.
    TempDir();
    // Under `base`, whatever $TMPDIR says.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// `md5sum` of a file: 32 lower-case hex digits.
std::string Md5sum(const std::string& path);

// A file of `size` random bytes.
void WriteRandomFile(const std::string& path, long long size);
// `size` pseudo-random bytes, the same ones for the same seed.
std::string RandomBytes(std::size_t size, unsigned seed);

// `plain` encrypted into `out` as the service encrypts a delivery: a random
// 16-byte IV (or `iv`, 32 hex digits), then AES-128-CBC keyed by the first
// half of SHA-256 of the pass phrase (by the openssl program).
void EncryptWithOpenSsl(const std::string& plain, const std::string& out, const std::string& passPhrase,
                        const std::string& iv = {});

// Whether the openssl program finds valid PKCS#7 padding at the end of the
// encrypted delivery `encrypted` under the key of `passPhrase`.
bool PaddingHoldsUnder(const std::string& encrypted, const std::string& passPhrase);

// `plain` encrypted as EncryptWithOpenSsl does, under the first IV of a fixed
// series with which the key of `wrongPhrase` fails the padding check. Under a
// wrong key the last block ends in valid padding for about one IV in 256, and
// the "plain file" is then whole garbage: the form holds nothing else that a
// wrong key fails. A test of a wrong pass phrase takes its fixture from here,
// so that its outcome never rests on that chance.
void EncryptWhereAWrongPhraseFailsPadding(const std::string& plain, const std::string& out,
                                          const std::string& passPhrase, const std::string& wrongPhrase);

// `plain` encrypted as EncryptWithOpenSsl does, its last block then replaced
// by one that ends in valid padding under the key of `wrongPhrase`: what
// about one delivery in 255 is to a receiver with that wrong phrase, whose
// decryption "succeeds" with garbage.
void EncryptWhereAWrongPhrasePassesPadding(const std::string& plain, const std::string& out,
                                           const std::string& passPhrase, const std::string& wrongPhrase);

// Runs a command line through /bin/sh (tests only) and returns its stdout;
// `status` gets the exit status.
std::string RunCommand(const std::string& command, int* status = nullptr);

// Every log line the programs wrote below the home folder `home` (its
// data/logs), empty when there is none yet.
std::string HomeLogs(const std::string& home);

// The process's working directory (getcwd).
std::string WorkingDirectory();

}  // namespace plenk::test
