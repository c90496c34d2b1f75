// The checks' diagnostic windows on a real X server (an Xvfb of the test's
// own): each window opens during its check, a picture of each goes to
// build/screenshots/qaprobe-*.png, and every check prints the same as it does
// without a display; and in a Qt 6 program, as PLENKAPP is, from any thread.
#include "qaprobe/QAListener.h"
#include "qaprobe/QATester.h"
#include "tests/qaprobe/MediaFixtures.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace plenk::test {
namespace {

namespace fs = std::filesystem;

const std::string kCheckTool = std::string(PLENK_BINARY_DIR) + "/bin/qaprobe-check";

// The picture of a window as grey bytes, and its size.
struct Picture {
    int width = 0, height = 0;
    std::string grey;
};

Picture Grab(const std::string& display, const std::string& window, const std::string& png)
{
    RunCommand("ffmpeg -v error -y -f x11grab -window_id " + window + " -i " + display + " -frames:v 1 '" + png +
               "' 2>&1");
    Picture picture;
    std::istringstream size(
        RunCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x '" + png + "'"));
    char times = 0;
    size >> picture.width >> times >> picture.height;
    picture.grey = RunCommand("ffmpeg -v error -i '" + png + "' -f rawvideo -pix_fmt gray -");
    return picture;
}

std::string ScreenshotName(const std::string& title)
{
    std::string name = "qaprobe-";
    for (char c : title) name += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name + ".png";
}

struct Window {
    std::string title;
    int width, height;  // of the image it shows; 0: as the media gives
};

struct WindowedCheck {
    const char* check;
    std::vector<Window> windows;
};

// Runs a check with its windows on `display`, holding it half-way while each
// window is looked at; returns what it printed on standard output.
std::string RunWithWindows(const std::string& display, const std::string& config, const std::string& media,
                           const WindowedCheck& c, const TempDir& dir)
{
    const std::string out = dir / (std::string(c.check) + ".out");
    const std::string err = dir / (std::string(c.check) + ".err");
    const std::string command = "env -u QT_QPA_PLATFORM DISPLAY=" + display + " '" + kCheckTool + "' --config '" +
                                config + "' --hold-at 50 " + c.check + " '" + media + "' >'" + out + "' 2>'" + err +
                                "'";
    FILE* input = popen(command.c_str(), "w");
    if (!input) return {};
    bool held = false;
    for (int i = 0; i < 1200 && !held; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        held = ReadFile(err).find("holding") != std::string::npos;
    }
    EXPECT_TRUE(held) << c.check << ": " << ReadFile(err);
    fs::create_directories(std::string(PLENK_BINARY_DIR) + "/screenshots");
    for (const Window& expected : c.windows) {
        const std::string window = ShownWindow(display, expected.title);
        EXPECT_FALSE(window.empty()) << expected.title << " is not shown during " << c.check;
        if (window.empty()) continue;
        const Picture picture =
            Grab(display, window, std::string(PLENK_BINARY_DIR) + "/screenshots/" + ScreenshotName(expected.title));
        // The image unscaled, and not a black window.
        if (expected.width) {
            EXPECT_EQ(picture.width, expected.width) << expected.title;
        }
        EXPECT_EQ(picture.height, expected.height) << expected.title;
        EXPECT_EQ(picture.grey.size(), std::size_t(picture.width) * std::size_t(picture.height)) << expected.title;
        EXPECT_NE(picture.grey.find_first_not_of('\0'), std::string::npos) << expected.title;
    }
    std::fputs("\n", input);
    EXPECT_EQ(pclose(input), 0) << c.check << ": " << ReadFile(err);
    return ReadFile(out);
}

std::string RunWithoutDisplay(const std::string& config, const std::string& media, const char* check)
{
    int status = -1;
    const std::string output = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY '" + kCheckTool + "' --config '" + config +
                                              "' " + check + " '" + media + "' 2>/dev/null",
                                          &status);
    EXPECT_EQ(status, 0) << check;
    return output;
}

// Notes at half-way whether the viewer's window is on the screen.
class WindowWatcher final : public QAListener {
public:
    explicit WindowWatcher(std::string display) : m_display(std::move(display)) {}
    void TransitionCallback(float percent) override
    {
        if (percent >= 50 && !looked) {
            looked = true;
            shown = !ShownWindow(m_display, "Timecodes").empty();
        }
    }
    bool looked = false, shown = false;

private:
    std::string m_display;
};

// highgui's toolkit (Qt 5) inside a Qt 6 program whose event loop runs: two
// checks, each on a thread of its own, show their windows and end.
TEST(DiagnosticWindows, ShowInAQtProgramFromAnyThread)
{
    TempDir dir;
    // Left running until the test program ends: the toolkit keeps its
    // connection to the display for the life of the process. Held by a
    // static so the leak checker sees it kept, not lost.
    static const auto* const x = new OwnDisplay(dir);
    ASSERT_FALSE(x->display.empty());
    setenv("DISPLAY", x->display.c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    const std::string media = Ffmpeg(dir, "clip.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v ffv1");
    const std::string config = WriteConfig(dir, "QATesterVisual=1\nQATesterConsoleOutput=0\n");

    int argc = 1;
    char name[] = "qt_host";
    char* argv[] = {name, nullptr};
    // As in PLENKAPP, the host's event loop (on GLib) is made before the
    // library is loaded, which then sets QT_NO_GLIB for the toolkit.
    unsetenv("QT_NO_GLIB");
    QCoreApplication host(argc, argv);
    setenv("QT_NO_GLIB", "1", 1);
    WindowWatcher watchers[2] = {WindowWatcher(x->display), WindowWatcher(x->display)};
    bool results[2] = {false, false};
    std::thread checks([&] {
        for (int i = 0; i < 2; ++i) {
            std::thread([&, i] {
                QATester tester(media.c_str(), &watchers[i], config.c_str(), "");
                results[i] = tester.checkTimecode();
            }).join();
        }
        QMetaObject::invokeMethod(
            &host, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(std::chrono::minutes(2), &host, [] { QCoreApplication::exit(1); });
    const int ended = host.exec();
    if (ended != 0) {
        checks.detach();  // stuck: the process ends with the test's failure
        FAIL() << "the checks did not end while the program's event loop ran";
    }
    checks.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(results[i]) << i;
        EXPECT_TRUE(watchers[i].shown) << i;
    }
}

// The toolkit's own event loop is chosen once, while the library is loaded
// (setenv is not safe once checks run on other threads): in a fresh process
// the variable is there as soon as the library is; a value already set stays.
TEST(DiagnosticWindows, TheToolkitsEventLoopIsChosenWhenTheLibraryLoads)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a ThreadSanitizer library loads only into a program built with it, not into python";
#endif
    const std::string library = std::string(PLENK_BINARY_DIR) + "/bin/libqaprobe.so";
    // An AddressSanitizer build of the library needs its runtime loaded
    // first, which a plain python3 only has when it is preloaded.
    std::string runtime = RunCommand("ldd '" + library + "' | awk '/libasan/ {print $3}'");
    if (!runtime.empty() && runtime.back() == '\n') runtime.pop_back();
    const std::string preload = runtime.empty() ? "" : " LD_PRELOAD=" + runtime + " ASAN_OPTIONS=detect_leaks=0";
    const std::string load =
        preload +
        " python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1]); "
        "getenv = ctypes.CDLL(None).getenv; getenv.restype = ctypes.c_char_p; "
        "print(getenv(b\"QT_NO_GLIB\"))' '" +
        library + "'";
    EXPECT_EQ(RunCommand("env -u QT_NO_GLIB" + load), "b'1'\n");
    EXPECT_EQ(RunCommand("env QT_NO_GLIB=0" + load), "b'0'\n");
}

TEST(DiagnosticWindows, EachCheckShowsItsWindowsAndMeasuresTheSame)
{
    TempDir dir;
    OwnDisplay x(dir);
    ASSERT_FALSE(x.display.empty()) << ReadFile(dir / "xvfb.out");
    // Eight seconds of moving pictures with a stereo tone whose channels differ in phase.
    const std::string media = Ffmpeg(dir, "clip.mkv",
                                     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=8 "
                                     "-f lavfi -i 'aevalsrc=sin(440*2*PI*t)|sin(440*2*PI*t+1):s=48000:d=8' "
                                     "-c:v ffv1 -c:a pcm_s16le");
    std::string lines = "QATesterSlateSeconds=0\nQATesterVisual=1\nQATesterConsoleOutput=0\n";
    for (const char* key : {"Mono", "Phase", "Chroma", "Gamut", "Tearing", "Transition"})
        lines += std::string(key) + "FrameChecks=100\n";
    const std::string config = WriteConfig(dir, lines);

    const WindowedCheck checks[] = {
        {"mono", {{"Mono Check", 0, 256}}},
        {"phase", {{"Phase Check", 0, 256}}},
        {"chroma", {{"Diamond Display", 512, 256}}},
        {"gamut", {{"CIE1931 Display", 256, 256}, {"YCbCr Display", 512, 256}}},
        {"tearing", {{"Overlay Tearing", 320, 240}, {"Percent of Tearing and Differencing", 100, 100}}},
        {"transitions", {{"Video Change", 100, 255}}},
        {"timecode", {{"Timecode Video", 320, 240}, {"Timecodes", 150, 80}}},
    };
    for (const WindowedCheck& c : checks) {
        const std::string windowed = RunWithWindows(x.display, config, media, c, dir);
        EXPECT_NE(windowed.find("result: "), std::string::npos) << c.check;
        EXPECT_EQ(windowed, RunWithoutDisplay(config, media, c.check)) << c.check;
    }
}

}  // namespace
}  // namespace plenk::test
