/*
 * Builds the audio that the scanner tests start from by running command line tools in a fixed
 * order: the marked WAV is made from the unmarked one, and the MP3 and the truncated WAV from the
 * marked one.
 */
#include "tests/tools/scanner/ScannerFixture.h"

#include <filesystem>

namespace plenk::test {
namespace {

void MustRun(const std::string& command)
{
    int status = 0;
    std::string output = RunCommand(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << "\n" << output;
}

}  // namespace

void ScannerTest::SetUp()
{
    ServiceTest::SetUp();
    std::filesystem::create_directories(Tmp());
    m_unmarked = m_media / "unmarked.wav";
    m_marked = m_media / "marked.wav";
    m_markedMp3 = m_media / "marked.mp3";
    m_truncated = m_media / "truncated.wav";
    // With -R sox seeds its random numbers the same way each time, so the noise repeats between
    // runs.
    MustRun("sox -R -n -r 44100 -c 2 -b 16 '" + m_unmarked + "' synth 25 pinknoise vol 0.3");
    MustRun(std::string(PLENK_BINARY_DIR) + "/bin/qel-wm embed --payload " + kEngineMark + " '" + m_unmarked + "' '" +
            m_marked + "'");
    MustRun("lame --quiet -b 192 '" + m_marked + "' '" + m_markedMp3 + "'");
    MustRun("head -c 400000 '" + m_marked + "' > '" + m_truncated + "'");
}

}  // namespace plenk::test
