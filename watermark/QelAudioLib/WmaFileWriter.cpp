/*
 * Converts PCM to the encoder's sample format, cuts it into encoder frames and writes the packets
 * to an ASF file. Data runs from Write through the resampler and the FIFO to DrainFifo and
 * EncodeAndWrite, with all state for one file in WmaSink. The order is Init, SetInputBufferSize,
 * Open, SetData, then Write calls. The first Write sets up the encoder and writes the header in
 * BeginWriting, so format and source information must be there by then; a Write of 0 bytes runs
 * Finish.
 */
#include "watermark/QelAudioLib/WmaFileWriter.h"

#include "watermark/QelAudioLib/AsfAttributes.h"
#include "watermark/QelAudioLib/FormatLimits.h"
#include "watermark/QelAudioLib/WmaSource.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace qelaudio {

// Everything that belongs to one output file. It owns its FFmpeg objects, except that stream
// belongs to output and is freed with it.
struct WmaSink {
    std::string path;
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    AudioStreamFormat pcm{};
    // Doubles as the sign that a usable format was given: BeginWriting refuses zero or less.
    std::int64_t bytesPerSecond = 0;
    // Timestamp of the next encoder frame, counted in samples per channel.
    std::int64_t samplesSent = 0;
    bool began = false;
    // Set once Finish has succeeded; later Writes then return Success and accept nothing.
    bool finished = false;
    bool haveProfile = false;
    WmaProfile profile;
    // The source's markers, copied when its header is handed over: the
    // reader may be closed before the first Write.
    struct Marker {
        std::int64_t id;
        AVRational timeBase;
        std::int64_t start;
        std::int64_t end;
        // Owned by the marker until BeginWriting moves it into a chapter. Marker has no
        // destructor, so clearing the vector alone would leak it.
        AVDictionary* metadata;
    };
    std::vector<Marker> markers;
    AVDictionary* streamMetadata = nullptr;
    // The source's attribute and script command objects as it holds them,
    // put into the written file's header at the end: what the muxer cannot
    // write (types, second values, cover art, timed commands) goes with them.
    AsfAttributeObjects attributes;

    // Used both to replace an earlier source and to clean up. av_dict_free nulls the pointer it is
    // given, so repeated calls do no harm.
    void ForgetSource()
    {
        attributes = {};
        for (Marker& marker : markers) av_dict_free(&marker.metadata);
        markers.clear();
        av_dict_free(&streamMetadata);
        if (output) av_dict_free(&output->metadata);
    }

    ~WmaSink()
    {
        ForgetSource();
        // Finish leaves pb null after closing the file, so this closes a file that was not
        // finished.
        if (output && output->pb && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
        avformat_free_context(output);
        avcodec_free_context(&encoder);
        swr_free(&resampler);
        if (fifo) av_audio_fifo_free(fifo);
        av_packet_free(&packet);
    }
};

namespace {

// Sends `frame` (null: the end) and writes every packet the encoder hands out.
bool EncodeAndWrite(WmaSink& s, AVFrame* frame)
{
    if (avcodec_send_frame(s.encoder, frame) < 0) return false;
    for (;;) {
        const int result = avcodec_receive_packet(s.encoder, s.packet);
        // EAGAIN means the encoder wants another frame, and EOF that it is fully flushed; both end
        // this round normally.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) return false;
        // The encoder counts in samples, but avformat_write_header may have given the stream
        // another unit. With milliseconds, timestamp 44100 at 44100 Hz becomes 1000.
        av_packet_rescale_ts(s.packet, s.encoder->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next turn.
        if (av_interleaved_write_frame(s.output, s.packet) < 0) return false;
    }
}

// Encodes whole encoder frames from the FIFO; with `all`, the rest too, padded with silence.
bool DrainFifo(WmaSink& s, bool all)
{
    const int frameSize = s.encoder->frame_size;
    // With 5000 samples queued and a frame size of 2048, two frames go out and 904 samples stay.
    // With `all`, a third frame carries those 904 and 1144 samples of silence.
    while (av_audio_fifo_size(s.fifo) >= frameSize || (all && av_audio_fifo_size(s.fifo) > 0)) {
        AVFrame* frame = av_frame_alloc();
        if (!frame) return false;
        frame->format = s.encoder->sample_fmt;
        frame->nb_samples = frameSize;
        frame->sample_rate = s.encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &s.encoder->ch_layout);
        bool ok = av_frame_get_buffer(frame, 0) >= 0;
        if (ok) {
            // Silence goes in first, and the read then overwrites the start of the frame, so a
            // short last frame needs no separate case.
            av_samples_set_silence(frame->data, 0, frameSize, frame->ch_layout.nb_channels, s.encoder->sample_fmt);
            const int take = std::min(frameSize, av_audio_fifo_size(s.fifo));
            ok = av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(frame->data), take) == take;
            frame->pts = s.samplesSent;
            s.samplesSent += frameSize;
        }
        ok = ok && EncodeAndWrite(s, frame);
        // The encoder holds its own reference to the data, so the frame can be released whether or
        // not encoding worked.
        av_frame_free(&frame);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

WmaFileWriter::WmaFileWriter() = default;

WmaFileWriter::~WmaFileWriter() { Uninit(); }

AudioResult WmaFileWriter::Init(const char*)
{
    if (m_initialised) return AudioStatus::AlreadyInitialised;
    m_initialised = true;
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::Open(const char* path)
{
    if (!path) return AudioStatus::NullPointer;
    if (!m_initialised) return AudioStatus::NotInitialised;
    if (m_sink) return AudioStatus::FileAlreadyOpen;
    auto sink = std::make_unique<WmaSink>();
    // Kept because Finish goes back to the file by name to add the attributes.
    sink->path = path;
    // The container is named outright, so the file extension does not decide it. On failure the
    // local sink cleans up and m_sink stays null.
    if (avformat_alloc_output_context2(&sink->output, nullptr, "asf", path) < 0 ||
        avio_open(&sink->output->pb, path, AVIO_FLAG_WRITE) < 0)
        return AudioStatus::OpenFailed;
    sink->packet = av_packet_alloc();
    if (!sink->packet) return AudioStatus::OutOfMemory;
    m_sink = std::move(sink);
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::SetData(std::uint32_t id, const void* data, std::uint32_t)
{
    if (!data) return AudioStatus::NullPointer;
    if (!m_sink) return AudioStatus::NoFile;
    WmaSink& s = *m_sink;
    if (id == StreamFormat) {
        s.pcm = *static_cast<const AudioStreamFormat*>(data);
        // Stereo 16-bit at 44100 Hz gives 2 * 2 * 44100 = 176400. The depth itself is checked
        // later, in BeginWriting.
        s.bytesPerSecond = static_cast<std::int64_t>(s.pcm.bitsPerSample / 8) * s.pcm.channels * s.pcm.sampleRate;
    } else if (id == WmaHeaderInfo) {
        const auto& record = *static_cast<const WmaHeaderInfoRecord*>(data);
        if (!record.profile || !record.headerInfo) return AudioStatus::NullPointer;
        // Copied by value, as the record points into the reader, which may be closed before the
        // first Write.
        s.profile = *static_cast<const WmaProfile*>(record.profile);
        s.haveProfile = true;
        // Everything the muxer can write of the source's header: every tag
        // (title, author, copyright, description and rating go to the content
        // description, all of them to the extended one), the audio stream's
        // language, and the markers (chapters here).
        const auto& source = *static_cast<const AVFormatContext*>(record.headerInfo);
        // A second header replaces the first; without this, tags and markers of both would mix.
        s.ForgetSource();
        if (av_dict_copy(&s.output->metadata, source.metadata, 0) < 0) return AudioStatus::OutOfMemory;
        if (record.audioOutput >= 0 && static_cast<unsigned>(record.audioOutput) < source.nb_streams &&
            av_dict_copy(&s.streamMetadata, source.streams[record.audioOutput]->metadata, 0) < 0)
            return AudioStatus::OutOfMemory;
        // A source that cannot be read again keeps what the muxer writes.
        if (source.url) ReadAsfAttributes(source.url, s.attributes);
        for (unsigned i = 0; i < source.nb_chapters; ++i) {
            const AVChapter& c = *source.chapters[i];
            s.markers.push_back({c.id, c.time_base, c.start, c.end, nullptr});
            // Filled in after the push, so the vector already owns whatever was copied if this
            // fails, and ForgetSource frees it.
            if (av_dict_copy(&s.markers.back().metadata, c.metadata, 0) < 0) return AudioStatus::OutOfMemory;
        }
    }
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::BeginWriting()
{
    WmaSink& s = *m_sink;
    if (s.bytesPerSecond <= 0 || (s.pcm.bitsPerSample != 8 && s.pcm.bitsPerSample != 16)) return AudioStatus::NoFormat;
    // Without a source header, the output is WMA version 2 at 128 kbit/s with the rate and
    // channels of the input.
    if (!s.haveProfile) s.profile = {AV_CODEC_ID_WMAV2, 128000, s.pcm.sampleRate, s.pcm.channels};
    if (s.profile.bitRate <= 0) s.profile.bitRate = 128000;
    const AVCodec* codec = avcodec_find_encoder(s.profile.codec);
    s.encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    s.stream = avformat_new_stream(s.output, nullptr);
    if (!s.encoder || !s.stream) return AudioStatus::PipelineFailed;
    s.encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // The profile's rate and channels may differ from those of the PCM; the resampler below
    // bridges the difference.
    s.encoder->sample_rate = s.profile.sampleRate;
    s.encoder->bit_rate = s.profile.bitRate;
    // One tick per sample, which lets DrainFifo use its sample count as the timestamp.
    s.encoder->time_base = AVRational{1, s.profile.sampleRate};
    av_channel_layout_default(&s.encoder->ch_layout, s.profile.channels);
    if (avcodec_open2(s.encoder, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(s.stream->codecpar, s.encoder) < 0)
        return AudioStatus::PipelineFailed;
    s.stream->time_base = s.encoder->time_base;
    AVChannelLayout in{};
    av_channel_layout_default(&in, s.pcm.channels);
    // 8-bit PCM is unsigned, with silence at 128, while 16-bit is signed.
    const AVSampleFormat inFormat = s.pcm.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    if (swr_alloc_set_opts2(&s.resampler, &s.encoder->ch_layout, s.encoder->sample_fmt, s.encoder->sample_rate, &in,
                            inFormat, s.pcm.sampleRate, 0, nullptr) < 0 ||
        swr_init(s.resampler) < 0)
        return AudioStatus::PipelineFailed;
    // Two encoder frames are a starting size; the FIFO grows when more is written to it.
    s.fifo = av_audio_fifo_alloc(s.encoder->sample_fmt, s.profile.channels, s.encoder->frame_size * 2);
    if (!s.fifo) return AudioStatus::OutOfMemory;
    // Waits until now because the stream does not exist when SetData runs.
    av_dict_copy(&s.stream->metadata, s.streamMetadata, 0);
    // The source's markers travel as chapters, which the muxer writes as markers.
    for (WmaSink::Marker& marker : s.markers) {
        AVChapter** grown = static_cast<AVChapter**>(
            av_realloc_array(s.output->chapters, s.output->nb_chapters + 1, sizeof(AVChapter*)));
        if (!grown) return AudioStatus::OutOfMemory;
        // Stored at once, because the old array is no longer valid after the reallocation.
        s.output->chapters = grown;
        AVChapter* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!copy) return AudioStatus::OutOfMemory;
        copy->id = marker.id;
        copy->time_base = marker.timeBase;
        copy->start = marker.start;
        copy->end = marker.end;
        // Ownership moves to the chapter, which is freed with the output. Leaving the pointer in
        // the marker would free it twice.
        copy->metadata = std::exchange(marker.metadata, nullptr);
        s.output->chapters[s.output->nb_chapters++] = copy;
    }
    // Stream settings, tags and chapters must all be in place by now, as the muxer writes them
    // here.
    if (avformat_write_header(s.output, nullptr) < 0) return AudioStatus::WriteFailed;
    s.began = true;
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::Write(const void* data, std::uint32_t bytes, std::uint32_t* accepted)
{
    if (!data && bytes > 0) return AudioStatus::NullPointer;
    if (!m_sink) return AudioStatus::NoFile;
    // The limit is 0 until SetInputBufferSize succeeds, so before that any Write with data is
    // refused.
    if (bytes > m_inputSize) return AudioStatus::RequestTooLarge;
    WmaSink& s = *m_sink;
    if (accepted) *accepted = 0;
    if (s.finished) return AudioStatus::Success;
    if (!s.began)
        if (const AudioResult begun = BeginWriting(); begun < 0) return begun;
    if (bytes == 0) return Finish();
    const int frameBytes = s.pcm.bitsPerSample / 8 * s.pcm.channels;
    // A partial sample frame could not be encoded: take nothing rather than drop it.
    if (frameBytes <= 0 || bytes % static_cast<std::uint32_t>(frameBytes) != 0) return AudioStatus::PartialSampleFrame;
    const int samples = static_cast<int>(bytes) / frameBytes;
    // An upper bound that includes samples still held in the resampler, so the output can exceed
    // what this input alone would give.
    const int room = swr_get_out_samples(s.resampler, samples);
    std::uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, s.profile.channels, room, s.encoder->sample_fmt, 0) < 0)
        return AudioStatus::OutOfMemory;
    const std::uint8_t* source[1] = {static_cast<const std::uint8_t*>(data)};
    const int made = swr_convert(s.resampler, converted, room, source, samples);
    bool ok = made >= 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(converted), made) == made;
    // The samples of all channels lie in one block that starts at the first pointer; the pointer
    // array is a separate allocation and goes second.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok || !DrainFifo(s, false)) return AudioStatus::CodecFailed;
    if (accepted) *accepted = bytes;
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::Finish()
{
    WmaSink& s = *m_sink;
    // Whatever the resampler still holds, then the FIFO, then the encoder's tail.
    std::uint8_t** tail = nullptr;
    const int room = swr_get_out_samples(s.resampler, 0);
    if (room > 0 &&
        av_samples_alloc_array_and_samples(&tail, nullptr, s.profile.channels, room, s.encoder->sample_fmt, 0) >= 0) {
        // Null input makes the resampler give out the samples it held back for filtering.
        const int made = swr_convert(s.resampler, tail, room, nullptr, 0);
        if (made > 0) av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(tail), made);
        av_freep(&tail[0]);
        av_freep(&tail);
    }
    // The null frame must come last, since the encoder takes no more audio after it.
    if (!DrainFifo(s, true) || !EncodeAndWrite(s, nullptr)) return AudioStatus::CodecFailed;
    if (av_write_trailer(s.output) < 0) return AudioStatus::WriteFailed;
    // Closed before the attributes are added, so that buffered output is on its way to the file
    // before WriteAsfAttributes opens it by path.
    if (avio_closep(&s.output->pb) < 0) return AudioStatus::WriteFailed;
    if (!s.attributes.Empty() && !WriteAsfAttributes(s.path, s.attributes)) return AudioStatus::WriteFailed;
    s.finished = true;
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::Close()
{
    if (!m_sink) return AudioStatus::NoFile;
    // Does not run Finish: samples still waiting in the FIFO or the encoder are dropped.
    m_sink.reset();
    return AudioStatus::Success;
}

AudioResult WmaFileWriter::Uninit()
{
    m_sink.reset();
    m_initialised = false;
    // The size must be set again after the next Init; Close, in contrast, keeps it for another
    // Open.
    m_inputSize = 0;
    return AudioStatus::Success;
}

// The size is checked but not stored; the input size below is the one that limits Write.
AudioResult WmaFileWriter::SetOutputBufferSize(std::uint32_t bytes)
{
    return CheckBufferSetter(m_initialised, m_sink != nullptr, bytes);
}

AudioResult WmaFileWriter::SetInputBufferSize(std::uint32_t bytes)
{
    const AudioResult result = CheckBufferSetter(m_initialised, m_sink != nullptr, bytes);
    if (result == AudioStatus::Success) m_inputSize = bytes;
    return result;
}

}  // namespace qelaudio
