// The hand-over with the real watermark library: the service's text is
// embedded into a WAV download and read back through the library.
#include "download/processing/QelDllEmbedder.h"
#include "download/processing/WatermarkHandOver.h"
#include "tests/download/processing/ProcessingFixture.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;

namespace {

// Detects through the C interface; the payload text or "".
std::string DetectWith(const std::string& path)
{
    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    } wait;
    fnQel_SetWindowsHandle(fnQel_RegisterMessageSink(
        [](void* context, uint32_t message, uint32_t, int32_t) {
            auto* w = static_cast<Wait*>(context);
            if (message == WM_WATERMARK_PROGRESS) return;
            std::lock_guard<std::mutex> lock(w->mutex);
            w->done = true;
            w->ended.notify_all();
        },
        &wait));
    char text[QEL_TEXT_LIMIT] = "";
    fnQel_SetEncodedInformation(text, 32);
    fnQel_InitFileCodec(0);
    fnQel_RunFileDecode(path.c_str(), QEL_KIND_WAV, 44100, 2);
    {
        std::unique_lock<std::mutex> lock(wait.mutex);
        wait.ended.wait(lock, [&] { return wait.done; });
    }
    fnQel_GetEncodedInformation(text);
    fnQel_UnInit();
    return text;
}

class QelDllHandOverTest : public ProcessingTest {
protected:
    bool Embed(const std::string& input)
    {
        request.input = input;
        request.output = input + ".wm";
        request.agentToken = kAgentToken;
        request.contactInfoXml = settings.contact_info_xml;
        request.mediaValueId = 11;
        QelDllEmbedder library;
        WatermarkHandOver handOver(library, WatermarkWaits{});
        return handOver.Embed(request, [this](int percent) { percents.push_back(percent); });
    }

    WatermarkRequest request;
    std::vector<int> percents;
};

}  // namespace

TEST_F(QelDllHandOverTest, TheServicesTextIsEmbeddedAndReadsBack)
{
    const std::string in = Tmp() + "/noise.wav";
    ASSERT_EQ(std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + in + "' synth 30 pinknoise vol 0.3").c_str()), 0);
    ASSERT_TRUE(Embed(in));
    ASSERT_TRUE(fs::exists(request.output));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(DetectWith(request.output), WatermarkFor(11));
}

TEST_F(QelDllHandOverTest, AToneTheMarkCannotHoldFailsWithoutOutput)
{
    // A 440 Hz sine has next to nothing in the marked band: the library's
    // read-back refuses the copy, every attempt.
    const std::string in = MakeWav(Tmp() + "/sine.wav", 30);
    EXPECT_FALSE(Embed(in));
    EXPECT_FALSE(fs::exists(request.output));
    EXPECT_FALSE(fs::exists(request.output + ".part"));
}
