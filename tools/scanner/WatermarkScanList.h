#pragma once
#include "tools/scanner/ScanRow.h"
#include "tools/scanner/WatermarkDetector.h"

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace plenk {

// The scanner page's files: each WAV or MP3 added is copied into the
// program's temporary folder first, so a scan never touches the user's file.
class WatermarkScanList final {
public:
    static constexpr int kMaxFilesAtOnce = 100;

    // `tmpFolder`: <home>/data/tmp.
    explicit WatermarkScanList(std::string tmpFolder);

    struct AddResult {
        int added = 0;
        bool overLimit = false;  // more than kMaxFilesAtOnce were given: the rest were left out
    };
    // Regular files named .wav or .mp3 (any case) become rows; folders and
    // other files are left out. `onFile` is called with each path first. A
    // stop ends the adding before the next file.
    AddResult AddFiles(const std::vector<std::string>& paths,
                       const std::function<void(const std::string&)>& onFile = {}, std::stop_token stop = {});
    // A ripped CD track, already in the temporary folder.
    void AddRipped(const std::string& title, const std::string& format, const std::string& path);
    void Append(const ScanRow& row) { m_rows.push_back(row); }

    int Count() const { return static_cast<int>(m_rows.size()); }
    const ScanRow& Row(int row) const { return m_rows.at(static_cast<size_t>(row)); }
    const std::vector<ScanRow>& Rows() const { return m_rows; }
    void SetRow(int row, const ScanRow& values) { m_rows.at(static_cast<size_t>(row)) = values; }

    // Removes the row and deletes its file when that is one of the page's
    // copies in the temporary folder (never the user's own file). The row to
    // select next: the one before, row 0 after the first, -1 when none is left.
    int Remove(int row);

private:
    std::string m_tmpFolder;
    std::vector<ScanRow> m_rows;
};

// The engine's file kind for a row's format: 0 WAV, 2 MP3, -1 otherwise.
int EngineKindOf(const std::string& format);

// What the service says a mark stands for: true with the reply, or false
// (refused, expired token, no answer).
using WatermarkLookupCall = std::function<bool(const std::string& mark, std::string& reply)>;

// Scans the rows one after the other and hands each finished row to
// `onRowDone` (with its index); `onRowStarting` before each. A file the
// engine cannot scan reads "False" and the scan goes on. A stop ends the scan
// before the next row. The detector is released once at the end.
void ScanRows(std::vector<ScanRow> rows, WatermarkDetector& detector, const WatermarkLookupCall& lookup,
              const std::function<void(int, const ScanRow&)>& onRowStarting,
              const std::function<void(int, const ScanRow&)>& onRowDone, std::stop_token stop = {});

}  // namespace plenk
