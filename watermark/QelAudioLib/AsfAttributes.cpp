/*
 * Carries the attribute objects of one ASF file into another by working on the header alone, as a
 * byte vector and a list of object offsets. Reading loads the header, checks that its children
 * fill it exactly and copies out the objects wanted, along with the audio stream number. Writing
 * parses the target the same way, renumbers the metadata records to the target's audio stream,
 * builds a new header, corrects the sizes and counts in it, and streams the rest of the file
 * behind it into a temporary file that replaces the target.
 */
#include "watermark/QelAudioLib/AsfAttributes.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qelaudio {

namespace {

using Guid = std::array<std::uint8_t, 16>;
constexpr Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                              0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kExtendedContent = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                   0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kScriptCommand = {0x30, 0x1A, 0xFB, 0x1E, 0x62, 0x0B, 0xD0, 0x11,
                                 0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr Guid kMetadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48,
                            0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr Guid kMetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                   0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

constexpr std::size_t kObjectHead = 24;     // GUID and 64-bit size
constexpr std::size_t kHeaderHead = 30;     // and the object count and two reserved bytes
constexpr std::size_t kExtensionHead = 46;  // and a reserved GUID and word, and the data size
constexpr std::size_t kRecordsAt = 26;      // metadata objects: record count, then the records
constexpr std::uint64_t kLargestHeader = std::uint64_t{256} << 20;

using Bytes = std::vector<std::uint8_t>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Little-endian, read from the top byte down: 0x34 0x12 with `bytes` 2 gives 0x12, then 0x1234.
std::uint64_t Load(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Bits above `bytes` are dropped silently, so the caller must know that the value fits the field.
void Store(std::uint8_t* p, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The caller must have made sure that 16 bytes lie at `at`; Children does so for each object it
// lists, whose head is at least 24.
bool IsGuid(const Bytes& bytes, std::size_t at, const Guid& guid)
{
    return std::memcmp(&bytes[at], guid.data(), guid.size()) == 0;
}

// Offsets into the header, not pointers; `size` counts the object's own 24-byte head.
struct Object {
    std::size_t at;
    std::size_t size;
};

// The objects from `from` to `to`; false when one does not fit there.
bool Children(const Bytes& bytes, std::size_t from, std::size_t to, std::vector<Object>& objects)
{
    while (from < to) {
        if (to - from < kObjectHead) return false;
        const std::uint64_t size = Load(&bytes[from + 16], 8);
        // A size below the head would stall or misplace the walk, and comparing with what is left,
        // not adding to `from`, keeps a huge 64-bit size from wrapping round.
        if (size < kObjectHead || size > to - from) return false;
        objects.push_back({from, static_cast<std::size_t>(size)});
        from += size;
    }
    return true;
}

// The header object of an ASF file and its children.
bool ReadHeader(std::FILE* file, Bytes& header, std::vector<Object>& children)
{
    header.resize(kHeaderHead);
    if (std::fread(header.data(), 1, kHeaderHead, file) != kHeaderHead || !IsGuid(header, 0, kHeader)) return false;
    // The size is the file's word: one the file cannot hold is refused before
    // anything is allocated for it.
    const std::uint64_t size = Load(&header[16], 8);
    if (size < kHeaderHead || size > kLargestHeader || size > plenk::codecs::FileSizeOf(file)) return false;
    header.resize(static_cast<std::size_t>(size));
    // On success the stream stands on the first byte after the header, where ReplaceWithNewHeader
    // goes on copying.
    return std::fread(header.data() + kHeaderHead, 1, header.size() - kHeaderHead, file) ==
               header.size() - kHeaderHead &&
           Children(header, kHeaderHead, header.size(), children);
}

// The number of the header's last audio stream; 0 when it has none.
int AudioStreamOf(const Bytes& header, const std::vector<Object>& children)
{
    // Stream properties: stream type, error correction type, time offset,
    // two lengths, then the flags with the stream number.
    constexpr std::size_t kTypeAt = kObjectHead;
    // Two 16-byte GUIDs, an 8-byte offset and two 4-byte lengths make the 48, so the flags lie at
    // byte 72; the low seven bits of their first byte are the number.
    constexpr std::size_t kFlagsAt = kObjectHead + 48;
    int number = 0;
    for (const Object& o : children)
        if (IsGuid(header, o.at, kStreamProperties) && o.size >= kFlagsAt + 2 &&
            IsGuid(header, o.at + kTypeAt, kAudioMedia))
            number = header[o.at + kFlagsAt] & 0x7F;
    return number;
}

// A metadata (library) object with the records of stream `from` given to
// stream `to` and those of the whole file kept; empty when none is left or
// the object does not parse. Records: language index, stream number, name
// length, data type, 32-bit data length, name, data.
Bytes Renumbered(const Bytes& object, int from, int to)
{
    if (object.size() < kRecordsAt) return {};
    Bytes out(object.begin(), object.begin() + kRecordsAt);
    std::uint64_t kept = 0;
    const std::uint64_t count = Load(&object[kObjectHead], 2);
    std::size_t at = kRecordsAt;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (object.size() - at < 12) return {};
        // Summed in 64 bits, so the largest lengths cannot wrap. A 10-byte name with 4 bytes of
        // data gives 26, which must fit in what is left of the object.
        const std::uint64_t length = 12 + Load(&object[at + 4], 2) + Load(&object[at + 8], 4);
        if (length > object.size() - at) return {};
        const std::uint64_t language = Load(&object[at], 2);
        const std::uint64_t stream = Load(&object[at + 2], 2);
        // `from` 0 means the source had no audio stream, so only the whole file's records, stream
        // 0, are kept then.
        if (language == 0 && (stream == 0 || (from != 0 && stream == static_cast<std::uint64_t>(from)))) {
            out.insert(out.end(), object.begin() + static_cast<std::ptrdiff_t>(at),
                       object.begin() + static_cast<std::ptrdiff_t>(at + length));
            // The copy is patched, not the source: after a first record of 26 bytes `out` holds
            // 52, and 52 - 26 + 2 is 28, its stream number.
            if (stream != 0) Store(&out[out.size() - length + 2], static_cast<std::uint64_t>(to), 2);
            ++kept;
        }
        at += length;
    }
    if (kept == 0) return {};
    // The head was copied from the source object, so its size and record count must be set to what
    // was kept.
    Store(&out[16], out.size(), 8);
    Store(&out[kObjectHead], kept, 2);
    return out;
}

void Append(Bytes& to, const Bytes& from, std::size_t at, std::size_t size)
{
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
              from.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Writes `header` and the rest of `in` to a file beside `path`, then renames it over `path`.
bool ReplaceWithNewHeader(const std::string& path, std::FILE* in, const Bytes& header)
{
    struct stat info {};
    std::string temp;
    const int fd = fstat(fileno(in), &info) == 0 ? plenk::platform::CreateTempBeside(path, temp) : -1;
    if (fd < 0) return false;
    File out(fdopen(fd, "wb"));
    // Until fdopen succeeds nothing owns the descriptor, so it is closed by hand here.
    if (!out) {
        close(fd);
        std::remove(temp.c_str());
        return false;
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
    std::vector<char> buffer(1 << 16);
    // `got` starts at 1 only to enter the loop; the read that returns 0 at the end writes nothing
    // and stops it.
    for (std::size_t got = 1; ok && got > 0;) {
        got = std::fread(buffer.data(), 1, buffer.size(), in);
        ok = !std::ferror(in) && std::fwrite(buffer.data(), 1, got, out.get()) == got;
    }
    // The temporary file takes the permissions of the one it replaces.
    ok = ok && fchmod(fileno(out.get()), info.st_mode & 07777) == 0;
    // Closed before the rename, since buffered data may fail to be written only now; the call
    // stands first so that an earlier failure does not skip it.
    ok = std::fclose(out.release()) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace

bool ReadAsfAttributes(const std::string& path, AsfAttributeObjects& objects)
{
    objects = {};
    File file(plenk::platform::OpenFileStream(path, "rb"));
    Bytes header;
    std::vector<Object> children;
    if (!file || !ReadHeader(file.get(), header, children)) return false;
    objects.audioStream = AudioStreamOf(header, children);
    for (const Object& o : children) {
        if (IsGuid(header, o.at, kExtendedContent) || IsGuid(header, o.at, kScriptCommand)) {
            Bytes& into = IsGuid(header, o.at, kExtendedContent) ? objects.extendedContent : objects.scriptCommands;
            // A later object of the same kind replaces an earlier one.
            into.clear();
            Append(into, header, o.at, o.size);
        } else if (IsGuid(header, o.at, kHeaderExtension) && o.size >= kExtensionHead) {
            std::vector<Object> inner;
            if (!Children(header, o.at + kExtensionHead, o.at + o.size, inner)) return false;
            for (const Object& i : inner) {
                Bytes* into = IsGuid(header, i.at, kMetadata)          ? &objects.metadata
                              : IsGuid(header, i.at, kMetadataLibrary) ? &objects.metadataLibrary
                                                                       : nullptr;
                if (!into) continue;
                into->clear();
                Append(*into, header, i.at, i.size);
            }
        }
    }
    return true;
}

bool WriteAsfAttributes(const std::string& path, const AsfAttributeObjects& objects)
{
    File in(plenk::platform::OpenFileStream(path, "rb"));
    Bytes header;
    std::vector<Object> children;
    if (!in || !ReadHeader(in.get(), header, children)) return false;
    const int audio = AudioStreamOf(header, children);
    const Bytes metadata = Renumbered(objects.metadata, objects.audioStream, audio);
    const Bytes library = Renumbered(objects.metadataLibrary, objects.audioStream, audio);

    Bytes rebuilt(header.begin(), header.begin() + kHeaderHead);
    std::uint64_t count = 0;
    std::size_t fileProperties = 0;
    bool extended = false;
    for (const Object& o : children) {
        // An own object goes only when there is a replacement; a kind the source lacked is kept.
        if (IsGuid(header, o.at, kExtendedContent) && !objects.extendedContent.empty()) continue;
        if (IsGuid(header, o.at, kScriptCommand) && !objects.scriptCommands.empty()) continue;
        ++count;
        // Position in the new header, as dropped or resized objects before it shift it; 0 can mean
        // none because children start at byte 30.
        if (IsGuid(header, o.at, kFileProperties) && o.size >= kObjectHead + 24) fileProperties = rebuilt.size();
        if (!IsGuid(header, o.at, kHeaderExtension) || o.size < kExtensionHead) {
            Append(rebuilt, header, o.at, o.size);
            continue;
        }
        std::vector<Object> inner;
        if (!Children(header, o.at + kExtensionHead, o.at + o.size, inner)) return false;
        const std::size_t start = rebuilt.size();
        Append(rebuilt, header, o.at, kExtensionHead);
        // The test is on the source's objects, not the renumbered ones, so the target's own go
        // even when no source record survives renumbering.
        for (const Object& i : inner)
            if (!(IsGuid(header, i.at, kMetadata) && !objects.metadata.empty()) &&
                !(IsGuid(header, i.at, kMetadataLibrary) && !objects.metadataLibrary.empty()))
                Append(rebuilt, header, i.at, i.size);
        rebuilt.insert(rebuilt.end(), metadata.begin(), metadata.end());
        rebuilt.insert(rebuilt.end(), library.begin(), library.end());
        // Both sizes are known only now: the whole extension's at byte 16, and its data size,
        // without the 46-byte head, at byte 42.
        Store(&rebuilt[start + 16], rebuilt.size() - start, 8);
        Store(&rebuilt[start + kExtensionHead - 4], rebuilt.size() - start - kExtensionHead, 4);
        extended = true;
    }
    // The muxer always writes a header extension; a file without one cannot take these.
    if (!extended && !(metadata.empty() && library.empty())) return false;
    for (const Bytes* object : {&objects.extendedContent, &objects.scriptCommands}) {
        if (object->empty()) continue;
        rebuilt.insert(rebuilt.end(), object->begin(), object->end());
        ++count;
    }
    Store(&rebuilt[16], rebuilt.size(), 8);
    Store(&rebuilt[kObjectHead], count, 4);
    // The file properties carry the file's size: behind their GUID and the file id.
    if (fileProperties != 0) {
        std::uint8_t* size = &rebuilt[fileProperties + kObjectHead + 16];
        // Unsigned arithmetic handles a shrinking header too: a header going from 5000 to 4800
        // bytes takes 200 off the stored size, and one growing to 5200 adds 200.
        Store(size, Load(size, 8) + rebuilt.size() - header.size(), 8);
    }
    return ReplaceWithNewHeader(path, in.get(), rebuilt);
}

}  // namespace qelaudio
