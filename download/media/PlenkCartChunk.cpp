/*
 * Builds a fixed-size cart chunk from texts and puts it into a copy of a WAV file, streaming the
 * audio instead of holding it in memory. ReadLayout first lists the chunks ahead of the audio, so
 * the final length is known and checked before the first byte is written. CartWriter then writes
 * the RIFF header, the kept chunks with the new cart among them, and the rest of the source.
 * WriteWavCartChunk adds the exchange with the delivered file and moves the old one back on
 * failure; WriteWavCartChunkCopy leaves its source alone.
 */
#include "download/media/PlenkCartChunk.h"

#include "core/log/Log.h"
#include "core/settings/ConnectionSettings.h"
#include "core/util/AgentVersion.h"
#include "core/util/Utility.h"
#include "platform/fs/BackgroundRemoval.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"
#include "platform/text/TextEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plenk {
namespace {

constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr std::size_t kTextField = 64;
constexpr std::int64_t kRiffHeader = 12;

// Field offsets inside the chunk (8-byte header first).
constexpr std::size_t kVersion = 8, kTitle = 12, kArtist = 76, kClientId = 204, kStartDate = 460, kStartTime = 470,
                      kEndDate = 478, kEndTime = 488, kProducerAppId = 496, kProducerAppVersion = 560, kUserDef = 624,
                      kLevelReference = 688, kPostTimer = 692, kUrl = 1032, kUrlField = 1024;

// Stores the lowest byte first whatever the machine's own order: 2048 (0x800) becomes 00 08 00 00.
void PutLe32(char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLe32(const char* at)
{
    std::uint32_t value = 0;
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
    // spoil the higher bits.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(at[i]);
    return value;
}

// Copies without a terminator when the text fills the field.
void PutText(CartChunk& chunk, std::size_t offset, std::size_t field, const std::string& text)
{
    std::memcpy(chunk.data() + offset, text.data(), std::min(field, text.size()));
}

// Measured after the conversion, when a character is one byte, so the cut cannot split one: 64
// bytes stay as they are, 70 become the first 61 and three dots.
std::string Fit(const std::string& utf8)
{
    std::string text = platform::Utf8ToCp1252(utf8);
    if (text.size() > kTextField) text = text.substr(0, kTextField - 3) + "...";
    return text;
}

struct Chunk {
    std::int64_t offset;
    std::int64_t size;  // header, data and pad byte
    bool is(const char* id) const { return std::memcmp(name, id, 4) == 0; }
    char name[4];
};

// The chunks between the RIFF header and the data chunk, and where data starts.
struct Layout {
    std::vector<Chunk> before;
    std::size_t insertAt = 0;  // index in `before` in front of which the cart goes
    std::int64_t dataOffset = 0;
};

// False unless whole chunks lead from the RIFF/WAVE header to a data chunk with bytes after its
// header, and a fmt chunk comes before it. `layout` may be partly filled on false.
bool ReadLayout(int fd, std::int64_t length, Layout& layout)
{
    char header[kRiffHeader];
    if (!platform::ReadAt(fd, 0, header, sizeof header)) return false;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;

    std::int64_t offset = kRiffHeader;
    for (;;) {
        char head[8];
        if (offset + 8 > length || !platform::ReadAt(fd, offset, head, sizeof head)) return false;
        if (std::memcmp(head, "data", 4) == 0) break;
        std::int64_t size = GetLe32(head + 4);
        // The size field counts neither the header nor the pad byte after odd data: a size of 5
        // takes 8 + 5 + 1 = 14 bytes. In 64 bits the largest size field cannot overflow.
        Chunk chunk{offset, 8 + size + (size & 1), {}};
        std::memcpy(chunk.name, head, 4);
        if (offset + chunk.size > length) return false;
        layout.before.push_back(chunk);
        offset += chunk.size;
    }
    layout.dataOffset = offset;
    // Nothing after the data header: no audio to carry.
    if (length - offset <= 8) return false;

    auto fmt = std::find_if(layout.before.begin(), layout.before.end(), [](const Chunk& c) { return c.is("fmt "); });
    if (fmt == layout.before.end()) return false;
    auto after = fmt + 1;
    if (after != layout.before.end() && after->is("fact")) ++after;
    // Equals before.size() when no other chunk stands between this point and the audio. With fmt,
    // fact, LIST it is 2, so the cart goes in front of LIST.
    layout.insertAt = static_cast<std::size_t>(after - layout.before.begin());
    return true;
}

class CartWriter final {
public:
    CartWriter(const CartChunk& chunk, std::string sourcePath, std::string targetPath)
        : m_chunk(chunk), m_sourcePath(std::move(sourcePath)), m_targetPath(std::move(targetPath))
    {
    }

    // Writes the target through a temporary file renamed when whole: a failure
    // or a kill never leaves a partial WAV under the target's name.
    bool Write()
    {
        platform::InputFile source(m_sourcePath);
        if (source.fd() < 0) return LogOpenFailure();
        std::string tempPath;
        int fd = platform::CreateTempBeside(m_targetPath, tempPath);
        if (fd < 0) return LogOpenFailure();
        platform::PartialOutput target(tempPath, fd);

        struct stat st {};
        if (fstat(source.fd(), &st) != 0 || st.st_size == 0) return false;

        std::unique_ptr<char[]> buffer;
        try {
            buffer = std::make_unique_for_overwrite<char[]>(kCopyBuffer);
        } catch (const std::bad_alloc& e) {
            WriteLogError(std::string("CART MEM ALLOC FAIL - ") + e.what(), PLENK_LOCATION("PlenkCartChunk"));
            return false;
        }

        Layout layout;
        if (!ReadLayout(source.fd(), st.st_size, layout)) return false;
        // The whole target's length. With a 24-byte fmt chunk, data at 36 and a source of 1044
        // bytes: 12 + 2056 + 1008 + 24 = 3100, and the RIFF field gets 3092, as it leaves out its
        // own first 8 bytes.
        std::int64_t length =
            kRiffHeader + static_cast<std::int64_t>(kCartChunkSize) + (st.st_size - layout.dataOffset);
        for (const Chunk& c : layout.before)
            if (!c.is("cart")) length += c.size;
        // The RIFF size field is 32 bits: a larger file cannot be a valid WAV.
        if (length - 8 > static_cast<std::int64_t>(UINT32_MAX)) return false;

        char header[kRiffHeader];
        if (!platform::ReadAt(source.fd(), 0, header, sizeof header)) return false;
        PutLe32(header + 4, static_cast<std::uint32_t>(length - 8));
        if (!platform::WriteAll(target.fd(), header, sizeof header)) return false;

        // One turn more than there are chunks, so a cart that belongs after the last of them is
        // still written. With fmt, cart, LIST and insertAt 1: fmt is copied, the new cart written,
        // the old one skipped, LIST copied.
        for (std::size_t i = 0; i <= layout.before.size(); ++i) {
            if (i == layout.insertAt && !platform::WriteAll(target.fd(), m_chunk.data(), m_chunk.size())) return false;
            if (i == layout.before.size()) break;
            const Chunk& c = layout.before[i];
            // An old cart chunk is replaced, never doubled.
            if (c.is("cart")) continue;
            if (!platform::CopyRange(source.fd(), c.offset, c.size, target.fd(), buffer.get(), kCopyBuffer))
                return false;
        }
        // Everything from the data header to the end of the source goes over unchanged; the data
        // chunk's own size field is not consulted.
        if (!platform::CopyRange(source.fd(), layout.dataOffset, st.st_size - layout.dataOffset, target.fd(),
                                 buffer.get(), kCopyBuffer))
            return false;
        // The source is deleted once the target is in place: it must be on disk first.
        fchmod(target.fd(), st.st_mode & 07777);
        // Close is checked too, since a write error may show only there. Both come before the
        // rename, so the target's name is not given to data that failed to reach the disk.
        if (fsync(target.fd()) != 0 || !target.Close()) return false;
        if (rename(tempPath.c_str(), m_targetPath.c_str()) != 0) return false;
        // Only after the rename: on each earlier return the temporary file is still unkept.
        target.keep();
        return true;
    }

private:
    // Always false, so Write can return it directly. It reads errno, so it must follow the failed
    // open with nothing in between.
    bool LogOpenFailure()
    {
        WriteLogError("Creating CartChunkSourceFile FAILED - " + std::to_string(errno),
                      PLENK_LOCATION("PlenkCartChunk"));
        return false;
    }

    // A reference: the caller's chunk must outlive the writer.
    const CartChunk& m_chunk;
    std::string m_sourcePath;
    std::string m_targetPath;
};

}  // namespace

std::string CartClientId(const std::string& composer, const std::string& songwriter)
{
    // With both names empty this returns an empty text.
    if (composer.empty()) return songwriter;
    if (songwriter.empty() || songwriter == composer) return composer;
    return songwriter + "," + composer;
}

CartChunk BuildCartChunk(const std::string& artist, const std::string& title, const std::string& composer,
                         const std::string& songwriter, const std::string& url)
{
    // Zeroed first: the rest of a short text's field, and the fields that are not set here, stay
    // zero.
    CartChunk chunk{};
    std::memcpy(chunk.data(), "cart", 4);
    PutLe32(chunk.data() + 4, kCartChunkSize - 8);
    PutText(chunk, kVersion, 4, "0101");
    PutText(chunk, kTitle, kTextField, Fit(title));
    PutText(chunk, kArtist, kTextField, Fit(artist));
    // The joined names are shortened as one text, so a long songwriter can push the composer out.
    PutText(chunk, kClientId, kTextField, Fit(CartClientId(composer, songwriter)));
    PutText(chunk, kStartDate, 10, "1900/01/01");
    PutText(chunk, kStartTime, 8, "00:00:00");
    PutText(chunk, kEndDate, 10, "9999/12/31");
    PutText(chunk, kEndTime, 8, "23:59:59");
    PutText(chunk, kProducerAppId, kTextField, "PLENK");
    PutText(chunk, kProducerAppVersion, kTextField, kAgentVersion);
    PutText(chunk, kUserDef, kTextField, "Open");
    PutLe32(chunk.data() + kLevelReference, 0x8000);
    PutText(chunk, kPostTimer, 4, "INT");
    // Unlike the names, a URL over 1024 bytes is cut without dots.
    PutText(chunk, kUrl, kUrlField, platform::Utf8ToCp1252(url));
    return chunk;
}

std::string CartChunkUrl()
{
    ConnectionSettings settings = GetConnectionSettings();
    // No host, no URL: the chunk's field then stays zero.
    if (settings.host.empty()) return {};
    std::string scheme = settings.protocol.empty() ? "http" : settings.protocol;
    bool defaultPort = settings.port.empty() || (scheme == "http" && settings.port == "80") ||
                       (scheme == "https" && settings.port == "443");
    return scheme + "://" + settings.host + (defaultPort ? "" : ":" + settings.port) + "/";
}

int WriteWavCartChunk(std::string artist, std::string title, std::string composer, std::string songwriter,
                      std::string filePath, std::string sourcePath, std::string targetPath)
{
    CartChunk chunk = BuildCartChunk(artist, title, composer, songwriter, CartChunkUrl());
    CartWriter writer(chunk, sourcePath, targetPath);
    if (writer.Write()) {
        // The source is dropped only after this move has succeeded; until then it is the copy the
        // failure path below restores.
        if (MoveFileWithPathLimit(targetPath, filePath)) {
            // The marked file is in place: the caller need not wait while the old one is dropped.
            platform::RemoveInBackground(sourcePath);
            return 1;
        }
        WriteLogError("CART FAILED - " + std::to_string(errno), PLENK_LOCATION("PlenkCartChunk"));
    }
    // The caller's names are its own (made for this call): nothing else is removed.
    DeleteFileByName(targetPath);
    // The delivery goes back where it was, byte for byte.
    MoveFileWithPathLimit(sourcePath, filePath);
    return 0;
}

int WriteWavCartChunkCopy(const std::string& artist, const std::string& title, const std::string& composer,
                          const std::string& songwriter, const std::string& sourcePath, const std::string& targetPath)
{
    CartChunk chunk = BuildCartChunk(artist, title, composer, songwriter, CartChunkUrl());
    return CartWriter(chunk, sourcePath, targetPath).Write() ? 1 : 0;
}

}  // namespace plenk
