/*
 * Reads and writes WAVE files and carries the chunks around the samples from one file to another.
 * For reading, Open parses the header and leaves the stream at the first sample for Read. For
 * writing, Open leaves room for a header, Write appends samples, and Close goes back to fill the
 * header in once the sizes are known. SetOtherChunks has to come before the first Write, because
 * it moves the place where the samples start. m_readMode decides which of these calls are
 * accepted.
 */
#include "watermark/QelDll/library/WavFileAccess.h"

#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/RiffChunks.h"
#include "platform/fs/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace qel {

namespace {

// Lowest byte first: 44100, or 0xAC44, is stored as 44 AC 00 00.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// 12 bytes of RIFF and WAVE, 24 of format chunk and 8 of data header; the same sum HeaderSize
// gives when no other chunks are set.
constexpr std::uint64_t kHeaderBytes = 44;
// An 8-byte chunk header and a 16-byte body.
constexpr std::size_t kCanonicalFormatBytes = 24;

// Offset and whole size (header and body, no pad) of the first chunk `id` in
// a run of chunks as a file holds them; none when the run does not hold it.
std::optional<std::pair<std::size_t, std::size_t>> FindChunk(const std::vector<std::uint8_t>& chunks, const char* id)
{
    for (std::size_t at = 0; at + 8 <= chunks.size();) {
        const std::uint64_t size = chunks[at + 4] | (chunks[at + 5] << 8) | (chunks[at + 6] << 16) |
                                   (static_cast<std::uint64_t>(chunks[at + 7]) << 24);
        // A chunk that claims more than the run holds ends the search, even if its id matches.
        if (at + 8 + size > chunks.size()) return std::nullopt;
        if (std::memcmp(&chunks[at], id, 4) == 0) return std::make_pair(at, static_cast<std::size_t>(8 + size));
        // Chunks start at even distances: a 5-byte body moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}
// The RIFF size is a 32-bit field that also counts 36 bytes of the plain header, which is 44 less
// the 8 of RIFF's own id and size.
constexpr std::uint64_t kLargestData = 0xFFFFFFFFull - 36;

// Chunk ids are four printable ASCII characters.
bool IsChunkId(const char* id)
{
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7E.
    return std::all_of(id, id + 4, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Where the RIFF ends by its size, when that size can be true: it holds the
// data chunk and lies inside the file; else the end of the file (a streaming
// writer's placeholder, or a size too small to be one).
std::uint64_t RiffEnd(const plenk::codecs::RiffChunk& riff, const plenk::codecs::RiffChunk& data,
                      std::uint64_t fileSize)
{
    // A RIFF size of 0 would end before the data, so the file size is used instead.
    const std::uint64_t end = riff.dataOffset + riff.size;
    return end >= data.dataOffset + data.size && end <= fileSize ? end : fileSize;
}

}  // namespace

// Only releases the stream. The header is written by Close, so a writer must call Close to get a
// complete file.
WavFileAccess::~WavFileAccess()
{
    if (m_file) std::fclose(m_file);
}

std::int32_t WavFileAccess::Open(const char* path, int mode)
{
    if (!path) return kNullArgument;
    // A file still open from an earlier call is finished first, with its header if it was being
    // written.
    if (m_file) Close();
    m_formatSet = m_readMode = false;
    // Close leaves most of these as they were, so each Open has to clear them or the last file's
    // chunks would enter the next header.
    m_bytesRead = m_bytesWritten = m_dataSize = 0;
    m_before.clear();
    m_after.clear();
    m_trailing.clear();
    m_canonicalFormat = true;
    const char* how = nullptr;
    switch (mode) {
        case kRead:
            how = "rb";
            break;
        case kWrite:
        case kWriteAlt:
            how = "wb";
            break;
        case kReadWrite:
            // Empties an existing file just as "wb" does; m_readMode stays false, so this mode
            // counts as writing.
            how = "w+b";
            break;
        default:
            return kWrongMode;
    }
    m_file = plenk::platform::OpenFileStream(path, how);
    if (!m_file) return kOpenFailed;
    // The samples are written first, behind a gap that WriteHeader fills at Close.
    if (mode != kRead) return fseeko(m_file, kHeaderBytes, SEEK_SET) == 0 ? 0 : kOpenFailed;
    m_readMode = true;
    const std::int32_t parsed = ParseHeader();
    if (parsed < 0) {
        std::fclose(m_file);
        m_file = nullptr;
        m_readMode = false;
    }
    return parsed;
}

std::int32_t WavFileAccess::ParseHeader()
{
    using namespace plenk::codecs;
    const std::uint64_t fileSize = FileSizeOf(m_file);
    RiffChunk riff;
    // 12 bytes are the RIFF id, its size and the WAVE form type.
    if (fileSize < 12) return kHeaderReadFailed;
    if (const RiffHead head = ReadRiffWaveHead(m_file, fileSize, riff); head != RiffHead::Ok)
        return head == RiffHead::Short ? kHeaderReadFailed : kNotRiffWave;
    bool haveFormat = false;
    std::optional<RiffChunk> data;
    // One walk over every chunk: the format, the data, and where the RIFF's
    // chunks end. Behind them may stand bytes that are no chunk of it (an
    // appended ID3v1 tag): a chunk counts only whole, with a readable id,
    // and before the RIFF's end when its size is one.
    std::uint64_t chunksEnd = 12;
    RiffChunkWalker chunks(m_file, riff, fileSize);
    for (RiffChunk chunk; chunks.Next(chunk);) {
        // Applies only once the data is known; before that, a cut-off chunk is an error rather
        // than the end of the walk. dataOffset - 8 is where the chunk's header starts.
        if (data && (chunk.cutOff || !IsChunkId(chunk.id) || chunk.dataOffset - 8 >= RiffEnd(riff, *data, fileSize)))
            break;
        // The first data chunk counts; a later one is treated like any other chunk.
        if (chunk.Is("data") && !data) {
            data = chunk;
            if (!haveFormat && chunk.cutOff) return kBadChunk;  // nothing can follow a cut-off data chunk
        } else {
            // Every other chunk before the data must lie inside the file.
            if (chunk.cutOff) return kBadChunk;
            if (chunk.Is("fmt ") && !haveFormat) {
                if (chunk.size < 16) return kBadChunk;
                // At most 64 bytes, whatever size the chunk claims.
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size, 64)));
                std::size_t got = 0;
                if (!ReadFileAt(m_file, static_cast<std::int64_t>(chunk.dataOffset), bytes.data(), bytes.size(), got) ||
                    got != bytes.size())
                    return kBadChunk;
                m_format = ParseFormatChunk(bytes.data(), bytes.size());
                haveFormat = true;
            }
        }
        // End() includes a pad byte that the last chunk of a file may lack, hence the limit to the
        // file size.
        chunksEnd = std::min(chunk.End(), fileSize);
    }
    if (!haveFormat || !data) return kBadChunk;
    // The walk has moved the stream, and Read simply goes on from the current position.
    if (fseeko(m_file, static_cast<off_t>(data->dataOffset), SEEK_SET) != 0) return kHeaderReadFailed;
    m_dataOffset = data->dataOffset;
    m_dataSize = data->WholeFrameBytes(m_format.FrameLayout());
    // Taken from the chunk's own end and not from m_dataSize, so bytes of a partial last frame are
    // not mistaken for the start of the next chunk.
    m_dataEnd = std::min(data->End(), chunksEnd);
    m_chunksEnd = chunksEnd;
    m_fileSize = fileSize;
    m_formatSet = true;
    return 0;
}

std::int32_t WavFileAccess::GetOtherChunks(std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& after,
                                           std::vector<std::uint8_t>& trailing)
{
    if (!m_file) return kNoFile;
    if (!m_readMode) return kWrongMode;
    // Reads the bytes from `from` up to but not including `to`; a reversed range gives an empty
    // vector. The size comes from the file, so a failed allocation becomes an error code.
    const auto readRange = [this](std::uint64_t from, std::uint64_t to, std::vector<std::uint8_t>& bytes) {
        try {
            bytes.resize(static_cast<std::size_t>(to > from ? to - from : 0));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return bytes.empty() || (fseeko(m_file, static_cast<off_t>(from), SEEK_SET) == 0 &&
                                 std::fread(bytes.data(), 1, bytes.size(), m_file) == bytes.size());
    };
    // The position is kept and restored, so this can be called between two Reads without losing
    // the place in the samples.
    const off_t here = ftello(m_file);
    // The first range runs from behind WAVE to the data chunk's header. With samples at offset 44
    // that is 12 to 36, the 24 bytes of a plain format chunk.
    const bool read = readRange(12, m_dataOffset - 8, before) && readRange(m_dataEnd, m_chunksEnd, after) &&
                      readRange(m_chunksEnd, m_fileSize, trailing);
    fseeko(m_file, here, SEEK_SET);
    return read ? 0 : kHeaderReadFailed;
}

std::int32_t WavFileAccess::SetOtherChunks(std::vector<std::uint8_t> before, std::vector<std::uint8_t> after,
                                           std::vector<std::uint8_t> trailing)
{
    if (!m_file) return kNoFile;
    // Samples already written would be at the wrong offset if the header changed its length.
    if (m_readMode || m_bytesWritten != 0) return kWrongMode;
    // A format chunk behind the data moves in front of it: many readers look
    // for the format first and would never find the data behind it.
    if (!FindChunk(before, "fmt ")) {
        if (const auto format = FindChunk(after, "fmt ")) {
            const auto from = after.begin() + static_cast<std::ptrdiff_t>(format->first);
            const auto to = from + static_cast<std::ptrdiff_t>(format->second);
            // Copied before the erase below, which invalidates these iterators.
            before.insert(before.end(), from, to);
            if (format->second & 1) before.push_back(0);  // the last chunk of a file may lack its pad byte
            // The pad byte goes too, if there is one, so that the chunks behind still line up.
            after.erase(from, to + ((format->second & 1) && to != after.end() ? 1 : 0));
        }
    }
    m_before = std::move(before);
    m_after = std::move(after);
    m_trailing = std::move(trailing);
    // A format chunk that was carried over is written as it stands, and the values from SetFormat
    // then stay out of the header.
    m_canonicalFormat = !FindChunk(m_before, "fmt ");
    // Moves the start of the samples: a 24-byte format chunk and 100 bytes of others in m_before
    // give 12 + 124 + 8 = 144.
    return fseeko(m_file, static_cast<off_t>(HeaderSize()), SEEK_SET) == 0 ? 0 : kWriteFailed;
}

std::uint64_t WavFileAccess::HeaderSize() const
{
    // Must match what WriteHeader builds byte for byte; otherwise the header would overwrite
    // samples or leave a gap before them.
    return 12 + (m_canonicalFormat ? kCanonicalFormatBytes : 0) + m_before.size() + 8;
}

std::int32_t WavFileAccess::GetDataSize(std::uint64_t& size) const
{
    if (!m_file) return kNoFile;
    size = m_dataSize;
    return 0;
}

std::int32_t WavFileAccess::GetFormat(WaveFormat& format) const
{
    if (!m_file) return kNoFile;
    if (!m_formatSet) return kNoFormat;
    format = m_format;
    return 0;
}

std::int32_t WavFileAccess::SetFormat(const WaveFormat& format)
{
    if (!m_file) return kNoFile;
    if (m_readMode) return kWrongMode;
    m_format = format;
    m_formatSet = true;
    return 0;
}

std::int32_t WavFileAccess::GetDuration(std::uint32_t& seconds) const
{
    if (!m_file) return kNoFile;
    if (!m_formatSet) return kNoFormat;
    const std::uint64_t byteRate = m_format.ByteRate();
    // Guards the division below, since a zero field in the format makes the rate 0.
    if (byteRate == 0) return kNoFormat;
    // Whole seconds, rounded down: 441000 bytes at 176400 per second give 2.
    seconds = static_cast<std::uint32_t>(m_dataSize / byteRate);
    return 0;
}

std::int32_t WavFileAccess::Read(void* buffer, std::size_t count, std::size_t& got)
{
    got = 0;
    if (!buffer) return kNullArgument;
    if (!m_file) return kNoFile;
    if (!m_readMode) return kWrongMode;
    // Cannot wrap, because each read is limited to what is left.
    const std::uint64_t left = m_dataSize - m_bytesRead;
    if (left == 0) return kEndOfData;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
    // On a short read got still tells how many bytes arrived, and they are counted.
    got = std::fread(buffer, 1, wanted, m_file);
    m_bytesRead += got;
    return got == wanted ? 0 : kDataCutOff;
}

std::int32_t WavFileAccess::Write(const void* buffer, std::size_t count, std::size_t& written)
{
    written = 0;
    if (!buffer) return kNullArgument;
    if (!m_file) return kNoFile;
    if (m_readMode) return kWrongMode;
    // Checked before writing, so a block that would go over the limit is refused whole. m_trailing
    // is left out because it stands behind the RIFF and its size does not count it.
    if (m_before.size() + m_after.size() + m_bytesWritten + count > kLargestData) return kTooLarge;
    written = std::fwrite(buffer, 1, count, m_file);
    // A partial write is counted too, so the header states what reached the stream.
    m_bytesWritten += written;
    return written == count ? 0 : kWriteFailed;
}

// Expects the stream at the end of the samples: the pad, m_after and m_trailing are appended there
// before the seek back to 0.
std::int32_t WavFileAccess::WriteHeader()
{
    const std::uint8_t pad = 0;
    // With other chunks present, 7 data bytes get one pad byte; without them the file ends at its
    // last sample.
    const std::size_t padBytes = m_before.empty() && m_after.empty() && m_trailing.empty() ? 0 : (m_bytesWritten & 1);
    if (padBytes && std::fwrite(&pad, 1, 1, m_file) != 1) return kWriteFailed;
    if (!m_after.empty() && std::fwrite(m_after.data(), 1, m_after.size(), m_file) != m_after.size())
        return kWriteFailed;
    // Bytes that stood behind the source's RIFF stand behind this one.
    if (!m_trailing.empty() && std::fwrite(m_trailing.data(), 1, m_trailing.size(), m_file) != m_trailing.size())
        return kWriteFailed;
    // Bytes 4 to 7 stay open until the header has its full length.
    std::vector<std::uint8_t> h(12);
    std::memcpy(h.data(), "RIFF", 4);
    std::memcpy(h.data() + 8, "WAVE", 4);
    if (m_canonicalFormat) {
        std::uint8_t fmt[kCanonicalFormatBytes];
        std::memcpy(fmt, "fmt ", 4);
        PutLe32(fmt + 4, 16);
        PutLe16(fmt + 8, 1);
        PutLe16(fmt + 10, m_format.channels);
        PutLe32(fmt + 12, m_format.sampleRate);
        PutLe32(fmt + 16, static_cast<std::uint32_t>(m_format.ByteRate()));
        // Bytes per frame: 2 channels of 24 bits give 2 * 3 = 6.
        PutLe16(fmt + 20, static_cast<std::uint16_t>(m_format.channels * (m_format.bitsPerSample / 8)));
        PutLe16(fmt + 22, m_format.bitsPerSample);
        h.insert(h.end(), fmt, fmt + sizeof fmt);
    }
    h.insert(h.end(), m_before.begin(), m_before.end());
    std::uint8_t data[8];
    std::memcpy(data, "data", 4);
    // The data size leaves the pad byte out, while the RIFF size below includes it.
    PutLe32(data + 4, static_cast<std::uint32_t>(m_bytesWritten));
    h.insert(h.end(), data, data + sizeof data);
    // A 44-byte header with 1000 data bytes and nothing else gives 36 + 1000 = 1036.
    PutLe32(h.data() + 4, static_cast<std::uint32_t>(h.size() - 8 + m_bytesWritten + padBytes + m_after.size()));
    // The flush brings out a failure of buffered writes while it can still be returned.
    if (fseeko(m_file, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), m_file) != h.size() ||
        std::fflush(m_file) != 0)
        return kWriteFailed;
    return 0;
}

std::int32_t WavFileAccess::Close()
{
    if (!m_file) return kNoFile;
    std::int32_t result = 0;
    int error = 0;
    if (!m_readMode && WriteHeader() != 0) {
        result = kWriteFailed;
        // Saved at once, because fclose may change errno.
        error = errno;
    }
    // Closing can still fail while flushing the last bytes, which matters only for a written file.
    if (std::fclose(m_file) != 0 && !m_readMode) {
        result = kWriteFailed;
        if (error == 0) error = errno;
    }
    // The stream is gone even if fclose failed, so the pointer is cleared in either case.
    m_file = nullptr;
    m_formatSet = m_readMode = false;
    m_bytesRead = 0;
    if (error != 0) errno = error;  // the first failure's reason, for the caller
    return result;
}

}  // namespace qel
