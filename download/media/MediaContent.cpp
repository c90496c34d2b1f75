#include "download/media/MediaContent.h"

#include "download/media/ProbedKinds.h"
#include "platform/fs/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace plenk {
namespace {

// As much as libavformat's own probe looks at before it gives up.
constexpr std::int64_t kProbeBytes = 1 << 20;
// At and above it a probe names a container by structure that runs through
// its bytes (atoms, packs, headers, a chain of frames), not by a start code
// that chance gives: random files never reach it, every good one does.
constexpr int kConfidentScore = AVPROBE_SCORE_MAX / 2;
constexpr int kFirstProbeBytes = 2048;
// Packets read for a frame that decodes: far more than any good file needs
// before its first whole frame.
constexpr int kPacketsForAFrame = 500;
constexpr int kIoBufferBytes = 64 * 1024;

int ReadFd(void* opaque, std::uint8_t* buffer, int size)
{
    const ssize_t got = platform::ReadSome(*static_cast<int*>(opaque), buffer, static_cast<std::size_t>(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t SeekFd(void* opaque, std::int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// The file's first bytes, padded as the probe wants them.
std::vector<std::uint8_t> Head(int fd, std::int64_t size)
{
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(size, kProbeBytes)) + AVPROBE_PADDING_SIZE, 0);
    if (!platform::ReadAt(fd, 0, head.data(), head.size() - AVPROBE_PADDING_SIZE)) head.clear();
    return head;
}

struct Demuxing {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    std::map<int, AVCodecContext*> decoders;  // by stream; null: not audio or video, or no decoder
    ~Demuxing()
    {
        for (auto& [index, decoder] : decoders) avcodec_free_context(&decoder);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

AVCodecContext* OpenDecoder(const AVStream& stream)
{
    const AVCodecParameters& parameters = *stream.codecpar;
    if (parameters.codec_type != AVMEDIA_TYPE_VIDEO && parameters.codec_type != AVMEDIA_TYPE_AUDIO) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder) return nullptr;
    decoder->thread_count = 1;
    if (avcodec_parameters_to_context(decoder, &parameters) < 0 || avcodec_open2(decoder, codec, nullptr) < 0)
        avcodec_free_context(&decoder);
    return decoder;
}

// Whether the decoder gives a frame it decoded without an error.
bool GivesWholeFrame(AVCodecContext* decoder, AVFrame* frame)
{
    while (avcodec_receive_frame(decoder, frame) >= 0) {
        const bool whole = !(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0;
        av_frame_unref(frame);
        if (whole) return true;
    }
    return false;
}

bool DecodesAFrame(Demuxing& demuxing)
{
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !frame) return false;
    for (int read = 0; read < kPacketsForAFrame && av_read_frame(demuxing.format, packet.get()) >= 0; ++read) {
        const int index = packet->stream_index;
        // Some containers name their streams only as their packets come.
        auto [at, added] = demuxing.decoders.try_emplace(index, nullptr);
        if (added) at->second = OpenDecoder(*demuxing.format->streams[index]);
        AVCodecContext* decoder = at->second;
        const bool sent = decoder && avcodec_send_packet(decoder, packet.get()) >= 0;
        av_packet_unref(packet.get());
        if (sent && GivesWholeFrame(decoder, frame.get())) return true;
    }
    // Decoders that hold frames back for reordering give them at the end.
    for (auto& [index, decoder] : demuxing.decoders)
        if (decoder && avcodec_send_packet(decoder, nullptr) >= 0 && GivesWholeFrame(decoder, frame.get()))
            return true;
    return false;
}

}  // namespace

MediaJudgement JudgeMediaContent(const std::string& path, const std::string& extension)
{
    MediaJudgement judgement;
    const std::vector<std::string>* demuxers = DemuxersOfKind(extension);
    platform::InputFile file(path);
    struct stat st {};
    if (!demuxers || file.fd() < 0 || fstat(file.fd(), &st) != 0) return judgement;
    av_log_set_level(AV_LOG_PANIC);
    std::vector<std::uint8_t> head = Head(file.fd(), st.st_size);
    if (head.empty()) return judgement;
    judgement.content = MediaContent::NotMedia;
    // No file name: the probe goes by the bytes alone. As libavformat's own
    // probe, it looks at more only while it is not sure yet: a container
    // shows itself in its first kilobytes, while bare-stream probes scan all
    // they are given.
    const int headBytes = static_cast<int>(head.size() - AVPROBE_PADDING_SIZE);
    const AVInputFormat* format = nullptr;
    for (int bytes = std::min(kFirstProbeBytes, headBytes);; bytes = std::min(bytes * 2, headBytes)) {
        // The probe reads up to the padding's zeros after what it is given.
        std::vector<std::uint8_t> part(head.begin(), head.begin() + bytes);
        part.resize(static_cast<std::size_t>(bytes) + AVPROBE_PADDING_SIZE, 0);
        AVProbeData probe{"", part.data(), bytes, nullptr};
        format = av_probe_input_format3(&probe, 1, &judgement.score);
        if ((format && judgement.score >= kConfidentScore) || bytes == headBytes) break;
    }
    if (!format) return judgement;
    judgement.demuxer = format->name;
    if (judgement.score < kConfidentScore ||
        std::find(demuxers->begin(), demuxers->end(), judgement.demuxer) == demuxers->end())
        return judgement;

    // The demuxer reads the descriptor already open: nothing is looked up by name again.
    Demuxing demuxing;
    int fd = file.fd();
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    demuxing.io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &fd, ReadFd, nullptr, SeekFd) : nullptr;
    if (!demuxing.io) {
        av_free(buffer);
        judgement.content = MediaContent::Unreadable;
        return judgement;
    }
    demuxing.format = avformat_alloc_context();
    if (!demuxing.format) return judgement;
    demuxing.format->pb = demuxing.io;
    demuxing.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (lseek(fd, 0, SEEK_SET) != 0 || avformat_open_input(&demuxing.format, "", format, nullptr) < 0)
        return judgement;  // the context is freed on failure
    if (DecodesAFrame(demuxing)) judgement.content = MediaContent::Media;
    return judgement;
}

}  // namespace plenk
