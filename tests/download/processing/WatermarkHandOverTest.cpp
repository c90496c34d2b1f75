// One delivery's hand-over to the engine: the service's text, the engine's
// refusals, a job that hangs, progress on the bar.
#include "download/processing/ProcessingSteps.h"
#include "download/processing/WatermarkHandOver.h"
#include "tests/download/processing/ProcessingFixture.h"

#include <filesystem>

using namespace plenk;
using namespace plenk::test;
namespace fs = std::filesystem;
using Outcome = ScriptedWatermarkEngine::Outcome;

namespace {

// Each test gets a request whose output lies beside its input. A test scripts the engine or the
// service first, then embeds, then checks the result, the engine's jobs and the log.
class WatermarkHandOverTest : public ProcessingTest {
protected:
    void SetUp() override
    {
        ProcessingTest::SetUp();
        request.input = MakeWav(Tmp() + "/in.wav", 2);
        request.output = request.input + ".wm";
        request.agentToken = kAgentToken;
        request.contactInfoXml = settings.contact_info_xml;
        request.mediaValueId = 11;
    }

    // The hand-over lives for this one call, so a test that asks SessionExpired() or EngineStuck()
    // afterwards builds its own.
    bool Embed(WatermarkWaits waits = {})
    {
        WatermarkHandOver handOver(engine, waits);
        return handOver.Embed(request, [this](int percent) { percents.push_back(percent); });
    }

    WatermarkRequest request;
    std::vector<int> percents;
};

TEST_F(WatermarkHandOverTest, FinishedJobGivesTheMarkedCopy)
{
    EXPECT_TRUE(Embed());
    EXPECT_TRUE(fs::exists(request.output));
    EXPECT_EQ(percents, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(service.requestsOf("CreateMediaValueWatermark")[0]["query"]["mediaValueID"][0], "11");
}

TEST_F(WatermarkHandOverTest, TextThatIsNotThirtyTwoCharactersFailsEveryAttemptWithoutTheEngine)
{
    // ABC123 has 6 characters instead of 32, so no attempt gets as far as a job. The three
    // requests below show that each attempt asks the service anew.
    service.setReply("CreateMediaValueWatermark", "<Watermark>ABC123</Watermark>");
    EXPECT_FALSE(Embed());
    EXPECT_TRUE(engine.jobs().empty());
    EXPECT_EQ(service.requestsOf("CreateMediaValueWatermark").size(), 3u);
    EXPECT_TRUE(log.contains("INFO CDLGDOWNLOAD: Watermark Exception was thrown during Embeding Process."));
    EXPECT_FALSE(fs::exists(request.output));
}

// A request refused for an expired token is not asked again with that token
// and counts as no attempt: the next log-in's embedding has all three.
TEST_F(WatermarkHandOverTest, AnExpiredTokenEndsTheAttemptsWithoutCountingAsARefusal)
{
    // Finish stands third on purpose: the second Embed() reaches it only with all three attempts.
    // Had the expired request counted as one, the outcomes would end at the two errors.
    engine.Script({Outcome::Error, Outcome::Error, Outcome::Finish});
    service.setReply("CreateMediaValueWatermark", "<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>", 200, true, 1);
    WatermarkHandOver handOver(engine, {});
    EXPECT_FALSE(handOver.Embed(request, {}));
    EXPECT_TRUE(handOver.SessionExpired());
    EXPECT_TRUE(engine.jobs().empty());
    EXPECT_EQ(service.requestsOf("CreateMediaValueWatermark").size(), 1u);
    EXPECT_FALSE(log.contains("MAX_WATERMARK_FAIL_COUNT"));

    // The same object is used again, so this also shows that a new call clears SessionExpired().
    EXPECT_TRUE(handOver.Embed(request, {}));
    EXPECT_FALSE(handOver.SessionExpired());
    EXPECT_EQ(engine.jobs().size(), 3u);
}

TEST_F(WatermarkHandOverTest, RefusedPayloadAndMissingCodecFailTheirAttemptOnly)
{
    // The two refusals use up attempts one and two, and Finish falls to the last one.
    engine.Script({Outcome::RefusePayload, Outcome::NoCodec, Outcome::Finish});
    EXPECT_TRUE(Embed());
    EXPECT_EQ(engine.jobs().size(), 1u) << "no job for the refused attempts";
    EXPECT_TRUE(log.contains("INFO CDLGDOWNLOAD: Watermark Failed To Set Encoder."));
    EXPECT_TRUE(log.contains("INFO CDLGDOWNLOAD: Watermark Failed To Initialize File Codec."));
}

TEST_F(WatermarkHandOverTest, SilentJobIsStoppedAndTheNextAttemptRuns)
{
    engine.Script({Outcome::Stall, Outcome::Finish});
    WatermarkWaits waits{std::chrono::milliseconds(300), std::chrono::seconds(10)};
    EXPECT_TRUE(Embed(waits));
    EXPECT_EQ(engine.stopRequests(), 1);
    EXPECT_EQ(engine.jobs().size(), 2u);
    EXPECT_TRUE(log.contains("CDLGDOWNLOAD: OnEndThread Thread Ended With Code - -1"));
}

TEST_F(WatermarkHandOverTest, JobThatIgnoresTheStopEndsTheAttempts)
{
    // One outcome is enough, because the job that ignores its stop blocks the engine and the
    // remaining attempts are dropped. The short waits below keep the test from hanging with it.
    engine.Script({Outcome::StallForever});
    WatermarkWaits waits{std::chrono::milliseconds(200), std::chrono::milliseconds(200)};
    WatermarkHandOver handOver(engine, waits);
    EXPECT_FALSE(handOver.Embed(request, {}));
    EXPECT_TRUE(handOver.EngineStuck());
    EXPECT_EQ(engine.jobs().size(), 1u) << "a busy engine gets no second job";
    EXPECT_EQ(engine.stopRequests(), 1);
    EXPECT_TRUE(log.contains("ERROR CDLGDOWNLOAD: Watermark Failed through MAX_WATERMARK_FAIL_COUNT!"));
}

TEST(WatermarkBarValueTest, ProgressMovesTheBarBetweenTwoSteps)
{
    EXPECT_EQ(WatermarkBarValue(25, 25, 0), 25);
    // The second argument is the width of the step, not its end: 25 + 25 * 50 / 100 = 37.5, and
    // the fraction is cut off to 37. At 100 percent the bar stands at 25 + 25 = 50.
    EXPECT_EQ(WatermarkBarValue(25, 25, 50), 37);
    EXPECT_EQ(WatermarkBarValue(25, 25, 100), 50);
}

}  // namespace
