/*
 * Decodes the audio stream of an ASF file to interleaved 16-bit PCM and hands it out in pieces of
 * the caller's size. Decoder frames seldom match the requested size, so DecodeMore appends whole
 * frames to m_carry and Read takes bytes from its front, keeping the rest for the next call. Init
 * must come before Open, and a non-null m_source marks an open file, which the data methods
 * require. The FFmpeg objects belong to m_source and go with it in Close or Uninit.
 */
#include "watermark/QelAudioLib/WmaFileReader.h"

#include "watermark/QelAudioLib/FormatLimits.h"
#include "watermark/QelAudioLib/WmaSource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace qelaudio {

// Defined here, where WmaSource is a complete type, because the unique_ptr needs that to delete
// it.
WmaFileReader::WmaFileReader() = default;

WmaFileReader::~WmaFileReader() { Uninit(); }

AudioResult WmaFileReader::Init(const char*)
{
    if (m_initialised) return AudioStatus::AlreadyInitialised;
    m_initialised = true;
    return AudioStatus::Success;
}

AudioResult WmaFileReader::Open(const char* path)
{
    if (!path) return AudioStatus::NullPointer;
    if (!m_initialised) return AudioStatus::NotInitialised;
    if (m_source) return AudioStatus::FileAlreadyOpen;
    // Held locally until everything has succeeded: an early return frees the FFmpeg objects
    // through the destructor and leaves m_source null, so the reader still counts as closed.
    auto source = std::make_unique<WmaSource>();
    const AVInputFormat* asf = av_find_input_format("asf");
    if (avformat_open_input(&source->format, path, asf, nullptr) < 0 ||
        avformat_find_stream_info(source->format, nullptr) < 0)
        return AudioStatus::OpenFailed;
    try {
        // Room for twice the largest request, 65536 bytes by default; DecodeMore enlarges it if a
        // frame needs more.
        m_carry.assign(2 * static_cast<std::size_t>(m_largestRequest), 0);
    } catch (const std::bad_alloc&) {
        return AudioStatus::OutOfMemory;
    }
    struct stat info {};
    if (stat(path, &info) != 0) return AudioStatus::SizeUnknown;
    // This is the size of the file on disk, not of the decoded PCM.
    m_dataSize = info.st_size;
    const std::int64_t duration = source->format->duration;
    // FFmpeg counts in microseconds, and the division drops the fraction: 3700000 gives 3 seconds.
    // An unknown duration is negative and becomes 0.
    m_duration = duration > 0 ? static_cast<std::int32_t>(duration / AV_TIME_BASE) : 0;

    // There is no break, so with several audio streams the last one is used.
    for (unsigned i = 0; i < source->format->nb_streams; ++i)
        if (source->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            source->streamIndex = static_cast<int>(i);
    if (source->streamIndex < 0) return AudioStatus::OpenFailed;
    const AVCodecParameters* par = source->format->streams[source->streamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    source->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    source->packet = av_packet_alloc();
    source->frame = av_frame_alloc();
    if (!source->decoder || !source->packet || !source->frame ||
        avcodec_parameters_to_context(source->decoder, par) < 0 || avcodec_open2(source->decoder, codec, nullptr) < 0)
        return AudioStatus::CodecFailed;
    source->profile = {par->codec_id, par->bit_rate, par->sample_rate, par->ch_layout.nb_channels};
    // The depth is 16 whatever the codec produces, since DecodeMore converts to that.
    m_format = {par->sample_rate, 16, par->ch_layout.nb_channels, 0, 0};
    m_source = std::move(source);
    m_carryFill = 0;
    m_noMoreSamples = false;
    return AudioStatus::Success;
}

// The incoming *size is not read as a capacity, so the caller must provide a buffer large enough
// for the record. An unknown id returns Success and leaves both outputs untouched.
AudioResult WmaFileReader::GetData(std::uint32_t id, void* buffer, std::uint32_t* size)
{
    if (!m_source) return AudioStatus::NoFile;
    if (!size) return AudioStatus::NullPointer;
    AVFormatContext* format = m_source->format;
    if (id == StreamFormat) {
        *size = sizeof m_format;
        if (buffer) std::memcpy(buffer, &m_format, sizeof m_format);
    } else if (id == WmaHeaderInfo) {
        if (!buffer) {  // the caller sizes its stream-number array from this
            *size = format->nb_streams;
            return AudioStatus::Success;
        }
        auto* record = static_cast<WmaHeaderInfoRecord*>(buffer);
        record->audioOutput = m_source->streamIndex;
        record->streamCount = static_cast<std::int32_t>(format->nb_streams);
        // The caller's array needs one entry for each stream, the count given by the call with a
        // null buffer.
        if (record->streamNumbers)
            for (unsigned i = 0; i < format->nb_streams; ++i)
                record->streamNumbers[i] = static_cast<std::uint16_t>(format->streams[i]->id);
        // Both pointers lead into m_source and are valid until Close or Uninit; the caller must
        // not free them.
        record->profile = &m_source->profile;
        record->headerInfo = format;
        *size = sizeof *record;
    } else if (id == WmaMediaType) {
        const AVCodecParameters* par = format->streams[m_source->streamIndex]->codecpar;
        WmaMediaTypeRecord type{par->codec_id,
                                par->sample_rate,
                                par->ch_layout.nb_channels,
                                16,
                                static_cast<std::int32_t>(par->bit_rate),
                                par->block_align,
                                {0, 0}};
        *size = sizeof type;
        if (buffer) std::memcpy(buffer, &type, sizeof type);
    }
    return AudioStatus::Success;
}

AudioResult WmaFileReader::GetDataSize(std::int64_t* size)
{
    if (!m_source) return AudioStatus::NoFile;
    if (!size) return AudioStatus::NullPointer;
    *size = m_dataSize;
    return AudioStatus::Success;
}

AudioResult WmaFileReader::GetDuration(std::int32_t* seconds)
{
    if (!m_source) return AudioStatus::NoFile;
    if (!seconds) return AudioStatus::NullPointer;
    *seconds = m_duration;
    return AudioStatus::Success;
}

// Asks the decoder for a frame first and reads from the file when it wants more input, because one
// packet may yield several frames or none.
AudioResult WmaFileReader::DecodeMore(bool& produced)
{
    WmaSource& s = *m_source;
    produced = false;
    for (;;) {
        const int received = avcodec_receive_frame(s.decoder, s.frame);
        if (received == AVERROR_EOF) return AudioStatus::Success;
        if (received == 0) break;
        if (received != AVERROR(EAGAIN)) return AudioStatus::CodecFailed;
        const int read = av_read_frame(s.format, s.packet);
        if (read == AVERROR_EOF) {
            // A null packet starts draining: the loop then collects the frames still held in the
            // decoder until it reports AVERROR_EOF.
            avcodec_send_packet(s.decoder, nullptr);
            continue;
        }
        if (read < 0) return AudioStatus::ReadFailed;
        int sent = 0;
        if (s.packet->stream_index == s.streamIndex) sent = avcodec_send_packet(s.decoder, s.packet);
        // Released before the result is checked, so neither an error nor a packet of another
        // stream leaks.
        av_packet_unref(s.packet);
        if (sent < 0) return AudioStatus::CodecFailed;
    }
    // Made from the first decoded frame. Rate and layout stay the same; just the sample format
    // changes.
    if (!s.resampler) {
        if (swr_alloc_set_opts2(&s.resampler, &s.frame->ch_layout, AV_SAMPLE_FMT_S16, s.frame->sample_rate,
                                &s.frame->ch_layout, static_cast<AVSampleFormat>(s.frame->format), s.frame->sample_rate,
                                0, nullptr) < 0 ||
            swr_init(s.resampler) < 0)
            return AudioStatus::CodecFailed;
    }
    // Two bytes per sample and channel: 2048 samples in stereo take 8192 bytes.
    const std::size_t bytes = static_cast<std::size_t>(s.frame->nb_samples) * m_format.channels * 2;
    // Must come before the target pointer is taken, as resize may move the storage.
    if (m_carry.size() < m_carryFill + bytes) m_carry.resize(m_carryFill + bytes);
    std::uint8_t* target[1] = {m_carry.data() + m_carryFill};
    const int samples = swr_convert(s.resampler, target, s.frame->nb_samples,
                                    const_cast<const std::uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
    av_frame_unref(s.frame);
    if (samples < 0) return AudioStatus::CodecFailed;
    m_carryFill += static_cast<std::size_t>(samples) * m_format.channels * 2;
    produced = true;
    return AudioStatus::Success;
}

AudioResult WmaFileReader::Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered)
{
    if (!buffer) return AudioStatus::NullPointer;
    if (bytes > m_largestRequest) return AudioStatus::RequestTooLarge;
    if (!m_source) return AudioStatus::NoFile;
    if (delivered) *delivered = 0;
    if (m_noMoreSamples && m_carryFill == 0) return AudioStatus::EndOfStream;
    // With 1000 bytes carried over, 8192-byte frames and a request of 32768, four frames raise the
    // fill to 33768; 1000 bytes remain after the copy.
    while (m_carryFill < bytes && !m_noMoreSamples) {
        bool produced = false;
        if (const AudioResult result = DecodeMore(produced); result < 0) return result;
        m_noMoreSamples = !produced;
    }
    // Less than requested is delivered just at the end of the stream; the call after that, finding
    // the carry-over empty, returns EndOfStream.
    const std::size_t take = std::min<std::size_t>(bytes, m_carryFill);
    std::memcpy(buffer, m_carry.data(), take);
    // The two ranges may overlap, which memmove allows and memcpy does not.
    std::memmove(m_carry.data(), m_carry.data() + take, m_carryFill - take);
    m_carryFill -= take;
    if (delivered) *delivered = static_cast<std::uint32_t>(take);
    return AudioStatus::Success;
}

AudioResult WmaFileReader::Close()
{
    if (!m_source) return AudioStatus::NoFile;
    m_source.reset();
    m_carryFill = 0;
    m_noMoreSamples = false;
    m_format = {};
    m_dataSize = 0;
    m_duration = 0;
    return AudioStatus::Success;
}

AudioResult WmaFileReader::Uninit()
{
    m_source.reset();
    // Swapping with an empty vector gives the memory back; clear would keep it. Open allocates it
    // again.
    std::vector<std::uint8_t>().swap(m_carry);
    m_initialised = false;
    return AudioStatus::Success;
}

// The size is checked but not stored, so it does not affect reading.
AudioResult WmaFileReader::SetReadBufferSize(std::uint32_t bytes)
{
    return CheckBufferSetter(m_initialised, m_source != nullptr, bytes);
}

AudioResult WmaFileReader::SetOutputBufferSize(std::uint32_t bytes)
{
    const AudioResult result = CheckBufferSetter(m_initialised, m_source != nullptr, bytes);
    // Caps the requests in Read and sets the size of the carry-over at the next Open.
    if (result == AudioStatus::Success) m_largestRequest = bytes;
    return result;
}

}  // namespace qelaudio
