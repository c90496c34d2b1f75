#include "download/media/MediaStreamProbe.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <strings.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace plenk {

bool IsProbedVideoKind(const std::string& extension)
{
    // Those of the upload pages, the copy and move rules and the transcoder.
    static constexpr const char* kKinds[] = {".mov", ".qt",  ".mp4", ".m4v", ".mpg", ".mpeg", ".mp2",
                                             ".avi", ".mxf", ".lxf", ".gxf", ".flv", ".wmv"};
    // A delivery's extension runs from the first dot of its name: its kind is the last part.
    const std::size_t dot = extension.rfind('.');
    const char* last = dot == std::string::npos ? "" : extension.c_str() + dot;
    return std::any_of(std::begin(kKinds), std::end(kKinds),
                       [&](const char* kind) { return strcasecmp(last, kind) == 0; });
}

bool HoldsAudioOrVideoStream(const std::string& path)
{
    // A file it cannot read is the caller's to say; its complaints would only reach stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_PANIC); });
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    bool found = false;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams && !found; ++i) {
            const AVMediaType type = format->streams[i]->codecpar->codec_type;
            found = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        }
    }
    avformat_close_input(&format);
    return found;
}

}  // namespace plenk
