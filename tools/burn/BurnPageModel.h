#pragma once
// The burn page without its window: the drive list and disc check (a worker,
// once per page life), the add worker that describes and copies the chosen
// files, the list edits, and the steps before and after a burn. Messages go
// through DriveMessages, the wait text and list changes through BurnPageView.
#include "tools/burn/BurnList.h"
#include "tools/optical/StarBurnClient.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

namespace plenk {

class BurnPageView {
public:
    virtual ~BurnPageView() = default;
    // Called from the workers too: the window shows them on its own thread.
    virtual void ShowWait(const std::string& text) = 0;
    virtual void HideWait() = 0;
    virtual void PageChanged() = 0;  // rows, drives or available time
};

// The blank check asked again while the user confirms another disc; ends on
// a blank disc, a cancel, or a drive error (a start that keeps failing
// becomes one), so it never asks for ever.
CheckBlankDiscResult CheckBlankDiscUntilSettled(StarBurnClient& client, int drive, std::int64_t& freeBytes,
                                                std::int64_t& freeSeconds);

// "ACME CDRW-1 1.0 (E:)": vendor, product, revision, device in parentheses.
std::string BurnDriveEntryText(const CdDriveEntry& drive);

// What a burn needs from the page.
struct BurnJob {
    std::vector<BurnTrackRow> tracks;  // file to burn, artist, title of each row
    int drive = -1;
    StarBurnClientFolders folders;
};

class BurnPageModel final {
public:
    static constexpr const char* kTooManyTracks =
        "An audio CD holds at most 99 tracks. The remaining files were not added.";

    BurnPageModel(DriveMessages& messages, BurnPageView& view);
    ~BurnPageModel();
    BurnPageModel(const BurnPageModel&) = delete;
    BurnPageModel& operator=(const BurnPageModel&) = delete;

    // <home>/data/tmp takes the copies; the library folder holds the audio library.
    void SetFolders(std::string homeFolder, std::string audioLibraryFolder);

    // Each showing: the first one lists the drives and checks the first
    // disc on a worker. False when a worker already runs.
    bool ResetPage();
    // Queues the files for the add worker. False (nothing queued) while a worker runs.
    bool AddFiles(const std::vector<std::string>& paths);
    // The drive list's choice: its disc is checked again. False while a worker runs.
    bool SelectDrive(int entry);
    bool RemoveRow(int row);
    void RemoveAll();
    void MoveRow(int dragRow, int dropRow);

    // The checks before a burn, with their messages: drives, the disc once
    // more, tracks. Nothing while a worker runs.
    std::optional<BurnJob> PrepareBurn();
    // After the progress window: 1 ejects the disc and empties the list.
    void BurnEnded(int result);

    bool WorkerRunning() const { return m_checkRunning || m_addRunning; }
    void WaitForWorkers();
    // The page goes: the add worker ends after the file it copies, and both
    // workers are joined. The view hears nothing more.
    void StopWorkers();

    struct State {
        std::vector<BurnRow> rows;
        std::vector<std::string> drives;
        int selectedEntry = -1;
        int availableSeconds = 0;
        std::string availableText = "00:00";
        BurnList::Buttons buttons;
    };
    State Snapshot() const;
    bool NoDrives() const;

private:
    void DriveCheckThread();
    void AddFilesThread(std::stop_token stop, const std::vector<std::string>& paths);
    std::optional<BurnRow> DescribeFile(const std::string& path);
    // The settled blank check of the entry's drive: false when cancelled or failed.
    bool CheckDisc(int entry);
    void JoinFinished();

    DriveMessages& m_messages;
    BurnPageView& m_view;
    std::string m_homeFolder;
    std::string m_libraryFolder;
    std::unique_ptr<StarBurnClient> m_client;
    std::thread m_driveCheck;
    std::jthread m_adder;
    std::atomic<bool> m_checkRunning{false};
    std::atomic<bool> m_addRunning{false};

    mutable std::mutex m_mutex;  // the workers and the window share what follows
    BurnList m_list;
    std::vector<std::string> m_driveTexts;
    std::vector<int> m_driveRows;  // the client's drive row of each entry
    int m_selectedEntry = -1;
    int m_selectedDrive = -1;
    bool m_noDrives = false;
};

}  // namespace plenk
