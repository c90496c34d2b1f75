#include "tools/optical/CdAudioConverter.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"
#include "platform/optical/OpticalDrive.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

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

bool EndsWith(const std::string& text, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

struct SwrFree {
    void operator()(SwrContext* swr) const { swr_free(&swr); }
};

// The source's samples as libswresample sees them. WAV readers hand out the
// stored bytes, so 24-bit samples are widened to 32 bits before conversion.
struct InputShape {
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int storedBytes = 0;  // per sample in the file
    bool widen24 = false;
};

bool ShapeOf(const AudioStreamFormat& f, bool wav, InputShape& shape)
{
    const int tag = wav ? f.bitRate : kWaveFormatPcm;
    const bool pcm = tag == kWaveFormatPcm || tag == kWaveFormatExtensible;
    shape.storedBytes = f.bitsPerSample / 8;
    if (tag == kWaveFormatFloat && f.bitsPerSample == 32)
        shape.format = AV_SAMPLE_FMT_FLT;
    else if (pcm && f.bitsPerSample == 8)
        shape.format = AV_SAMPLE_FMT_U8;
    else if (pcm && f.bitsPerSample == 16)
        shape.format = AV_SAMPLE_FMT_S16;
    else if (pcm && f.bitsPerSample == 24)
        shape.format = AV_SAMPLE_FMT_S32, shape.widen24 = true;
    else if (pcm && f.bitsPerSample == 32)
        shape.format = AV_SAMPLE_FMT_S32;
    return shape.format != AV_SAMPLE_FMT_NONE && f.channels >= 1 && f.channels <= 8 && f.sampleRate > 0;
}

class PcmConversion {
public:
    PcmConversion(IAudioFileReader& reader, const AudioStreamFormat& format, const InputShape& shape, int out)
        : m_reader(reader), m_format(format), m_shape(shape), m_out(out)
    {
    }

    bool Run(const std::atomic<bool>& cancel, std::string& error)
    {
        const bool passThrough =
            m_shape.format == AV_SAMPLE_FMT_S16 && m_format.channels == 2 && m_format.sampleRate == kCdRate;
        if (!passThrough && !OpenResampler(error)) return false;
        const std::uint32_t frameBytes = std::uint32_t(m_shape.storedBytes * m_format.channels);
        std::vector<std::uint8_t> chunk(kChunkBytes - kChunkBytes % frameBytes);
        std::vector<std::uint8_t> carry;
        for (;;) {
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
            carry.insert(carry.end(), chunk.begin(), chunk.begin() + got);
            const std::size_t whole = carry.size() - carry.size() % frameBytes;
            if (whole == 0) continue;
            const bool ok = passThrough ? Emit(carry.data(), whole) : Convert(carry.data(), int(whole / frameBytes));
            if (!ok) return Fail(error);
            carry.erase(carry.begin(), carry.begin() + std::ptrdiff_t(whole));
        }
        if (!passThrough && !Convert(nullptr, 0)) return Fail(error);
        if (m_written == 0) {
            error = "the source holds no audio";
            return false;
        }
        const std::vector<std::uint8_t> silence(
            (platform::kCdSectorBytes - m_written % platform::kCdSectorBytes) % platform::kCdSectorBytes, 0);
        if (!Emit(silence.data(), silence.size())) return Fail(error);
        return true;
    }

private:
    bool Fail(std::string& error)
    {
        if (error.empty())
            error = m_writeFailed ? std::string("cannot write: ") + std::strerror(errno) : "conversion failed";
        return false;
    }

    bool OpenResampler(std::string& error)
    {
        AVChannelLayout in{};
        av_channel_layout_default(&in, m_format.channels);
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* swr = nullptr;
        const int status = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, kCdRate, &in, m_shape.format,
                                               m_format.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        m_swr.reset(swr);
        if (status < 0 || swr_init(swr) < 0) {
            error = "libswresample refused the source format";
            return false;
        }
        return true;
    }

    // Converts whole input frames (null: drains the resampler).
    bool Convert(const std::uint8_t* bytes, int frames)
    {
        std::vector<std::uint8_t> widened;
        if (bytes && m_shape.widen24) {
            widened.resize(std::size_t(frames) * m_format.channels * 4);
            for (std::size_t i = 0; i < widened.size() / 4; ++i) {
                widened[4 * i] = 0;
                std::memcpy(&widened[4 * i + 1], bytes + 3 * i, 3);
            }
            bytes = widened.data();
        }
        const int room = swr_get_out_samples(m_swr.get(), frames) + 16;
        std::vector<std::uint8_t> out(std::size_t(room) * 4);
        std::uint8_t* outPlanes[] = {out.data()};
        const std::uint8_t* inPlanes[] = {bytes};
        const int made = swr_convert(m_swr.get(), outPlanes, room, bytes ? inPlanes : nullptr, frames);
        return made >= 0 && Emit(out.data(), std::size_t(made) * 4);
    }

    bool Emit(const std::uint8_t* bytes, std::size_t size)
    {
        if (!platform::WriteAll(m_out, bytes, size)) {
            m_writeFailed = true;
            return false;
        }
        m_written += size;
        return true;
    }

    IAudioFileReader& m_reader;
    AudioStreamFormat m_format;
    InputShape m_shape;
    int m_out;
    std::unique_ptr<SwrContext, SwrFree> m_swr;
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
    const int out = platform::CreateTempBeside(folder + "/cd-track.pcm", pcmPath);
    if (out < 0) {
        error = "cannot create a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = PcmConversion(*reader, format, shape, out).Run(cancel, error);
    const bool closed = ::close(out) == 0;
    if (!ok || !closed) {
        if (ok) error = std::string("cannot write: ") + std::strerror(errno);
        ::unlink(pcmPath.c_str());
        pcmPath.clear();
        return false;
    }
    return true;
}

}  // namespace plenk
