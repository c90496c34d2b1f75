/*
 * Builds the list of a disc's audio tracks and keeps it in step with the selection record that a
 * rip works from. ReadDisc or SelectDrive sets the drive and checks for audio, then DiscStep
 * collects the audio rows and fills the list from a CDDB lookup or, failing that, from the TOC.
 * Both ways end in WriteRecordRow, which writes m_rows and m_selection at the same index. The
 * check boxes live in m_rows until OnAdd copies them into the record. m_client exists only after
 * the first ReadDisc, so that call has to come first.
 */
#include "tools/cd/UploadCdChoice.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"
#include "tools/cddb/CddbClient.h"

#include <cstdio>

namespace plenk {

namespace {

constexpr char kUnit[] = "DlgUploadCD";
constexpr char kNotAudio[] = "This is not an audio CD, please insert a valid audio CD!";
constexpr char kNothingChosen[] = "No tracks have been selected!";
constexpr int kButtonsOk = 0;
constexpr int kIconInfo = 2;

// Lines longer than 1023 characters are cut by snprintf. A std::string has to go in through
// c_str() to match %s.
void LogDebug(const char* format, auto... values)
{
    char line[1024];
    std::snprintf(line, sizeof line, format, values...);
    WriteLogDebug(line, PLENK_LOCATION(kUnit));
}

// One set flag among the first five of mediaFormats is enough.
bool ReadsCd(const CdDriveEntry& entry)
{
    for (int flag = 0; flag < 5; ++flag)
        if (entry.mediaFormats[std::size_t(flag)]) return true;
    return false;
}

}  // namespace

UploadCdChoice::UploadCdChoice(DriveMessages& messages, CdLookupView& view, UploadCdSetup setup)
    : m_messages(messages), m_view(view), m_setup(std::move(setup))
{
}

std::string UploadCdChoice::DeviceName() const
{
    const auto& table = m_client->DriveTable();
    return m_driveIndex >= 0 && m_driveIndex < int(table.size()) ? table[std::size_t(m_driveIndex)].deviceName
                                                                 : std::string();
}

bool UploadCdChoice::NotAudioCd()
{
    if (m_client->HasAudioTracks()) return false;
    m_messages.Show(kNotAudio, kButtonsOk, kIconInfo);
    return true;
}

bool UploadCdChoice::ReadDisc()
{
    // Cleared first, so that the texts of an earlier disc don't outlive it when no match is chosen
    // this time.
    SetLastCdDiscInfo({});
    if (!m_client) {
        m_client = std::make_unique<StarBurnClient>(m_messages, m_setup.clientFolders);
        if (m_client->StartLibraries()) {
            if (!m_client->ListDrives()) return false;
            const auto& table = m_client->DriveTable();
            for (std::size_t row = 0; row < table.size(); ++row) {
                if (!ReadsCd(table[row])) continue;
                const auto& d = table[row];
                m_driveEntries.push_back(d.vendor + " " + d.product + " " + d.revision + " (" + d.deviceName + ")");
                // Grows together with m_driveEntries, because skipped drives shift the numbering:
                // if table row 1 of three is skipped, entry 1 stands for row 2.
                m_entryDrive.push_back(int(row));
            }
        }
        m_driveIndex = m_entryDrive.empty() ? 0 : m_entryDrive.front();
        m_tocTrackCount = m_client->ReadDiscTracks(m_driveIndex);
    }
    if (NotAudioCd()) return false;
    DiscStep();
    return true;
}

void UploadCdChoice::SelectDrive(int entry)
{
    if (entry < 0 || entry >= int(m_entryDrive.size())) return;
    m_driveIndex = m_entryDrive[std::size_t(entry)];
    m_tocTrackCount = m_client->ReadDiscTracks(m_driveIndex);
    if (NotAudioCd()) return;
    DiscStep();
}

void UploadCdChoice::DiscStep()
{
    // The rows are the disc rows that hold audio, each at its disc position.
    m_audioRows.clear();
    const auto& discRows = m_client->DiscTrackRows();
    // A disc with a data track first and two audio tracks gives {1, 2}, so list row 0 stands for
    // disc row 1.
    for (std::size_t row = 0; row < discRows.size(); ++row)
        if (discRows[row].audio) m_audioRows.push_back(int(row));
    if (int(m_audioRows.size()) > kCdListedRowsMax) {
        WriteLogError("The disc holds " + std::to_string(m_audioRows.size()) + " audio tracks; listing the first 99",
                      PLENK_LOCATION(kUnit));
        // The cut keeps list rows below the 100 places of each array in CdTrackSelection.
        m_audioRows.resize(kCdListedRowsMax);
    }
    // The TOC fills the list whenever the lookup returns false, be it for an error, no match or a
    // declined choice.
    if (!(m_setup.useCdService && LookupCddb(m_driveIndex))) FillRowsFromToc();
}

// row indexes the list and the record, tocRow the client's disc rows. The row starts unchecked and
// unselected with a new GUID as its file name; callers check the rows afterwards, and OnAdd sets
// selected.
void UploadCdChoice::WriteRecordRow(int row, int tocRow, const std::string& title, const std::string& artist,
                                    const std::string& discTitle, const std::string& genre,
                                    const std::string& displayTitle)
{
    const DiscTrackRow& disc = m_client->DiscTrackRows()[std::size_t(tocRow)];
    char source[32];
    std::snprintf(source, sizeof source, "/Track%02d.cda", disc.discPosition);
    const auto i = std::size_t(row);
    if (m_rows.size() <= i) m_rows.resize(i + 1);
    m_rows[i] = {title, artist, disc.length, DeviceName() + source, false};
    CdTrackSelection& s = m_selection;
    s.trackCount = int(m_audioRows.size());
    s.driveIndex = m_driveIndex;
    s.displayTitle[i] = displayTitle;
    s.ripped[i] = 0;
    s.selected[i] = 0;
    s.sourcePath[i] = m_rows[i].sourcePath;
    s.targetFolder[i] = m_setup.homeFolder + "/data/tmp/upload/";
    s.fileId[i] = CreateGuidText();
    s.fileExtension[i] = ".wav";
    s.title[i] = title;
    s.artist[i] = artist;
    s.discTitle[i] = discTitle;
    for (auto& spare : s.spareTextsA) spare[i].clear();
    s.genre[i] = genre;
    s.length[i] = disc.length;
    s.spareNumber[i] = 0;
    s.trackNumber[i] = disc.discPosition;
    s.discPosition[i] = disc.discPosition;
}

// The record is emptied first, so nothing of an earlier disc or lookup remains. displayTitle stays
// empty here; the rip fills it in when the row's turn comes.
void UploadCdChoice::FillRowsFromToc()
{
    m_rows.clear();
    m_selection = {};
    for (std::size_t row = 0; row < m_audioRows.size(); ++row) {
        const DiscTrackRow& disc = m_client->DiscTrackRows()[std::size_t(m_audioRows[row])];
        WriteRecordRow(int(row), m_audioRows[row], disc.name, disc.second, "", "", "");
    }
    // Set here too, since WriteRecordRow doesn't run when there are no rows.
    m_selection.trackCount = int(m_audioRows.size());
    m_selection.driveIndex = m_driveIndex;
    CheckAllRows();
}

void UploadCdChoice::SetTrackRow(int row, const std::string& title, const std::string& artist,
                                 const std::string& discTitle, const std::string& genre)
{
    if (row < 0 || row >= int(m_audioRows.size())) return;
    WriteRecordRow(row, m_audioRows[std::size_t(row)], title, artist, discTitle, genre,
                   FormatTrackLabel(title, artist));
    CheckAllRows();
}

// Returns true only when the record was read and the list replaced. Each false comes before m_rows
// and m_selection are touched, and DiscStep then turns to FillRowsFromToc.
bool UploadCdChoice::LookupCddb(int drive)
{
    const auto& table = m_client->DriveTable();
    if (drive < 0 || drive >= int(table.size())) return false;
    m_view.ShowWait();
    const CddbDiscQuery query = CddbQueryFor(m_client->DiscToc());
    LogDebug("PLENK Manager: ComputeDiscID returned: %08x on drive: %s", query.discId,
             table[std::size_t(drive)].deviceName.c_str());
    LogDebug("PLENK Manager: FreeCDDB using service %s", m_setup.cdServiceName.c_str());
    CddbSite site;
    std::string error;
    std::vector<CddbMatch> matches;
    if (!CddbSiteFor(m_setup.cdServiceName, site, error)) {
        m_view.HideWait();
        WriteLogError("PLENK Manager: FreeCDDB " + error, PLENK_LOCATION(kUnit));
        return false;
    }
    CddbClient cddb(site);
    cddb.timeouts = m_setup.cddbTimeouts;
    bool answered = false;
    std::size_t matchesListed = 0;
    // RunQuery returns only after the query has ended, so the lambda may hold the locals by
    // reference and answered can be read right after it.
    m_view.RunQuery([&] { answered = cddb.Query(query, matches, error, &matchesListed); });
    m_view.HideWait();
    if (!answered) {
        WriteLogError("PLENK Manager: FreeCDDB Query failed: " + error, PLENK_LOCATION(kUnit));
        return false;
    }
    LogDebug("PLENK Manager: FreeCDDB Result Return Size: %d", int(matchesListed));
    if (matchesListed > matches.size())
        WriteLogError("PLENK Manager: FreeCDDB The service listed " + std::to_string(matchesListed) + " matches; the first " +
                          std::to_string(matches.size()) + " are offered",
                      PLENK_LOCATION(kUnit));
    if (matches.empty()) return false;

    // A single match is taken without asking.
    std::size_t chosen = 0;
    if (matches.size() > 1) {
        std::vector<CddbMatchRow> rows;
        for (const CddbMatch& offered : matches)  // at most kCddbMaxMatches
            rows.push_back({DiscIdText(offered.discId), offered.artist, offered.title, offered.category});
        const int k = m_view.ChooseMatch(rows);
        // ChooseMatch counts from 1: 2 picks matches[1], while 0 declines and leads back to the
        // TOC.
        if (k < 1 || k > int(rows.size())) return false;
        chosen = std::size_t(k - 1);
    }
    const CddbMatch& match = matches[chosen];
    // Set before the record is read, so these texts stay even if Read fails and the rows come from
    // the TOC.
    SetLastCdDiscInfo({match.artist, match.title});
    CddbRecord record;
    if (!cddb.Read(match, record, error)) {
        WriteLogError("PLENK Manager: FreeCDDB Read failed: " + error + " Reading DiscID: " + DiscIdText(match.discId) +
                          " Artist: " + match.artist + " Title: " + match.title + " Category: " + match.category,
                      PLENK_LOCATION(kUnit));
        return false;
    }
    if (record.trackTitles.size() > std::size_t(kCdListedRowsMax)) {
        WriteLogError("The CDDB record holds more than 99 track titles; listing the first 99", PLENK_LOCATION(kUnit));
        record.trackTitles.resize(kCdListedRowsMax);
    }
    // Titles go by disc position (CDDB counts data tracks too); rows without one stay unlisted.
    m_rows.clear();
    m_selection = {};
    m_selection.trackCount = int(m_audioRows.size());
    m_selection.driveIndex = m_driveIndex;
    int listed = 0;
    for (std::size_t row = 0; row < m_audioRows.size(); ++row) {
        const int position = m_client->DiscTrackRows()[std::size_t(m_audioRows[row])].discPosition;
        // With data at position 1 and audio at 2 and 3, row 0 takes trackTitles[1]. If the record
        // holds two titles, row 1 needs index 2 and the loop ends, leaving one row listed.
        if (position < 1 || position - 1 >= int(record.trackTitles.size())) break;
        SetTrackRow(int(row), record.trackTitles[std::size_t(position - 1)], record.discArtist, record.discTitle,
                    record.genre);
        ++listed;
    }
    m_rows.resize(std::size_t(listed));
    return true;
}

void UploadCdChoice::CheckAllRows()
{
    for (auto& row : m_rows) row.checked = true;
}

void UploadCdChoice::UncheckAllRows()
{
    for (auto& row : m_rows) row.checked = false;
}

void UploadCdChoice::SetChecked(int row, bool checked)
{
    if (row >= 0 && row < int(m_rows.size())) m_rows[std::size_t(row)].checked = checked;
}

bool UploadCdChoice::OnAdd()
{
    // The order matters: NotAudioCd uses m_client without a test of its own.
    if (!m_client || NotAudioCd()) return false;
    bool any = false;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // The rip takes up rows where this is exactly 1.
        m_selection.selected[i] = m_rows[i].checked ? 1 : 0;
        any = any || m_rows[i].checked;
    }
    if (!any) m_messages.Show(kNothingChosen, kButtonsOk, kIconInfo);
    return any;
}

std::string UploadCdChoice::PlayAddress(int row) const
{
    if (!m_client || row < 0 || row >= int(m_rows.size())) return {};
    // Uses the disc position: row 0 behind one data track gives an address ending in "/2".
    return "cdda://" + DeviceName() + "/" + std::to_string(m_selection.discPosition[std::size_t(row)]);
}

}  // namespace plenk
