#pragma once
#include "upload/files/FileRecordColumns.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plenk {

struct AgentSettings;

// Which of the two upload pages: a release (72-column records) or an
// advertising order (38-column records).
enum class UploadPageKind { Release, Order };

// The ID label and edit above the list, by page and edition.
struct IdFieldState {
    std::string label;
    std::string placeholder;  // the edit's text until the user types one
    bool shown = false;
    bool enabled = true;
};

IdFieldState IdFieldFor(UploadPageKind kind, const AgentSettings& settings);

// True when the edit still holds its placeholder (compared without case).
bool IsIdPlaceholder(const std::string& text, const IdFieldState& field);

// What the total-size line shows after the list changed.
struct TotalSizeUpdate {
    std::string text;             // "0 MB" or "%.*f MB " with one decimal
    bool reachedMaximum = false;  // the add buttons are off and the notice shows
};

// The state of one upload page without any window: the file records, the
// current row, the add and row buttons, the organisations and the slid
// panel. The Qt page mirrors it; the add-files worker, the editors and the
// upload start read and write the records through it.
class UploadPageModel {
public:
    static constexpr int kMaxRows = 99;
    static constexpr int kMaxOrganizations = 100;
    static constexpr int kPanelShift = 125;  // pixels the controls move when the menu slides

    explicit UploadPageModel(UploadPageKind kind);

    UploadPageKind Kind() const { return m_kind; }
    int ColumnCount() const;

    // Records. A new row has every column empty.
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int AppendRow();
    const std::string& Text(int row, int column) const;
    void SetText(int row, int column, std::string text);
    const std::vector<std::string>& Row(int row) const { return m_rows.at(row); }

    // Deletes a row; returns the row that becomes current (the one above,
    // or row 0 when the first was removed), -1 when the list is empty.
    // Files on disk are never touched.
    int RemoveRow(int row);
    void RemoveAllRows();

    // A row whose last upload sent its commit and got no answer: the service
    // may already hold the file, so it is not uploaded again unasked.
    void SetPossiblyUploaded(int row, bool possibly) { m_possiblyUploaded.at(row) = possibly; }
    bool PossiblyUploaded(int row) const { return m_possiblyUploaded.at(row); }

    int CurrentRow() const { return m_currentRow; }
    void SetCurrentRow(int row) { m_currentRow = row; }

    // Add Files and Add from CD.
    bool AddEnabled() const { return m_addEnabled; }
    void SetAddEnabled(bool enabled) { m_addEnabled = enabled; }
    // Remove, Remove All, Open and Edit Info.
    bool RowButtonsEnabled() const { return RowCount() > 0; }
    // Order page: the next added row becomes current while the list was empty.
    bool SelectFirstRowPending() const { return m_selectFirstRowPending; }
    void EnableRowButtons() { m_selectFirstRowPending = RowCount() == 0; }

    // Sum of the listed files' sizes in bytes; a file that is gone counts 0
    // (with a log line).
    std::int64_t TotalBytes() const;
    // The total line; at or above a positive maximum the add buttons go off.
    TotalSizeUpdate UpdateTotalSize(std::int64_t maximumBytes);
    static std::string TotalSizeText(int rowCount, std::int64_t bytes);

    // Contact lists: name and ContactListID by position 0 to 99.
    void ClearOrganizations() { m_organizations.clear(); }
    bool AddOrganization(int index, const std::string& name, int contactListId);
    const std::vector<std::pair<std::string, int>>& Organizations() const { return m_organizations; }
    int ContactListIdAt(int index) const;

    // Panel slid left while the menu is shown. Returns the signed horizontal
    // shift to apply (-125 left, +125 back), 0 when already there.
    int SlidePanel(bool open);
    bool PanelOpen() const { return m_panelOpen; }

private:
    UploadPageKind m_kind;
    std::vector<std::vector<std::string>> m_rows;
    std::vector<bool> m_possiblyUploaded;  // by row
    int m_currentRow = 0;
    bool m_addEnabled = true;
    bool m_selectFirstRowPending = true;
    bool m_panelOpen = false;
    std::vector<std::pair<std::string, int>> m_organizations;
};

static_assert(int(kUploadPath) == int(kOrderPath), "both records keep the path in the same column");
static_assert(int(kUploadAssetGuid) == int(kOrderAssetGuid), "both records keep the asset GUID in the same column");
static_assert(int(kUploadDisplayName) == int(kOrderDisplayName), "both records show the name in the same column");

}  // namespace plenk
