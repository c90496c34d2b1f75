// Feeds arbitrary bytes as a media file through the reader: streams, audio
// chunks and their channels, planar and BGR pictures, the pixel reader and
// the video checks' picture measures.
#include "qaprobe/ColourLevels.h"
#include "qaprobe/KFWrap.h"
#include "qaprobe/PictureMeasures.h"
#include "qaprobe/YUVHelper.h"
#include "tests/watermark/QelAudioLib/fuzz/FuzzInput.h"

#include <memory>

// Each input is opened by a KFWrap, and one it cannot load ends the run at once. Audio streams are
// read first, then the pictures of the video stream are converted and measured. The results are
// thrown away, because a run only looks for crashes and sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KFWrap reader(FuzzInputFile(data, size));
    if (!reader.isLoaded()) return 0;
    reader.startBuffering();
    for (int i = 0; i < reader.getNumberOfAudioStreams(); ++i) {
        KFAudioStream* stream = reader.getAudioStream(static_cast<unsigned short>(i));
        // The caps, 64 chunks here and 16 pictures below, bound the time one input can take.
        for (int chunks = 0; chunks < 64; ++chunks) {
            KFAudioSample chunk = stream->getNextSample();
            if (chunk.sampleCount == 0) break;
            // The channel is taken out of the chunk, so this has to come before the chunk is
            // freed.
            KFWrap::freeSample(stream->getSampleChannel(chunk, 1));
            KFWrap::freeSample(chunk);
        }
    }
    if (KFVideoStream* video = reader.getVideoStream()) {
        (void)video->getPixelFormat();
        for (int frames = 0; frames < 16; ++frames) {
            std::unique_ptr<KFVideoFrameYUV> frame(video->getNextYUVFrame());
            if (!frame->valid) break;
            // The last pixel inside the picture: 1919, 1079 for one of 1920 by 1080.
            YUVHelper::getYUVPixelFromFrame(frame.get(), frame->width - 1, frame->height - 1);
            qaprobe::ColourLevels levels;
            for (const qaprobe::FrameRegion& region : qaprobe::FrameRegions(frame->width, frame->height))
                qaprobe::ScanRegion(*frame, region, true, levels);
            std::unique_ptr<KFVideoFrameRGB> bgr(video->getRGBFromYUV(frame.get()));
            const cv::Mat picture = qaprobe::BgrView(*bgr);
            const qaprobe::Fields fields = qaprobe::FieldSplit(picture);
            qaprobe::FieldsSimilar(fields.even, fields.odd, 0.99f);
            const cv::Mat grey = qaprobe::GreyOf(picture);
            qaprobe::MarkedPercent(qaprobe::EdgeMark(qaprobe::RowDifference(grey)));
            qaprobe::MiddleFrameRatio(grey, grey, grey);
        }
    }
    return 0;
}
