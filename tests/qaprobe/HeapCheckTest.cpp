// The video checks in a process of their own under glibc's heap checks, so
// that a write past a picture buffer aborts. An executable of its own with
// the label "heap-checker": the preloaded checker cannot run beside
// AddressSanitizer, which scripts/sanitize.sh therefore leaves it out of.
#include "tests/qaprobe/MediaFixtures.h"

#include <gtest/gtest.h>

namespace plenk::test {

TEST(VideoChecks, NarrowBgrPicturesStayInsideTheirBuffers)
{
    TempDir dir;
    // Two rows of 62 pixels: the BGR converter's vector code writes past a
    // row of this width, in the last row past the end of the picture.
    const std::string narrow = Ffmpeg(dir, "narrow.mkv",
                                      "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -vf crop=62:2:0:20 "
                                      "-pix_fmt yuv420p -c:v ffv1");
    std::string lines = "QATesterSlateSeconds=0\n";
    for (const char* key : {"Chroma", "Gamut", "Field", "FrameRate", "PullDown", "Tearing", "Transition"})
        lines += std::string(key) + "FrameChecks=25\n";
    const std::string config = WriteConfig(dir, lines);
    const std::string tool = "LD_PRELOAD=libc_malloc_debug.so.0 MALLOC_CHECK_=3 " + std::string(PLENK_BINARY_DIR) +
                             "/bin/qaprobe-check --config '" + config + "' ";
    for (const char* check : {"pulldown", "tearing", "transitions"}) {
        int status = -1;
        const std::string output = RunCommand(tool + check + " '" + narrow + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << check << "\n" << output;
        EXPECT_NE(output.find("result: "), std::string::npos) << check << "\n" << output;
    }
}

}  // namespace plenk::test
