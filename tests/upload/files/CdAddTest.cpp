// "Add From CD" of both upload pages without a window: a stand-in for the CD
// track and rip dialogs, and a page that records what the add did to it.
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "upload/files/CdAdd.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace plenk;
using namespace plenk::test;

namespace {

// Offers `tracks` tracks of one disc; "rips" those listed in `ripped` (by
// index), or cancels, or throws.
class ScriptedCd final : public CdRipSource {
public:
    enum class Outcome { Succeeds, Cancelled, Throws };
    // The disc title is fixed while the artist can be chosen, so a test can build two discs that
    // differ in one and agree in the other. `ripped` may be shorter than the track count: Rip
    // counts a track past its end as not ripped.
    ScriptedCd(int tracks, std::vector<bool> ripped, Outcome rip = Outcome::Succeeds,
               std::string discArtist = "Disc Artist")
        : m_tracks(tracks), m_ripped(std::move(ripped)), m_rip(rip), m_discArtist(std::move(discArtist))
    {
    }

    // A choice always comes back here; a cancel is scripted in Rip instead. Names, lengths and
    // track numbers count from 1, so the track at index 2 is "Track 3" with length "03:03", and a
    // finished row can be traced to its track.
    std::optional<CdChoice> ChooseTracks() override
    {
        CdChoice choice{{}, m_discArtist, "Disc Title"};
        for (int i = 1; i <= m_tracks; ++i) {
            CdTrack track;
            track.selected = true;
            track.name = "Track " + std::to_string(i);
            track.artist = "Band";
            track.length = "03:0" + std::to_string(i);
            track.trackNumber = i;
            choice.tracks.push_back(track);
        }
        return choice;
    }

    std::optional<std::vector<RippedTrack>> Rip(const CdChoice& choice,
                                                const std::vector<std::string>& targets) override
    {
        // Stored before the outcome is looked at, so the targets can be read even after a cancel
        // or a throw.
        targetsSeen = targets;
        if (m_rip == Outcome::Throws) throw std::runtime_error("drive gone");
        if (m_rip == Outcome::Cancelled) return std::nullopt;
        std::vector<RippedTrack> ripped;
        // Gives one entry per chosen track, ripped or not, so index i means the same track in the
        // choice, the targets and the result. `targets` must hold at least as many paths as there
        // are tracks, since targets[i] is not checked.
        for (std::size_t i = 0; i < choice.tracks.size(); ++i)
            ripped.push_back({i < m_ripped.size() && m_ripped[i], "WAV", "1,024 KB", "CD", targets[i]});
        return ripped;
    }

    std::vector<std::string> targetsSeen;

private:
    int m_tracks;
    std::vector<bool> m_ripped;
    Outcome m_rip;
    std::string m_discArtist;
};

// The answers come from the same fields the add writes to: rows placed here beforehand count
// toward the row limit, and the disc edits left by one run are what the next run reads.
struct RecordingPage final : CdAddPage {
    int RowCount() const override { return static_cast<int>(rows.size()); }
    DiscEditTexts DiscEdits() const override { return edits; }
    void SetDiscEdits(const DiscEditTexts& texts) override { edits = texts; }
    void AddCdRow(std::vector<std::string> texts) override { rows.push_back(std::move(texts)); }
    void StopAtRowLimit() override { ++limitStops; }
    void SetRipRunning(bool running) override { ripRunning.push_back(running); }
    void FinishAddBatch() override { ++finished; }

    std::vector<std::vector<std::string>> rows;
    DiscEditTexts edits;
    int limitStops = 0;
    // Keeps each value in call order, so a test can tell "switched on, then off" from a state that
    // merely ended off.
    std::vector<bool> ripRunning;
    int finished = 0;
};

}  // namespace

TEST(CdAddTest, EachRippedTrackBecomesOneRowOfThePagesFormUnderItsGuid)
{
    TempDir home;
    for (UploadPageKind kind : {UploadPageKind::Release, UploadPageKind::Order}) {
        const bool release = kind == UploadPageKind::Release;
        SCOPED_TRACE(release ? "release" : "order");
        ScriptedCd cd(3, {true, false, true});
        RecordingPage page;
        RunCdAdd(kind, cd, home.path(), page);

        ASSERT_EQ(page.rows.size(), 2u);
        ASSERT_EQ(cd.targetsSeen.size(), 3u);
        const int guidColumn = release ? int(kUploadAssetGuid) : int(kOrderAssetGuid);
        const int lengthColumn = release ? int(kUploadLength) : int(kOrderLength);
        for (std::size_t row = 0; row < 2; ++row) {
            const std::size_t track = row * 2;  // the second track was not ripped
            const auto& texts = page.rows[row];
            EXPECT_EQ(texts.size(), std::size_t(release ? kUploadListColumnCount : kOrderListColumnCount));
            EXPECT_EQ(texts[kUploadPath], home.path() + "/data/tmp/upload/" + texts[guidColumn] + ".wav");
            // The row has to name the very path the rip was told to write, or the page would list
            // a file that does not exist.
            EXPECT_EQ(texts[kUploadPath], cd.targetsSeen[track]);
            EXPECT_EQ(texts[kUploadDisplayName], "Track " + std::to_string(track + 1) + " - Band");
            EXPECT_EQ(texts[lengthColumn], "03:0" + std::to_string(track + 1));
        }
        // Both tracks come from one disc and one run, so a GUID made once per run would give them
        // the same target file.
        EXPECT_NE(page.rows[0][guidColumn], page.rows[1][guidColumn]);
        EXPECT_EQ(page.ripRunning, (std::vector<bool>{true, false}));
        EXPECT_EQ(page.finished, 1);
        EXPECT_EQ(page.limitStops, 0);
    }
}

TEST(CdAddTest, TheRowLimitKeepsTheRestOfTheRipOut)
{
    TempDir home;
    ScriptedCd cd(3, {true, true, true});
    RecordingPage page;
    // With 98 blank rows, the first ripped track makes row 99 and the second meets the limit. The
    // stop is reported once for the two tracks kept out, and the batch is still finished for the
    // row that got in.
    page.rows.resize(98);
    RunCdAdd(UploadPageKind::Order, cd, home.path(), page);
    EXPECT_EQ(page.rows.size(), 99u);
    EXPECT_EQ(page.limitStops, 1);
    EXPECT_EQ(page.finished, 1);
}

TEST(DiscTextTest, TheSecondDifferentDiscMakesItVarious)
{
    EXPECT_EQ(DiscText("", "Blue"), "Blue");
    EXPECT_EQ(DiscText("Blue", "Blue"), "Blue");
    EXPECT_EQ(DiscText("Blue", "Red"), "Various");

    TempDir home;
    RecordingPage page;
    ScriptedCd first(1, {true});
    RunCdAdd(UploadPageKind::Release, first, home.path(), page);
    EXPECT_EQ(page.edits.artist, "Disc Artist");
    EXPECT_EQ(page.edits.title, "Disc Title");
    // Only the artist differs from the first disc, which shows that each edit is compared by
    // itself: the artist turns to "Various" while the equal title stays.
    ScriptedCd second(1, {true}, ScriptedCd::Outcome::Succeeds, "Other Artist");
    RunCdAdd(UploadPageKind::Release, second, home.path(), page);
    EXPECT_EQ(page.edits.artist, "Various");
    EXPECT_EQ(page.edits.title, "Disc Title");
}

TEST(CdAddTest, ACancelledRipAddsNothingAndAFailureLogsThePagesOwnText)
{
    TempDir home;
    ScriptedCd cancelled(2, {true, true}, ScriptedCd::Outcome::Cancelled);
    RecordingPage page;
    RunCdAdd(UploadPageKind::Release, cancelled, home.path(), page);
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.finished, 0);
    EXPECT_EQ(page.edits.artist, "");
    // The running state must be taken back after a cancel too, although no batch is finished.
    EXPECT_EQ(page.ripRunning, (std::vector<bool>{true, false}));

    const struct {
        UploadPageKind kind;
        const char* line;
    } cases[] = {
        {UploadPageKind::Release,
         "ERROR PLENK Manager: DLGUploadParent: Adding Files From CD Threw and exception. @./DlgUpload.cpp"},
        {UploadPageKind::Order,
         "INFO PLENK Manager: DLGUploadParent: Exception was thrown. @./DlgUploadAdvertising.cpp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        ScriptedCd failing(2, {true, true}, ScriptedCd::Outcome::Throws);
        RecordingPage failed;
        // One row from before the failure, to show that the add neither removes it nor adds
        // another.
        failed.rows.resize(1);
        RunCdAdd(c.kind, failing, home.path(), failed);
        EXPECT_EQ(failed.rows.size(), 1u) << "rows added before stay";
        EXPECT_EQ(failed.ripRunning.back(), false);
        EXPECT_TRUE(log.contains(c.line)) << log.all();
    }
}
