// The accelerated upload while the service keeps the answer of any one of its
// requests from it (held past a cancel's short wait or past the receive
// time-out, or its connection closed once the request was read), with and
// without a cancel, then uploaded again as the page would: nothing is
// committed twice, no committed asset is aborted, every committed media id
// that reached the program is in its upload's release commit, and every file
// the service committed is counted uploaded or named unconfirmed.
#include "core/http/HttpComm.h"
#include "tests/upload/transfer/AsperaFixture.h"
#include "tests/upload/transfer/CommitLedger.h"
#include "upload/transfer/UploadTypes.h"

#include <tuple>

using namespace plenk;
using namespace plenk::test;

namespace {

// How an answer is kept from the program.
struct Kept {
    const char* name;
    double heldSeconds;  // against a receive time-out of 1 s when `timedOut`
    bool dropped;        // then the connection closes without the answer
    bool cancelled;      // the user cancels while it is held
    bool timedOut;       // the program gives up on it: a held commit's media id never reaches it
};

const Kept kKept[] = {
    {"HeldPastTheCancelsWait", 5, false, true, false},
    {"PastTheReceiveTimeOut", 3, false, false, true},
    {"PastTheReceiveTimeOutWithACancel", 3, false, true, true},
    {"DroppedAfterTheRequestWasRead", 0, true, false, true},
    {"DroppedWithACancel", 0.5, true, true, true},
};

class AsperaCancelSweepTest : public AsperaUploadTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        AsperaUploadTest::SetUp();
        HttpComm::Timeouts timeouts = kDefaultTimeouts;
        if (kKept[GetParam()].timedOut) timeouts.receiveMs = 1000;
        HttpComm::SetDefaultTimeouts(timeouts);
    }
    void TearDown() override
    {
        HttpComm::SetDefaultTimeouts(kDefaultTimeouts);
        AsperaUploadTest::TearDown();
    }

    // The files the page keeps listed after the window and sends again
    // unasked: those neither committed nor perhaps committed, each under its
    // row's asset GUID. (The page asks before it sends an unconfirmed one:
    // the user says No.)
    void KeepUncommitted()
    {
        auto kept = std::make_unique<TransferFileArrays>();
        int count = 0;
        for (int i = 0; i < fileCount; ++i) {
            const int result = progress->FileUploadResults()[i];
            if (IsCommittedResult(result) || IsUnconfirmedResult(result)) continue;
            kept->FilePaths[count] = progress->FilePaths()[i];
            kept->FileTitles[count] = arrays->FileTitles[i];
            kept->FileArtists[count] = arrays->FileArtists[i];
            kept->FileFormats[count] = arrays->FileFormats[i];
            kept->FileMetaTypeIds[count] = arrays->FileMetaTypeIds[i];
            kept->FileAssetGuids[count] = arrays->FileAssetGuids[i];
            kept->FileSizes[count] = arrays->FileSizes[i];
            ++count;
        }
        arrays = std::move(kept);
        fileCount = count;
    }

    const HttpComm::Timeouts kDefaultTimeouts = HttpComm::DefaultTimeouts();
};

TEST_P(AsperaCancelSweepTest, NoFileIsCommittedTwiceWhateverAnswerIsKept)
{
    const Kept& how = kKept[GetParam()];
    bool heldOnce = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("answer " + std::to_string(n) + " " + how.name);
        service->reset();
        arrays = std::make_unique<TransferFileArrays>();
        fileCount = 0;
        for (const char* title : {"One", "Two"}) AddFile(title, 20000);
        service->holdAnswer(n, how.heldSeconds, how.dropped);
        bool cancelled = false;
        RunAspera(
            OrdinaryJob(true),
            [&](AsperaUploadProgress& running) {
                if (!how.cancelled || cancelled || service->requestsOf("held").empty()) return;
                cancelled = true;
                running.OnCancelUploads();
            },
            120);
        if (service->requestsOf("held").empty()) break;  // the upload made fewer than n requests
        heldOnce = true;
        const CommitLedger first(service->requests());
        std::size_t countedOrTold = 0;
        for (int i = 0; i < fileCount; ++i) {
            const int result = progress->FileUploadResults()[i];
            countedOrTold += IsCommittedResult(result) || IsUnconfirmedResult(result);
        }
        EXPECT_EQ(countedOrTold, first.CommitsPerFile().size()) << log.all();
        KeepUncommitted();
        if (fileCount > 0) RunAspera(OrdinaryJob(true), {}, 120);
        const CommitLedger ledger(service->requests());
        EXPECT_EQ(ledger.Faults(true, how.timedOut), std::vector<std::string>{}) << log.all();
        EXPECT_EQ(ledger.CommitsPerFile().size(), 2u);
        log.clear();
    }
    EXPECT_TRUE(heldOnce);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, AsperaCancelSweepTest, ::testing::Range(0, static_cast<int>(std::size(kKept))),
                         [](const ::testing::TestParamInfo<int>& info) { return kKept[info.param].name; });

}  // namespace
