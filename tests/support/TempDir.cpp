/*
 * Gives tests scratch folders, whole-file reads and writes, and encrypted fixtures made by
 * command-line programs. RunCommand carries the shell work, and the encryption helpers pass it a
 * key in hex from DeliveryKeyHex. An encrypted file is its 16-byte IV followed by the CBC blocks,
 * and the padding helpers cut it by those offsets. The two helpers for a wrong phrase start from
 * EncryptWithOpenSsl and then retry or rebuild its result.
 */
#include "tests/support/TempDir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace plenk::test {

TempDir::TempDir()
    : TempDir([] {
          // An empty TMPDIR counts as unset.
          const char* base = std::getenv("TMPDIR");
          return std::string(base && *base ? base : "/tmp");
      }())
{
}

TempDir::TempDir(const std::string& base)
{
    std::string pattern = base + "/plenk-test-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer,
    // and m_path is taken only afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened reads as an empty string, just like an empty file.
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Md5sum(const std::string& path) { return RunCommand("md5sum '" + path + "'").substr(0, 32); }

void WriteRandomFile(const std::string& path, long long size)
{
    RunCommand("head -c " + std::to_string(size) + " /dev/urandom > '" + path + "'");
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    // One draw a byte, of which the low eight bits are kept; the standard fixes the mt19937
    // sequence, so a seed gives the same bytes on every platform.
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

namespace {

// The delivery key of `passPhrase` as 32 hex digits, by the openssl program
// (through a file beside `near`: a pass phrase never goes on a command line).
std::string DeliveryKeyHex(const std::string& passPhrase, const std::string& near)
{
    WriteFile(near + ".phrase", passPhrase);
    // The digest has 64 hex digits; the first 32 are the 16 bytes of an AES-128 key.
    const std::string key = RunCommand("openssl dgst -sha256 -r '" + near + ".phrase'").substr(0, 32);
    std::remove((near + ".phrase").c_str());
    return key;
}

}  // namespace

void EncryptWithOpenSsl(const std::string& plain, const std::string& out, const std::string& passPhrase,
                        const std::string& iv)
{
    const std::string key = DeliveryKeyHex(passPhrase, out);
    // Either branch leaves just the IV in the output file, replacing what was there.
    if (iv.empty()) {
        RunCommand("openssl rand 16 > '" + out + "'");
    } else {
        std::string bytes;
        for (std::size_t at = 0; at + 1 < iv.size(); at += 2)
            bytes += static_cast<char>(std::stoi(iv.substr(at, 2), nullptr, 16));
        WriteFile(out, bytes);
    }
    // The IV is read back from the file's start, so both branches share this step, and >> adds the
    // cipher text behind it.
    RunCommand("openssl enc -aes-128-cbc -K " + key + " -iv $(od -An -tx1 '" + out + "' | tr -d ' \\n') -in '" + plain +
               "' >> '" + out + "'");
}

bool PaddingHoldsUnder(const std::string& encrypted, const std::string& passPhrase)
{
    // 32 bytes are the IV and one block, the least that padding can be checked on.
    if (std::filesystem::file_size(encrypted) < 32) throw std::runtime_error("no whole block in " + encrypted);
    // Only the last block carries the padding; the block before it is its IV.
    const std::string key = DeliveryKeyHex(passPhrase, encrypted);
    const std::string ivOfLast = RunCommand("tail -c 32 '" + encrypted + "' | head -c 16 | od -An -tx1 | tr -d ' \\n'");
    int status = -1;
    // The pipeline's status is that of openssl, which fails on bad padding.
    RunCommand("tail -c 16 '" + encrypted + "' | openssl enc -d -aes-128-cbc -K " + key + " -iv " + ivOfLast +
                   " > /dev/null 2>&1",
               &status);
    return status == 0;
}

void EncryptWhereAWrongPhraseFailsPadding(const std::string& plain, const std::string& out,
                                          const std::string& passPhrase, const std::string& wrongPhrase)
{
    // With equal phrases the padding would hold for every IV and the loop could never succeed.
    if (passPhrase == wrongPhrase) throw std::invalid_argument("the wrong pass phrase is the right one");
    // Each IV fails with odds of about 255 in 256: the series never runs out in practice.
    for (int n = 0; n < 256; ++n) {
        char iv[33];
        // 28 fixed digits and four of the counter make the 32 of an IV. A new IV changes every
        // block through the chaining, so each turn is a new try.
        std::snprintf(iv, sizeof iv, "0f0e0d0c0b0a0908070605040302%04x", n);
        EncryptWithOpenSsl(plain, out, passPhrase, iv);
        if (!PaddingHoldsUnder(out, wrongPhrase)) return;
    }
    throw std::runtime_error("no IV of the series makes the wrong pass phrase fail the padding check");
}

void EncryptWhereAWrongPhrasePassesPadding(const std::string& plain, const std::string& out,
                                           const std::string& passPhrase, const std::string& wrongPhrase)
{
    if (passPhrase == wrongPhrase) throw std::invalid_argument("the wrong pass phrase is the right one");
    // Both encryptions below must use this same IV, or the kept blocks would not come back.
    const std::string iv = "0f0e0d0c0b0a09080706050403020100";
    EncryptWithOpenSsl(plain, out, passPhrase, iv);
    // CBC keeps a common start: what the wrong key makes of every block but
    // the last, encrypted under that key with the same IV, gives those blocks
    // back and a last one holding a whole block of padding.
    const std::string garbage = out + ".garbage";
    int status = -1;
    // A plain file of 40 bytes gives 48 of cipher text. Without the IV and the last block 32
    // remain, which decrypt to 32 bytes of garbage; encrypting those adds a full block of padding,
    // so the size is 48 again.
    RunCommand("tail -c +17 '" + out + "' | head -c -16 | openssl enc -d -nopad -aes-128-cbc -K " +
                   DeliveryKeyHex(wrongPhrase, out) + " -iv " + iv + " > '" + garbage + "'",
               &status);
    if (status != 0) throw std::runtime_error("openssl could not decrypt " + out + " under the wrong phrase");
    EncryptWithOpenSsl(garbage, out, wrongPhrase, iv);
    std::remove(garbage.c_str());
}

// The star stands outside the quotes so that the shell expands it, while the home path stays
// quoted.
std::string HomeLogs(const std::string& home) { return RunCommand("cat '" + home + "'/data/logs/*.log 2>/dev/null"); }

std::string RunCommand(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) output.append(buf.data(), n);
    // The output has been read to its end by now, so the child is not held up by a full pipe while
    // pclose waits for it.
    int rc = pclose(pipe);
    // A shell that a signal ended has no exit status and gives -1, as a failed popen does.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::string WorkingDirectory()
{
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace plenk::test
