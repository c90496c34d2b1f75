// The accelerated upload cancelled while the service holds the answer of any
// one of its requests, then uploaded again as the page would: nothing is
// committed twice, no committed asset is aborted, and every committed media
// id is in its upload's release commit.
#include "tests/upload/transfer/AsperaFixture.h"
#include "tests/upload/transfer/CommitLedger.h"
#include "upload/transfer/UploadTypes.h"

using namespace plenk;
using namespace plenk::test;

namespace {

class AsperaCancelSweepTest : public AsperaUploadTest {
protected:
    // The files the page keeps listed after the window: those not committed,
    // each under its row's asset GUID.
    void KeepUncommitted()
    {
        auto kept = std::make_unique<TransferFileArrays>();
        int count = 0;
        for (int i = 0; i < fileCount; ++i) {
            if (IsCommittedResult(progress->FileUploadResults()[i])) continue;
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
};

TEST_F(AsperaCancelSweepTest, ACancelWhileAnyAnswerIsHeldCommitsEachFileOnce)
{
    constexpr double kHeld = 5;  // past the cancel's short wait for answers
    bool heldOnce = false;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("answer " + std::to_string(n) + " held");
        service->reset();
        arrays = std::make_unique<TransferFileArrays>();
        fileCount = 0;
        for (const char* title : {"One", "Two"}) AddFile(title, 20000);
        service->holdAnswer(n, kHeld);
        bool held = false;
        RunAspera(
            OrdinaryJob(true),
            [&](AsperaUploadProgress& running) {
                if (held || service->requestsOf("held").empty()) return;
                held = true;
                running.OnCancelUploads();
            },
            120);
        if (!held) break;  // the upload made fewer than n requests
        heldOnce = true;
        KeepUncommitted();
        if (fileCount > 0) RunAspera(OrdinaryJob(true), {}, 120);
        const CommitLedger ledger(service->requests());
        EXPECT_EQ(ledger.Faults(true), std::vector<std::string>{});
        EXPECT_EQ(ledger.CommitsPerFile().size(), 2u);
    }
    EXPECT_TRUE(heldOnce);
}

}  // namespace
