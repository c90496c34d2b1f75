#pragma once
// "Add From CD" without its window: the drives, the disc's audio tracks (from
// the TOC or a CDDB lookup) with their check boxes, and the selection record
// the callers read when the window ends with 1.
#include "core/http/HttpComm.h"
#include "tools/cd/CdLookupView.h"
#include "tools/cd/CdTrackSelection.h"
#include "tools/optical/StarBurnClient.h"

#include <memory>

namespace plenk {

struct CdTrackListRow {
    std::string name;
    std::string artist;
    std::string length;
    std::string sourcePath;  // the hidden column
    bool checked = false;
};

struct UploadCdSetup {
    std::string homeFolder;
    bool useCdService = false;
    std::string cdServiceName;
    StarBurnClientFolders clientFolders;
    HttpComm::Timeouts cddbTimeouts{10000, 30000, 30000};  // connect 10 s, receive 30 s
};

class UploadCdChoice final {
public:
    UploadCdChoice(DriveMessages& messages, CdLookupView& view, UploadCdSetup setup);

    // The first call lists the drives and reads the TOC of the first; later
    // calls (Refresh) repeat the disc step. False: the window ends with 0.
    bool ReadDisc();
    // A drive-list entry was chosen.
    void SelectDrive(int entry);
    void CheckAllRows();
    void UncheckAllRows();
    void SetChecked(int row, bool checked);
    // True when at least one track is checked: the window ends with 1.
    bool OnAdd();

    const std::vector<std::string>& DriveEntries() const { return m_driveEntries; }
    const std::vector<CdTrackListRow>& Rows() const { return m_rows; }
    const CdTrackSelection& Selection() const { return m_selection; }
    // "cdda://<device>/<n>" of a listed row, empty for none.
    std::string PlayAddress(int row) const;

    // Exposed for the lookup: lists one looked-up row.
    void SetTrackRow(int row, const std::string& title, const std::string& artist, const std::string& discTitle,
                     const std::string& genre);
    bool LookupCddb(int drive);

private:
    void DiscStep();
    void FillRowsFromToc();
    void WriteRecordRow(int row, int tocRow, const std::string& title, const std::string& artist,
                        const std::string& discTitle, const std::string& genre, const std::string& displayTitle);
    std::string DeviceName() const;
    bool NotAudioCd();

    DriveMessages& m_messages;
    CdLookupView& m_view;
    UploadCdSetup m_setup;
    std::unique_ptr<StarBurnClient> m_client;
    std::vector<std::string> m_driveEntries;
    std::vector<int> m_entryDrive;  // drive row of each entry
    std::vector<int> m_audioRows;   // disc track rows that hold audio, in disc order
    int m_tocTrackCount = 0;
    int m_driveIndex = 0;
    std::vector<CdTrackListRow> m_rows;
    CdTrackSelection m_selection;
};

}  // namespace plenk
