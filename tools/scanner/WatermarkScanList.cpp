/*
 * Keeps the scanner page's rows and runs the scan over them. AddFiles filters the given paths,
 * copies what it accepts into the temporary folder and makes the rows; ScanRows has the detector
 * look for a mark, asks the service about one that was found and writes the answer into the row.
 * ScanRows works on its own copy of the rows, so a caller gets the results only through onRowDone.
 */
#include "tools/scanner/WatermarkScanList.h"

#include "core/log/Log.h"
#include "core/util/PathSafety.h"
#include "core/util/Utility.h"
#include "platform/fs/FileIo.h"
#include "tools/scanner/WatermarkLookup.h"

#include <algorithm>
#include <filesystem>

namespace plenk {
namespace {
constexpr const char* kUnit = "DlgWatermarkScanner";
namespace fs = std::filesystem;
}  // namespace

WatermarkScanList::WatermarkScanList(std::string tmpFolder) : m_tmpFolder(std::move(tmpFolder)) {}

// The match is exact and in capitals, the form AddFiles stores. Another spelling gives -1, and
// ScanRows then marks the row "False" without calling the engine.
int EngineKindOf(const std::string& format)
{
    if (format == "WAV") return 0;
    if (format == "MP3") return 2;
    return -1;
}

WatermarkScanList::AddResult WatermarkScanList::AddFiles(const std::vector<std::string>& paths,
                                                         const std::function<void(const std::string&)>& onFile,
                                                         std::stop_token stop)
{
    AddResult result;
    result.overLimit = paths.size() > static_cast<size_t>(kMaxFilesAtOnce);
    // The limit counts paths given, not rows made: of 101 paths the last is left out even if the
    // first 100 were folders.
    size_t take = std::min(paths.size(), static_cast<size_t>(kMaxFilesAtOnce));
    for (size_t i = 0; i < take; ++i) {
        const std::string& path = paths[i];
        if (stop.stop_requested()) {
            WriteLogInfo("PLENK Manager: CDlgWatermarkScanner: the page closed; " + path + " and later files not added",
                         PLENK_LOCATION(kUnit));
            break;
        }
        if (onFile) onFile(path);
        if (!platform::IsRegularFile(path)) continue;
        std::string extension = fs::path(path).extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        std::transform(extension.begin(), extension.end(), extension.begin(), ::toupper);
        if (extension != "MP3" && extension != "WAV") continue;

        std::string copy = m_tmpFolder + "/" + CreateGuidText() + "." + extension;
        if (!CopyFileWhole(path, copy)) {
            WriteLogError("PLENK Manager: CDlgWatermarkScanner: Failed to Copy The File", PLENK_LOCATION(kUnit));
            // Without a copy the row points at the user's own file, so Remove must check the
            // folder before it deletes.
            copy = path;
        }
        ScanRow row;
        row[kScanFileName] = fs::path(path).stem().string();
        row[kScanFormat] = extension;
        row[kScanPath] = copy;
        m_rows.push_back(row);
        ++result.added;
    }
    return result;
}

void WatermarkScanList::AddRipped(const std::string& title, const std::string& format, const std::string& path)
{
    ScanRow row;
    row[kScanFileName] = title;
    row[kScanFormat] = format;
    row[kScanPath] = path;
    m_rows.push_back(row);
}

int WatermarkScanList::Remove(int row)
{
    // An index out of range removes nothing and returns 0, or -1 with no rows. Otherwise removing
    // row 3 returns 2, and removing row 0 returns 0 while rows remain.
    if (row < 0 || row >= Count()) return Count() ? 0 : -1;
    const std::string path = m_rows[static_cast<size_t>(row)][kScanPath];
    std::error_code error;
    // The error_code forms do not throw, so the row goes even when its file cannot be deleted.
    if (!path.empty() && IsPathInside(m_tmpFolder, path) && fs::is_regular_file(path, error)) fs::remove(path, error);
    m_rows.erase(m_rows.begin() + row);
    if (m_rows.empty()) return -1;
    return row > 0 ? row - 1 : 0;
}

void ScanRows(std::vector<ScanRow> rows, WatermarkDetector& detector, const WatermarkLookupCall& lookup,
              const std::function<void(int, const ScanRow&)>& onRowStarting,
              const std::function<void(int, const ScanRow&)>& onRowDone, std::stop_token stop)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        ScanRow& row = rows[i];
        int index = static_cast<int>(i);
        if (stop.stop_requested()) {
            WriteLogInfo("PLENK Manager: CDlgWatermarkScanner: the page closed; " + row[kScanFileName] +
                             " and later files not scanned",
                         PLENK_LOCATION(kUnit));
            break;
        }
        if (onRowStarting) onRowStarting(index, row);
        // Caught per row, so an exception marks this file "False" and the next is still scanned.
        try {
            int kind = EngineKindOf(row[kScanFormat]);
            DetectResult found = kind < 0 ? DetectResult{} : detector.Detect(row[kScanPath], kind);
            std::string reply;
            // The service is asked only about a found mark. Engine error, no mark and refusal all
            // end as "False"; a reply that is not XML leaves the row "True" with empty details and
            // is only logged.
            if (found.outcome != DetectResult::Marked || !lookup(MarkForLookup(found.text), reply)) {
                MarkRowUnconfirmed(row);
            } else if (!FillRowFromMetadata(row, reply)) {
                WriteLogError("PLENK Manager: CDlgWatermarkScanner: The watermark reply is not XML",
                              PLENK_LOCATION(kUnit));
            }
        } catch (const std::exception& e) {
            WriteLogError(std::string("exception while scanning watermarks: ") + e.what(), PLENK_LOCATION(kUnit));
            MarkRowUnconfirmed(row);
        }
        if (onRowDone) onRowDone(index, row);
    }
    detector.Release();
}

}  // namespace plenk
