/*
 * Decrypts a delivery into a temporary file beside the destination and renames it once it is whole
 * and on disk. Decrypt does the work and reports each failure by throwing, so no step after a
 * failed one runs. XCeedProcessFile turns whatever is thrown into one log line and a 0, and
 * deletes the source only when Decrypt has returned normally.
 */
#include "download/media/XCeedProcessFile.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "platform/crypto/AesCbc.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kIvSize = platform::Aes128CbcDecryptor::kBlockSize;

// A failing step, reported like the component's own errors.
struct StepError {
    // Points to a string literal at each FailStep call, so it stays valid while the exception
    // travels.
    const char* step;
    unsigned long code;
};

[[noreturn]] void FailStep(const char* step, unsigned long code) { throw StepError{step, code}; }

// The input is not a whole encrypted file (no IV, or a cut block): the
// processing "ran" but produced no usable result.
struct IncompleteInput {};

void Decrypt(const std::string& sourcePath, const std::string& destinationPath, const std::string& passPhrase)
{
    // Refused before a file is opened or a key derived.
    if (passPhrase.empty()) FailStep("no decryption pass phrase set", EINVAL);

    platform::InputFile source(sourcePath);
    if (source.fd() < 0) FailStep("opening the source", static_cast<unsigned long>(errno));
    struct stat st {};
    if (fstat(source.fd(), &st) != 0) FailStep("reading the source size", static_cast<unsigned long>(errno));
    std::int64_t cipherBytes = st.st_size - static_cast<std::int64_t>(kIvSize);
    // The smallest whole delivery is 32 bytes: the IV and one block. A file of 40 leaves 24, which
    // is no multiple of 16. The first test also keeps negative counts from the unsigned remainder.
    if (cipherBytes < static_cast<std::int64_t>(kIvSize) || cipherBytes % kIvSize != 0) throw IncompleteInput{};

    platform::Aes128Key iv{};
    if (!platform::ReadAt(source.fd(), 0, iv.data(), iv.size()))
        FailStep("reading the source", static_cast<unsigned long>(errno));
    platform::Aes128Key key = platform::DeliveryKey(passPhrase);
    platform::Aes128CbcDecryptor cipher(key, iv);
    // The key is not needed once the cipher is set up. Unlike a plain memset, this wipe is not
    // optimized away.
    OPENSSL_cleanse(key.data(), key.size());

    // Written beside the destination and renamed at the end: the destination
    // name only ever holds a whole, checked file.
    // The plain text stays private (0600) until it is whole.
    std::string tempPath;
    int fd = platform::CreateTempBeside(destinationPath, tempPath);
    if (fd < 0) FailStep("creating the destination", static_cast<unsigned long>(errno));
    platform::PartialOutput output(tempPath, fd);

    auto in = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock);
    // One block larger than the input: a decryptor may hold back bytes from one call and hand them
    // out with the next.
    auto out = std::make_unique_for_overwrite<std::uint8_t[]>(kBlock + kIvSize);
    if (lseek(source.fd(), static_cast<off_t>(kIvSize), SEEK_SET) < 0)
        FailStep("reading the source", static_cast<unsigned long>(errno));
    for (;;) {
        ssize_t n = platform::ReadSome(source.fd(), in.get(), kBlock);
        if (n < 0) FailStep("reading the source", static_cast<unsigned long>(errno));
        if (n == 0) break;
        std::size_t plain = cipher.Update(in.get(), static_cast<std::size_t>(n), out.get());
        if (!platform::WriteAll(output.fd(), out.get(), plain))
            FailStep("writing the destination", static_cast<unsigned long>(errno));
    }
    // Which bytes are padding is known only at the end of the input, so the last ones come from
    // here. A failure still leaves the destination's name untouched.
    std::size_t tail = cipher.Finish(out.get());
    if (!platform::WriteAll(output.fd(), out.get(), tail))
        FailStep("writing the destination", static_cast<unsigned long>(errno));
    // The source is deleted next: the plain file must be on disk before.
    if (fsync(output.fd()) != 0) FailStep("writing the destination", static_cast<unsigned long>(errno));
    fchmod(output.fd(), 0644);
    if (!output.Close()) FailStep("writing the destination", static_cast<unsigned long>(errno));
    // Both names are in one folder, so the rename replaces an earlier destination in a single
    // step.
    if (rename(tempPath.c_str(), destinationPath.c_str()) != 0)
        FailStep("placing the destination", static_cast<unsigned long>(errno));
    output.keep();
}

}  // namespace

int XCeedProcessFile(const std::string& sourcePath, const std::string& destinationPath, const std::string& passPhrase)
{
    try {
        Decrypt(sourcePath, destinationPath, passPhrase);
    } catch (const StepError& e) {
        char line[160];
        std::snprintf(line, sizeof line, "XCeed: Error %s: %08lx\n encrypting File", e.step, e.code & 0xFFFFFFFFul);
        // A step's code is an errno value (EINVAL for the missing pass phrase), which is what the
        // note is given.
        WriteLogError(line + NoSpaceNote(FolderOfPath(destinationPath), static_cast<int>(e.code)),
                      PLENK_LOCATION("XCeedProcessFile"));
        return 0;
    } catch (const platform::CryptoError& e) {
        char line[160];
        std::snprintf(line, sizeof line, "XCeed: Error %s: %08lx\n encrypting File", e.what(), e.code() & 0xFFFFFFFFul);
        WriteLogError(line, PLENK_LOCATION("XCeedProcessFile"));
        return 0;
    } catch (const IncompleteInput&) {
        WriteLogError("XCeed: Error encrypting file", PLENK_LOCATION("XCeedProcessFile"));
        return 0;
    } catch (...) {
        // Catches the rest, such as std::bad_alloc from the buffers, so that the caller sees a 0
        // here too.
        WriteLogError("XCeed: Unknown error encrypting file", PLENK_LOCATION("XCeedProcessFile"));
        return 0;
    }
    // Reached only with the plain file synced and under its final name.
    unlink(sourcePath.c_str());
    return 1;
}

}  // namespace plenk
