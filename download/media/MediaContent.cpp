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
// that chance gives: random files never reach it, every good one long enough does.
constexpr int kConfidentScore = AVPROBE_SCORE_MAX / 2;
// A bare stream's probe counts headers in a row (sequence, picture and slice
// start codes, VOLs and VOPs, packs, audio frames) and gives this when it
// found them all in order but too few to be sure: a stream of a frame or a
// few. Random bytes hold a start code about once in 16 MiB, so never such a row.
constexpr int kShortStreamScore = AVPROBE_SCORE_EXTENSION / 2;
const char* const kBareStreamDemuxers[] = {"mpegvideo", "m4v", "mpeg", "mp3"};
constexpr int kId3v2HeaderBytes = 10;
// Taggers leave one tag, seldom two; a file of nothing but empty tags ends the passing over.
constexpr int kMostId3v2Tags = 16;
constexpr int kFirstProbeBytes = 2048;
// Packets read for a frame that decodes: far more than any good file needs
// before its first whole frame.
constexpr int kPacketsForAFrame = 500;
constexpr int kIoBufferBytes = 64 * 1024;

// The file's bytes from `start` on: what the probe and the demuxer see.
struct Content {
    int fd = -1;
    std::int64_t start = 0;
    std::int64_t size = 0;
};

// The whole length of the ID3v2 tag `header` begins (its footer counted); 0
// when it begins none.
std::int64_t Id3v2TagLength(const std::uint8_t (&header)[kId3v2HeaderBytes])
{
    const bool tag = std::equal(header, header + 3, "ID3") && header[3] != 0xFF && header[4] != 0xFF &&
                     std::all_of(header + 6, header + 10, [](std::uint8_t b) { return b < 0x80; });
    if (!tag) return 0;
    const std::int64_t body = header[6] << 21 | header[7] << 14 | header[8] << 7 | header[9];
    const bool footer = header[5] & 0x10;
    return kId3v2HeaderBytes + body + (footer ? kId3v2HeaderBytes : 0);
}

// Where the content begins: after the ID3v2 tags at the file's start, each
// passed over by the length its header gives (a tagger may leave several in
// a row). A cover picture makes a tag longer than the probe looks at.
std::int64_t AfterId3v2Tags(int fd, std::int64_t fileSize)
{
    std::int64_t at = 0;
    std::uint8_t header[kId3v2HeaderBytes];
    for (int tags = 0; tags < kMostId3v2Tags && at + kId3v2HeaderBytes <= fileSize; ++tags) {
        const std::int64_t length = platform::ReadAt(fd, at, header, sizeof header) ? Id3v2TagLength(header) : 0;
        if (length == 0) break;
        at += length;
    }
    return std::min(at, fileSize);
}

int ReadContent(void* opaque, std::uint8_t* buffer, int size)
{
    const ssize_t got = platform::ReadSome(static_cast<Content*>(opaque)->fd, buffer, static_cast<std::size_t>(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t SeekContent(void* opaque, std::int64_t offset, int whence)
{
    const Content& content = *static_cast<Content*>(opaque);
    if (whence & AVSEEK_SIZE) return content.size;
    std::int64_t target = content.start + offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_END) target = content.start + content.size + offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) {
        const off_t now = lseek(content.fd, 0, SEEK_CUR);
        if (now < 0) return AVERROR(errno);
        target = now + offset;
    }
    if (target < content.start) return AVERROR(EINVAL);
    const off_t at = lseek(content.fd, target, SEEK_SET);
    return at < 0 ? AVERROR(errno) : at - content.start;
}

// The content's first bytes, padded as the probe wants them.
std::vector<std::uint8_t> Head(const Content& content)
{
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min(content.size, kProbeBytes)) + AVPROBE_PADDING_SIZE,
                                   0);
    if (!platform::ReadAt(content.fd, content.start, head.data(), head.size() - AVPROBE_PADDING_SIZE)) head.clear();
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

// What the decoders made of the packets read.
struct Decoded {
    int wholeFrames = 0;
    int faults = 0;  // packets refused, frames decoded with errors, a read that failed
};

void Receive(AVCodecContext* decoder, AVFrame* frame, Decoded& decoded)
{
    int got = 0;
    while ((got = avcodec_receive_frame(decoder, frame)) >= 0) {
        const bool whole = !(frame->flags & AV_FRAME_FLAG_CORRUPT) && frame->decode_error_flags == 0;
        av_frame_unref(frame);
        ++(whole ? decoded.wholeFrames : decoded.faults);
    }
    decoded.faults += got != AVERROR(EAGAIN) && got != AVERROR_EOF;
}

// Decodes the packets until a whole frame comes or, with `everyPacket`, to
// the end of the stream.
Decoded Decode(Demuxing& demuxing, bool everyPacket)
{
    Decoded decoded;
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (!packet || !frame) return decoded;
    int read = 0;
    for (; read < kPacketsForAFrame && (everyPacket || decoded.wholeFrames == 0); ++read) {
        const int got = av_read_frame(demuxing.format, packet.get());
        if (got < 0) {
            decoded.faults += got != AVERROR_EOF;
            break;
        }
        const int index = packet->stream_index;
        // Some containers name their streams only as their packets come.
        auto [at, added] = demuxing.decoders.try_emplace(index, nullptr);
        if (added) at->second = OpenDecoder(*demuxing.format->streams[index]);
        AVCodecContext* decoder = at->second;
        const int sent = decoder ? avcodec_send_packet(decoder, packet.get()) : 0;
        av_packet_unref(packet.get());
        decoded.faults += sent < 0 && sent != AVERROR(EAGAIN);
        if (decoder) Receive(decoder, frame.get(), decoded);
    }
    if (decoded.wholeFrames > 0 && !everyPacket) return decoded;
    // Decoders that hold frames back for reordering give them at the end.
    for (auto& [index, decoder] : demuxing.decoders) {
        if (!decoder) continue;
        decoded.faults += avcodec_send_packet(decoder, nullptr) < 0;
        Receive(decoder, frame.get(), decoded);
    }
    return decoded;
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
    Content content{file.fd(), AfterId3v2Tags(file.fd(), st.st_size), 0};
    content.size = st.st_size - content.start;
    std::vector<std::uint8_t> head = Head(content);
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
    if (std::find(demuxers->begin(), demuxers->end(), judgement.demuxer) == demuxers->end()) return judgement;
    const bool shortStream = judgement.score < kConfidentScore && judgement.score >= kShortStreamScore &&
                             std::find(std::begin(kBareStreamDemuxers), std::end(kBareStreamDemuxers),
                                       judgement.demuxer) != std::end(kBareStreamDemuxers);
    if (judgement.score < kConfidentScore && !shortStream) return judgement;

    // The demuxer reads the descriptor already open, from the content's start:
    // nothing is looked up by name again.
    Demuxing demuxing;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    demuxing.io =
        buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &content, ReadContent, nullptr, SeekContent) : nullptr;
    if (!demuxing.io) {
        av_free(buffer);
        judgement.content = MediaContent::Unreadable;
        return judgement;
    }
    demuxing.format = avformat_alloc_context();
    if (!demuxing.format) return judgement;
    demuxing.format->pb = demuxing.io;
    demuxing.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (lseek(content.fd, content.start, SEEK_SET) != content.start ||
        avformat_open_input(&demuxing.format, "", format, nullptr) < 0)
        return judgement;  // the context is freed on failure
    // A stream known only by a few headers must decode to its end without a
    // fault: its headers followed by other bytes give a whole first frame now and then.
    const Decoded decoded = Decode(demuxing, shortStream);
    if (decoded.wholeFrames > 0 && (!shortStream || decoded.faults == 0)) judgement.content = MediaContent::Media;
    return judgement;
}

}  // namespace plenk
