/*
 * Turns one source file into padded CD audio in a temporary file. The extension picks the reader,
 * ShapeOf maps the reported format to a sample kind, and PcmConversion then pumps chunks from the
 * reader to the file, through the resampler unless the source already has the CD format. Convert
 * owns the descriptor and the path: it closes the file after the run and removes it when the run
 * or the close failed.
 */
#include "tools/optical/CdAudioConverter.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"
#include "platform/optical/OpticalDrive.h"
#include "tools/optical/CdResampler.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace plenk {

namespace {

constexpr int kCdRate = 44100;
constexpr int kWaveFormatPcm = 1;
constexpr int kWaveFormatFloat = 3;
constexpr int kWaveFormatExtensible = 0xFFFE;
constexpr std::uint32_t kChunkBytes = 16 * 1024;  // the largest read every reader takes

// Compares without regard to case, so "Song.WAV" matches ".wav".
bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The source's samples as the converter sees them. WAV readers hand out the
// stored bytes, so 24-bit samples are widened to 32 bits before conversion.
struct InputShape {
    PcmSampleKind kind = PcmSampleKind::S16;
    int storedBytes = 0;  // per sample in the file
    bool widen24 = false;
};

// Fills `shape`, or returns false for a format the conversion does not take. For a WAV source the
// format tag arrives in the bitRate field; output of the other readers counts as integer PCM.
bool ShapeOf(const AudioStreamFormat& f, bool wav, InputShape& shape)
{
    const int tag = wav ? f.bitRate : kWaveFormatPcm;
    const bool pcm = tag == kWaveFormatPcm || tag == kWaveFormatExtensible;
    // The size as read, before any widening: 3 for 24-bit samples, although their kind becomes
    // S32.
    shape.storedBytes = f.bitsPerSample / 8;
    if (tag == kWaveFormatFloat && f.bitsPerSample == 32)
        shape.kind = PcmSampleKind::Float;
    else if (pcm && f.bitsPerSample == 8)
        shape.kind = PcmSampleKind::U8;
    else if (pcm && f.bitsPerSample == 16)
        shape.kind = PcmSampleKind::S16;
    else if (pcm && f.bitsPerSample == 24)
        shape.kind = PcmSampleKind::S32, shape.widen24 = true;
    else if (pcm && f.bitsPerSample == 32)
        shape.kind = PcmSampleKind::S32;
    else
        return false;
    // With these limits a frame has 1 to 32 bytes, so the divisions by the frame size in Run never
    // meet a zero.
    return f.channels >= 1 && f.channels <= 8 && f.sampleRate > 0;
}

// One conversion from an opened reader to an open descriptor. It borrows both, and it keeps
// running totals, so an object serves a single Run.
class PcmConversion {
public:
    PcmConversion(IAudioFileReader& reader, const AudioStreamFormat& format, const InputShape& shape,
                  std::string converterFolder, int out)
        : m_reader(reader), m_format(format), m_shape(shape), m_converterFolder(std::move(converterFolder)), m_out(out)
    {
    }

    bool Run(const std::atomic<bool>& cancel, std::string& error)
    {
        const bool passThrough =
            m_shape.kind == PcmSampleKind::S16 && m_format.channels == 2 && m_format.sampleRate == kCdRate;
        if (!passThrough) {
            m_resampler =
                OpenCdResampler(m_converterFolder, m_shape.kind, m_format.channels, m_format.sampleRate, error);
            if (!m_resampler) return false;
        }
        const std::uint32_t frameBytes = std::uint32_t(m_shape.storedBytes * m_format.channels);
        // Rounded down to whole frames: 24-bit stereo has 6-byte frames, 16384 % 6 is 4, so the
        // chunk holds 16380 bytes.
        std::vector<std::uint8_t> chunk(kChunkBytes - kChunkBytes % frameBytes);
        std::vector<std::uint8_t> carry;
        for (;;) {
            // Polled once per chunk, so a cancel takes effect after at most one read and its
            // conversion.
            if (cancel.load()) {
                error = "cancelled";
                return false;
            }
            std::uint32_t got = 0;
            const AudioResult result = m_reader.Read(chunk.data(), std::uint32_t(chunk.size()), &got);
            if (result == AudioStatus::EndOfStream) break;
            if (result != AudioStatus::Success) {
                error = "the source does not decode (" + std::to_string(result) + ")";
                return false;
            }
            // A read may end inside a frame. The odd bytes wait in `carry` and are joined with the
            // next chunk; otherwise every later sample would be shifted.
            carry.insert(carry.end(), chunk.begin(), chunk.begin() + got);
            const std::size_t whole = carry.size() - carry.size() % frameBytes;
            if (whole == 0) continue;
            const bool ok = passThrough ? Emit(carry.data(), whole) : Convert(carry.data(), int(whole / frameBytes));
            if (!ok) return Fail(error);
            carry.erase(carry.begin(), carry.begin() + std::ptrdiff_t(whole));
        }
        // The resampler may still hold samples after the last input, so it is drained before the
        // length is judged and padded. Bytes of an incomplete last frame remain in `carry` and are
        // not written.
        if (!passThrough && !Convert(nullptr, 0)) return Fail(error);
        // Tested before the padding, because zero bytes already count as whole sectors and an
        // empty file would pass as a track.
        if (m_written == 0) {
            error = "the source holds no audio";
            return false;
        }
        // The outer modulo turns a full sector of padding into none. After 10000 bytes the last
        // sector holds 592, so 1760 zero bytes follow; after 4704 bytes nothing does.
        const std::vector<std::uint8_t> silence(
            (platform::kCdSectorBytes - m_written % platform::kCdSectorBytes) % platform::kCdSectorBytes, 0);
        if (!Emit(silence.data(), silence.size())) return Fail(error);
        return true;
    }

private:
    // Keeps a message that is already set. Otherwise errno is turned into text here, so it must be
    // called straight after the failing Emit or Convert, before another call can change errno.
    bool Fail(std::string& error)
    {
        if (error.empty())
            error = m_writeFailed ? std::string("cannot write: ") + std::strerror(errno) : "conversion failed";
        return false;
    }

    // Converts whole input frames (null: drains the resampler).
    bool Convert(const std::uint8_t* bytes, int frames)
    {
        std::vector<std::uint8_t> widened;
        if (bytes && m_shape.widen24) {
            widened.resize(std::size_t(frames) * m_format.channels * 4);
            for (std::size_t i = 0; i < widened.size() / 4; ++i) {
                // The three stored bytes become the upper three of a little-endian 32-bit sample,
                // which keeps sign and relative loudness: 56 34 12 (0x123456) turns into 00 56 34
                // 12 (0x12345600).
                widened[4 * i] = 0;
                std::memcpy(&widened[4 * i + 1], bytes + 3 * i, 3);
            }
            bytes = widened.data();
        }
        // The resampler appends to its output, so the reused buffer is emptied first; otherwise
        // earlier audio would be written again.
        m_converted.clear();
        return m_resampler->Convert(bytes, frames, m_converted) && Emit(m_converted.data(), m_converted.size());
    }

    bool Emit(const std::uint8_t* bytes, std::size_t size)
    {
        if (!platform::WriteAll(m_out, bytes, size)) {
            m_writeFailed = true;
            return false;
        }
        // Counts output bytes, not input bytes: the sector padding and the test for an empty
        // source rest on it.
        m_written += size;
        return true;
    }

    IAudioFileReader& m_reader;
    AudioStreamFormat m_format;
    InputShape m_shape;
    std::string m_converterFolder;
    int m_out;
    std::unique_ptr<CdResampler> m_resampler;
    std::vector<std::uint8_t> m_converted;
    std::uint64_t m_written = 0;
    bool m_writeFailed = false;
};

}  // namespace

bool CdAudioConverter::Convert(const std::string& source, const std::string& folder, const std::atomic<bool>& cancel,
                               std::string& pcmPath, std::string& error)
{
    const bool wav = EndsWith(source, ".wav");
    AudioFactoryType type = AudioFactoryWav;
    if (EndsWith(source, ".mp3"))
        type = AudioFactoryMp3;
    else if (EndsWith(source, ".wma"))
        type = AudioFactoryWma;
    else if (!wav) {
        error = "not a WAV, MP3 or WMA file: " + source;
        return false;
    }
    AudioReader reader = m_library.Reader(type);
    if (!reader) {
        error = "the audio library is not available";
        return false;
    }
    AudioStreamFormat format{};
    std::uint32_t size = sizeof format;
    if (reader->Open(source.c_str()) != AudioStatus::Success ||
        reader->GetData(StreamFormat, &format, &size) != AudioStatus::Success) {
        error = "the source does not decode: " + source;
        return false;
    }
    InputShape shape;
    if (!ShapeOf(format, wav, shape)) {
        error = "unsupported sample format in " + source;
        return false;
    }
    // Created only after the source has been opened and its format accepted, so the returns above
    // have no file to remove.
    const int out = platform::CreateTempBeside(folder + "/cd-track.pcm", pcmPath);
    if (out < 0) {
        error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = PcmConversion(*reader, format, shape, m_library.Folder(), out).Run(cancel, error);
    // Closed on success and failure alike, and the result counts: some file systems report a
    // failed write only at close.
    const bool closed = ::close(out) == 0;
    if (!ok || !closed) {
        if (ok) error = std::string("cannot write: ") + std::strerror(errno);
        ::unlink(pcmPath.c_str());
        // An empty path tells the caller that there is no file to use or delete.
        pcmPath.clear();
        return false;
    }
    return true;
}

}  // namespace plenk
