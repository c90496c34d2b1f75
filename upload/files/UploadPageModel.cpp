/*
 * Keeps one upload page's records in memory and works out the add state, current row, size total
 * and panel shift the page has to show. Rows and their possibly-uploaded flags sit in two vectors
 * matched by index, so code that adds or removes a row changes both. Removing rows can turn adding
 * back on, while UpdateTotalSize here only turns it off, so the total has to be worked out again
 * after a removal.
 */
#include "upload/files/UploadPageModel.h"

#include "core/log/Log.h"
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"

#include <cstdio>
#include <strings.h>
#include <sys/stat.h>

namespace plenk {

namespace {

constexpr const char* kUnit = "UploadPageModel";
const std::string kLeaveBlank = "Leave blank if not a release";

}  // namespace

IdFieldState IdFieldFor(UploadPageKind kind, const AgentSettings& settings)
{
    // The order page has one form for every edition and never shows the edit.
    if (kind == UploadPageKind::Order) return {"Order Name:", kLeaveBlank, false, true};
    // HOLVEN and ZEPH uploads need the ID, so those editions see the edit.
    if (settings.is_zeph) return {"Submission ID:", kLeaveBlank, true, true};
    // The editions are tested in order: settings with both is_zeph and is_holven set get the
    // Submission ID form.
    if (settings.is_holven) return {"Nominee ID:", "Please provide a Nominee ID", true, true};
    if (settings.is_music) return {"Release Title:", kLeaveBlank, false, false};
    return {"Release Title:", kLeaveBlank, false, true};
}

bool IsIdPlaceholder(const std::string& text, const IdFieldState& field)
{
    // The whole text has to match, so an emptied edit does not count as the placeholder.
    return strcasecmp(text.c_str(), field.placeholder.c_str()) == 0;
}

UploadPageModel::UploadPageModel(UploadPageKind kind) : m_kind(kind) {}

int UploadPageModel::ColumnCount() const
{
    return m_kind == UploadPageKind::Release ? kUploadListColumnCount : kOrderListColumnCount;
}

int UploadPageModel::AppendRow()
{
    // Makes ColumnCount() empty strings, so every column of the page's record can be read at once.
    m_rows.emplace_back(ColumnCount());
    m_possiblyUploaded.push_back(false);
    return RowCount() - 1;
}

// A row or column out of range, negative ones included, throws std::out_of_range. The reference
// points into the stored cell and ends with its row.
const std::string& UploadPageModel::Text(int row, int column) const { return m_rows.at(row).at(column); }

void UploadPageModel::SetText(int row, int column, std::string text) { m_rows.at(row).at(column) = std::move(text); }

int UploadPageModel::RemoveRow(int row)
{
    if (row < 0 || row >= RowCount()) return m_rows.empty() ? -1 : m_currentRow;
    m_rows.erase(m_rows.begin() + row);
    m_possiblyUploaded.erase(m_possiblyUploaded.begin() + row);
    // The row count alone decides here, not the size limit, which UpdateTotalSize applies
    // afterwards.
    if (RowCount() < kMaxRows) m_addEnabled = true;
    // Removing row 3 makes row 2 current; removing row 0 leaves 0, even when the list is now empty
    // and -1 is returned.
    m_currentRow = row > 0 ? row - 1 : 0;
    return m_rows.empty() ? -1 : m_currentRow;
}

void UploadPageModel::RemoveAllRows()
{
    m_rows.clear();
    m_possiblyUploaded.clear();
    m_currentRow = 0;
    m_addEnabled = true;
}

std::int64_t UploadPageModel::TotalBytes() const
{
    std::int64_t total = 0;
    for (const auto& row : m_rows) {
        // One column index serves both page kinds, as the header's static_assert guarantees.
        const std::string& path = row[kUploadPath];
        if (path.empty()) continue;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            WriteLogInfo("UploadPageModel: listed file not found, counted as 0 bytes: " + path, PLENK_LOCATION(kUnit));
            continue;
        }
        total += GetFileSize64(path);
    }
    return total;
}

std::string UploadPageModel::TotalSizeText(int rowCount, std::int64_t bytes)
{
    if (rowCount == 0) return "0 MB";
    // Bytes are summed as 64-bit integers and turned into megabytes once, here.
    char text[64];
    // 1572864 bytes give "1.5 MB " with its trailing space; listed rows that sum to 0 bytes give
    // "0.0 MB ", not "0 MB".
    std::snprintf(text, sizeof text, "%.*f MB ", 1, static_cast<double>(bytes) / 1024.0 / 1024.0);
    return text;
}

TotalSizeUpdate UploadPageModel::UpdateTotalSize(std::int64_t maximumBytes)
{
    const std::int64_t total = TotalBytes();
    TotalSizeUpdate update{TotalSizeText(RowCount(), total), false};
    // A maximum of 0 or less means no limit, and a total equal to the maximum already counts as
    // reached.
    if (maximumBytes > 0 && total >= maximumBytes) {
        m_addEnabled = false;
        update.reachedMaximum = true;
    }
    return update;
}

bool UploadPageModel::AddOrganization(int index, const std::string& name, int contactListId)
{
    if (index < 0 || index >= kMaxOrganizations) {
        WriteLogInfo("UploadPageModel: organization " + std::to_string(index) + " ignored, at most 100 are kept",
                     PLENK_LOCATION(kUnit));
        return false;
    }
    // Positions may arrive in any order: index 5 in an empty list makes six entries, with 0 to 4
    // holding an empty name and ID 0 until they are set.
    if (index >= static_cast<int>(m_organizations.size())) m_organizations.resize(index + 1);
    m_organizations[index] = {name, contactListId};
    return true;
}

int UploadPageModel::ContactListIdAt(int index) const
{
    // Returns 0 for an unknown position, the same value an unfilled gap holds.
    if (index < 0 || index >= static_cast<int>(m_organizations.size())) return 0;
    return m_organizations[index].second;
}

int UploadPageModel::SlidePanel(bool open)
{
    // Without this check a repeated open would shift the controls another 125 pixels.
    if (open == m_panelOpen) return 0;
    m_panelOpen = open;
    return open ? -kPanelShift : kPanelShift;
}

}  // namespace plenk
