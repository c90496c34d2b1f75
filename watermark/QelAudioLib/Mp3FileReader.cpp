/*
 * Reads an MP3 file as PCM and keeps its tags aside so that they can be copied unchanged. Init
 * creates the decoder; Open then finds the tags and the first frame, measures the stream and
 * leaves the file position on that frame. From there Read pulls blocks from the decoder and feeds
 * it more of the file when it has none, holding surplus PCM in m_carry for the next call.
 * m_audioEnd, set while the tags are read, bounds both the measuring and the feeding. Close allows
 * another Open, while Uninit also gives up the decoder.
 */
#include "watermark/QelAudioLib/Mp3FileReader.h"

#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameHeader.h"
#include "platform/codecs/TrailingTags.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelAudioLib/AudioDecoderWrapper.h"
#include "watermark/QelAudioLib/FormatLimits.h"
#include "watermark/QelAudioLib/Mp3NoStream.h"
#include "watermark/QelAudioLib/Mp3StreamScan.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace qelaudio {

namespace {

// Bytes read from the first frame on to look for a VBR header. The search for the frame itself has
// its own limit, kMp3StartSearchBytes.
constexpr std::size_t kSearchBytes = 4000;
using plenk::codecs::ReadFileAt;

}  // namespace

Mp3FileReader::~Mp3FileReader()
{
    if (m_initialised) Uninit();
}

AudioResult Mp3FileReader::Init(const char* pluginFolder)
{
    if (!pluginFolder) return AudioStatus::NullPointer;
    if (m_initialised) return AudioStatus::AlreadyInitialised;
    m_decoder.reset(new (std::nothrow) AudioDecoderWrapper(kMp3Decoder));
    if (!m_decoder) return AudioStatus::OutOfMemory;
    const AudioResult result = m_decoder->Init(pluginFolder);
    if (result < 0) {
        // Without a decoder and with m_initialised still false, Init can be tried again, perhaps
        // with another folder.
        m_decoder.reset();
        return result;
    }
    m_initialised = true;
    return result;
}

AudioResult Mp3FileReader::Open(const char* path)
{
    if (!path) return AudioStatus::NullPointer;
    if (!m_initialised) return AudioStatus::NotInitialised;
    if (m_file) return AudioStatus::FileAlreadyOpen;
    m_file = plenk::platform::OpenFileStream(path, "rb");
    if (!m_file) return AudioStatus::OpenFailed;
    try {
        m_readBuffer.assign(m_readSize, 0);
        // Room for surplus PCM; Read enlarges it if a decoded block leaves more. The cast comes
        // before the doubling, so a large request size cannot wrap in 32 bits.
        m_carry.assign(2 * static_cast<std::size_t>(m_largestRequest), 0);
    } catch (const std::bad_alloc&) {
        Close();
        return AudioStatus::OutOfMemory;
    }
    std::int64_t firstFrame = 0;
    AudioResult result = ReadTagsAndFormat(firstFrame);
    if (result == AudioStatus::Success) {
        struct stat info {};
        if (fstat(fileno(m_file), &info) != 0)
            result = AudioStatus::SizeUnknown;
        else {
            // Tags are left out of the data size, but junk between the ID3v2 tag and the first
            // frame is counted. A file of 1,000,000 bytes with a 2,000 byte ID3v2 tag and only an
            // ID3v1 tag behind the audio gives 999,872 - 2,000 = 997,872.
            m_dataSize = m_audioEnd - static_cast<std::int64_t>(m_id3v2.size());
            result = MeasureStream(firstFrame, m_audioEnd);
        }
    }
    // Reading tags and measuring have moved the file position, and FeedDecoder reads on from
    // wherever it stands.
    if (result == AudioStatus::Success && fseeko(m_file, firstFrame, SEEK_SET) != 0) result = AudioStatus::ReadFailed;
    if (result == AudioStatus::Success) result = m_decoder->Start(m_readSize);
    // A failed open leaves nothing half-open behind.
    if (result < 0) Close();
    return result;
}

// Works from the outside in, because each tag found narrows the range for the next search: ID3v2
// at the front, ID3v1 in the last 128 bytes, then other tags between the audio and ID3v1. Only
// then is the first frame looked for, between the limits this leaves.
AudioResult Mp3FileReader::ReadTagsAndFormat(std::int64_t& firstFrame)
{
    std::uint8_t head[plenk::codecs::kId3v2HeaderBytes];
    std::size_t got = 0;
    if (!ReadFileAt(m_file, 0, head, sizeof head, got)) return AudioStatus::ReadFailed;
    const std::int64_t audioStart = plenk::codecs::Id3v2TagSize(head, got);
    if (audioStart > 0) {
        // The size is the file's word: check it against the file before allocating.
        struct stat info {};
        if (fstat(fileno(m_file), &info) != 0) return AudioStatus::SizeUnknown;
        if (audioStart > info.st_size) return AudioStatus::ReadFailed;
        try {
            m_id3v2.resize(static_cast<std::size_t>(audioStart));
        } catch (const std::bad_alloc&) {
            return AudioStatus::OutOfMemory;
        }
        if (!ReadFileAt(m_file, 0, m_id3v2.data(), m_id3v2.size(), got) || got != m_id3v2.size())
            return AudioStatus::ReadFailed;
    }
    if (fseeko(m_file, 0, SEEK_END) != 0) return AudioStatus::ReadFailed;
    const std::int64_t fileSize = ftello(m_file);
    if (fileSize < 0) return AudioStatus::SizeUnknown;
    std::uint8_t tail[128];
    if (fileSize >= 128) {
        if (!ReadFileAt(m_file, fileSize - 128, tail, sizeof tail, got)) return AudioStatus::ReadFailed;
        if (got == sizeof tail && std::memcmp(tail, "TAG", 3) == 0) m_id3v1.assign(tail, tail + 128);
    }

    // Tags after the audio are no audio: they go to the copy as they stand.
    const std::int64_t id3v1End = fileSize - static_cast<std::int64_t>(m_id3v1.size());
    // With nothing found, start and end are equal and no bytes are kept. If ID3v1 begins at
    // 4,999,872 and other tags at 4,999,000, those 872 bytes are kept and the audio ends at
    // 4,999,000.
    std::int64_t tagsStart = id3v1End;
    if (!plenk::codecs::FindTrailingTags(m_file, audioStart, id3v1End, tagsStart)) return AudioStatus::ReadFailed;
    try {
        m_tagsAfterAudio.resize(static_cast<std::size_t>(id3v1End - tagsStart));
    } catch (const std::bad_alloc&) {
        return AudioStatus::OutOfMemory;
    }
    if (!m_tagsAfterAudio.empty() &&
        (!ReadFileAt(m_file, tagsStart, m_tagsAfterAudio.data(), m_tagsAfterAudio.size(), got) ||
         got != m_tagsAfterAudio.size()))
        return AudioStatus::ReadFailed;
    m_audioEnd = tagsStart;

    // The stream starts at the first frame that two more of its kind follow:
    // a stray frame of another format before it is skipped, as any junk is.
    // Block codec 2 finds it by the same rule (Mp3StreamStart.h).
    plenk::codecs::Mp3FrameHeader start;
    std::int64_t found = -1;
    if (!FindMp3FirstFrame(m_file, audioStart, audioStart + plenk::codecs::kMp3StartSearchBytes, m_audioEnd, found,
                           start))
        return AudioStatus::ReadFailed;
    if (found < 0) return NoStreamCause(audioStart);
    firstFrame = found;

    std::vector<std::uint8_t> window(kSearchBytes + 4, 0);
    if (!ReadFileAt(m_file, firstFrame, window.data(), kSearchBytes, got)) return AudioStatus::ReadFailed;
    const auto frame = plenk::codecs::ParseMp3FrameHeader(window.data());
    const std::size_t tagAt = static_cast<std::size_t>(plenk::codecs::Mp3VbrTagOffset(frame));
    m_format.sampleRate = frame.sampleRate;
    m_format.bitsPerSample = 16;
    m_format.channels = frame.channels;
    // The first frame's rate is provisional: MeasureStream replaces it with the average when the
    // stream has a duration.
    m_format.bitRate = frame.bitRate;
    // The mark counts only if all four of its bytes were read: at offset 36, at least 40 bytes
    // must have arrived.
    m_format.vbrHeader = got >= tagAt + 4 && plenk::codecs::IsMp3VbrTagText(&window[tagAt]) ? 1 : 0;
    return AudioStatus::Success;
}

// Runs when no first frame was found, and turns the bytes where audio should begin into a status
// that tells why. A short read is no error, as the number of bytes read is passed along.
AudioResult Mp3FileReader::NoStreamCause(std::int64_t audioStart)
{
    std::vector<std::uint8_t> bytes(plenk::codecs::kMp3NoStartCauseBytes);
    std::size_t got = 0;
    if (!ReadFileAt(m_file, audioStart, bytes.data(), bytes.size(), got)) return AudioStatus::ReadFailed;
    return NoMp3StreamStatus(bytes.data(), got);
}

// Sets the duration and average bit rate. For 10,000 frames of 1152 samples at 44100 Hz,
// 11,520,000 samples last 261.2 seconds, stored as 261. If they take 4,180,000 bytes, the average
// is about 128.0 kbit/s, so 128 is chosen.
AudioResult Mp3FileReader::MeasureStream(std::int64_t firstFrame, std::int64_t audioEnd)
{
    // The first frame's bit rate says nothing of a VBR stream, and a
    // Xing/Info or VBRI header is only the file's word: its counts stand
    // when they fit the file, else the frames counted do.
    std::vector<std::uint8_t> window(kSearchBytes, 0);
    std::size_t got = 0;
    if (!ReadFileAt(m_file, firstFrame, window.data(), window.size(), got) || got < 4) return AudioStatus::ReadFailed;
    const auto first = plenk::codecs::ParseMp3FrameHeader(window.data());
    const plenk::codecs::Mp3StreamCounts counts = plenk::codecs::ReadMp3VbrCounts(window.data(), got, first);
    Mp3StreamScan scan;
    if (!ScanMp3Stream(m_file, firstFrame, audioEnd, first, scan)) return AudioStatus::ReadFailed;
    // One PCM format for the whole file would play a part at the wrong speed.
    if (scan.formatChanges) return AudioStatus::StreamFormatChanges;
    // A negative length would become a huge number when made unsigned, hence the floor of zero.
    const auto audioBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(audioEnd - firstFrame, 0));
    double samples = static_cast<double>(scan.samples);
    std::uint64_t bytes = scan.bytes;
    if (Mp3HeaderCountsAgree(counts, audioBytes, scan)) {
        samples = static_cast<double>(counts.frames) * plenk::codecs::Mp3SamplesPerFrame(first);
        // A header may give a frame count without a byte count; the bytes from the first frame to
        // the audio's end then stand in.
        bytes = counts.bytes != 0 ? counts.bytes : audioBytes;
    }
    if (bytes == 0) bytes = audioBytes;
    const double seconds = samples / first.sampleRate;
    // The fraction of a second is dropped. The cap comes before the cast because converting a
    // double too large for the integer type is undefined.
    m_duration = static_cast<std::int32_t>(std::min(seconds, 2147483647.0));
    // The writer encodes at one constant rate: the table's nearest to the average.
    if (seconds > 0) m_format.bitRate = plenk::codecs::NearestMp3BitRate(first, bytes * 8.0 / seconds / 1000);
    return AudioStatus::Success;
}

// Can be called twice: with a null buffer it reports only the size, then it copies. The value in
// *size on entry is not looked at, so the buffer must hold the whole item. An id not listed
// succeeds with both left untouched.
AudioResult Mp3FileReader::GetData(std::uint32_t id, void* buffer, std::uint32_t* size)
{
    if (!m_file) return AudioStatus::NoFile;
    if (!size) return AudioStatus::NullPointer;
    const std::uint8_t* item = nullptr;
    std::size_t length = 0;
    switch (id) {
        case StreamFormat:
            item = reinterpret_cast<const std::uint8_t*>(&m_format);
            length = sizeof m_format;
            break;
        case Id3v1Tag:
            if (m_id3v1.empty()) return AudioStatus::ItemAbsent;
            item = m_id3v1.data();
            length = m_id3v1.size();
            break;
        case Id3v2Tag:
            if (m_id3v2.empty()) return AudioStatus::ItemAbsent;
            item = m_id3v2.data();
            length = m_id3v2.size();
            break;
        case TagsAfterAudio:
            if (m_tagsAfterAudio.empty()) return AudioStatus::ItemAbsent;
            item = m_tagsAfterAudio.data();
            length = m_tagsAfterAudio.size();
            break;
        default:
            return AudioStatus::Success;
    }
    *size = static_cast<std::uint32_t>(length);
    if (buffer) std::memcpy(buffer, item, length);
    return AudioStatus::Success;
}

AudioResult Mp3FileReader::GetDataSize(std::int64_t* size)
{
    if (!m_file) return AudioStatus::NoFile;
    if (!size) return AudioStatus::NullPointer;
    *size = m_dataSize;
    return AudioStatus::Success;
}

AudioResult Mp3FileReader::GetDuration(std::int32_t* seconds)
{
    if (!m_file) return AudioStatus::NoFile;
    if (!seconds) return AudioStatus::NullPointer;
    *seconds = m_duration;
    return AudioStatus::Success;
}

// Hands the decoder one block and marks the last. With the audio ending at 50,000, the position at
// 40,000 and a buffer of 16384, it reads 10,000 bytes, and the short block means the end.
AudioResult Mp3FileReader::FeedDecoder()
{
    // Up to where the audio ends: the tags behind it go to the copy as they
    // stand, and a tag's bytes decoded as well would stand there twice.
    const std::int64_t at = ftello(m_file);
    if (at < 0) return AudioStatus::ReadFailed;
    const auto want = static_cast<std::size_t>(
        std::clamp<std::int64_t>(m_audioEnd - at, 0, static_cast<std::int64_t>(m_readBuffer.size())));
    const std::size_t got = std::fread(m_readBuffer.data(), 1, want, m_file);
    // A short fread can mean the end or a failure, and only ferror tells them apart; a failure
    // must not pass for the end of the audio.
    if (std::ferror(m_file)) return AudioStatus::ReadFailed;
    // The second test catches a full block that stops exactly at the audio's end, such as 16384
    // bytes from 33,616 to 50,000, so that no empty block has to follow.
    const bool last = got < m_readBuffer.size() || at + static_cast<std::int64_t>(got) >= m_audioEnd;
    const AudioResult result = m_decoder->PutInput(m_readBuffer.data(), static_cast<std::uint32_t>(got), last ? 1 : 0);
    if (result < 0) return result;
    m_inputEnded = last;
    return AudioStatus::Success;
}

// Delivers carried PCM first, then decoded blocks, and falls short of the request only at the end
// of the stream. With 4096 bytes asked for and blocks of 4608, the first call carries 512 over;
// the second uses them, takes 3584 from a new block and carries 1024.
AudioResult Mp3FileReader::Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered)
{
    if (!buffer) return AudioStatus::NullPointer;
    if (bytes > m_largestRequest) return AudioStatus::RequestTooLarge;
    if (!m_file) return AudioStatus::NoFile;
    if (delivered) *delivered = 0;
    // The call that meets the end still succeeds with what it has, possibly zero bytes.
    // EndOfStream comes from the next call, once the carry is empty.
    if (m_decoderEnded && m_carryFill == 0) return AudioStatus::EndOfStream;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t filled = std::min<std::size_t>(m_carryFill, bytes);
    std::memcpy(out, m_carry.data(), filled);
    std::memmove(m_carry.data(), m_carry.data() + filled, m_carryFill - filled);
    m_carryFill -= filled;
    while (filled < bytes && !m_decoderEnded) {
        const std::uint8_t* block = nullptr;
        std::uint32_t blockSize = 0;
        const AudioResult result = m_decoder->GetOutput(&block, &blockSize);
        if (result == AudioStatus::EndOfStream) {
            m_decoderEnded = true;
            break;
        }
        if (result < 0) return result;
        if (blockSize > 0) {
            const std::size_t take = std::min<std::size_t>(blockSize, bytes - filled);
            std::memcpy(out + filled, block, take);
            filled += take;
            const std::size_t rest = blockSize - take;
            if (rest > 0) {
                if (m_carry.size() < rest) m_carry.resize(rest);
                // Nothing is overwritten here: the loop runs only while the request is unfilled,
                // which means the carry was used up before it began.
                std::memcpy(m_carry.data(), block + take, rest);
                m_carryFill = rest;
            }
            continue;
        }
        if (m_inputEnded) {  // the decoder has nothing more and no input is left
            m_decoderEnded = true;
            break;
        }
        // Input goes in only after GetOutput came back empty, so the decoder works off what it
        // holds before its queue gets another block.
        if (const AudioResult fed = FeedDecoder(); fed < 0) return fed;
    }
    if (delivered) *delivered = static_cast<std::uint32_t>(filled);
    return AudioStatus::Success;
}

// Also cleans up after a failed Open, so it has to cope with any part of the state being unset.
// Without an open file it still resets everything and then answers NoFile. The decoder stays
// loaded and both buffer sizes are kept for the next Open.
AudioResult Mp3FileReader::Close()
{
    const bool wasOpen = m_file != nullptr;
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_format = {};
    m_dataSize = 0;
    m_duration = 0;
    m_id3v1.clear();
    m_id3v2.clear();
    m_tagsAfterAudio.clear();
    m_audioEnd = 0;
    if (m_decoder) m_decoder->Reset();
    std::vector<std::uint8_t>().swap(m_readBuffer);
    std::vector<std::uint8_t>().swap(m_carry);
    m_carryFill = 0;
    m_inputEnded = m_decoderEnded = false;
    return wasOpen ? AudioStatus::Success : AudioStatus::NoFile;
}

AudioResult Mp3FileReader::Uninit()
{
    // Comes first because it resets the decoder, which is gone afterwards. Its NoFile answer is
    // ignored: having no file open is normal here.
    Close();
    if (m_decoder) m_decoder->Close();
    m_decoder.reset();
    m_initialised = false;
    return AudioStatus::Success;
}

AudioResult Mp3FileReader::SetReadBufferSize(std::uint32_t bytes)
{
    const AudioResult result = CheckBufferSetter(m_initialised, m_file != nullptr, bytes);
    // Takes effect at the next Open, which sizes the read buffer with it and passes it to the
    // decoder's Start as the input block size.
    if (result == AudioStatus::Success) m_readSize = bytes;
    return result;
}

AudioResult Mp3FileReader::SetOutputBufferSize(std::uint32_t bytes)
{
    const AudioResult result = CheckBufferSetter(m_initialised, m_file != nullptr, bytes);
    // The most that one Read may ask for; Open allocates twice as much for the carry.
    if (result == AudioStatus::Success) m_largestRequest = bytes;
    return result;
}

}  // namespace qelaudio
