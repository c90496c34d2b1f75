#include "download/media/ProbedKinds.h"

#include <algorithm>
#include <iterator>
#include <strings.h>

namespace plenk {
namespace {

struct KindDemuxers {
    const char* kind;
    std::vector<std::string> demuxers;
};

// Those of the upload pages, the copy and move rules and the transcoder. An
// MPEG name may hold a program or transport stream or bare MPEG video; .mp2
// is MPEG audio or a program stream; .m4v an MP4 or bare MPEG-4 video.
const char* const kQuickTime = "mov,mp4,m4a,3gp,3g2,mj2";
const KindDemuxers kKinds[] = {
    {".mov", {kQuickTime}},
    {".qt", {kQuickTime}},
    {".mp4", {kQuickTime}},
    {".m4v", {kQuickTime, "m4v"}},
    {".mpg", {"mpeg", "mpegts", "mpegvideo"}},
    {".mpeg", {"mpeg", "mpegts", "mpegvideo"}},
    {".mp2", {"mp3", "mpeg", "mpegts"}},
    {".avi", {"avi"}},
    {".mxf", {"mxf"}},
    {".lxf", {"lxf"}},
    {".gxf", {"gxf"}},
    {".flv", {"flv"}},
    {".wmv", {"asf"}},
};

}  // namespace

const std::vector<std::string>* DemuxersOfKind(const std::string& extension)
{
    // A delivery's extension runs from the first dot of its name: its kind is the last part.
    const std::size_t dot = extension.rfind('.');
    const char* last = dot == std::string::npos ? "" : extension.c_str() + dot;
    const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const KindDemuxers& k) { return strcasecmp(last, k.kind) == 0; });
    return found == std::end(kKinds) ? nullptr : &found->demuxers;
}

bool IsProbedVideoKind(const std::string& extension) { return DemuxersOfKind(extension) != nullptr; }

}  // namespace plenk
