#pragma once
#include "core/media/CdRipSource.h"
#include "upload/files/UploadPageModel.h"

#include <optional>
#include <string>
#include <vector>

namespace plenk {

// Without a CD drive layer: there is no disc to choose from.
class NoCdDrive final : public CdRipSource {
public:
    std::optional<CdChoice> ChooseTracks() override;
    std::optional<std::vector<RippedTrack>> Rip(const CdChoice&, const std::vector<std::string>&) override
    {
        return std::nullopt;
    }
};

// The record of a ripped track for each page; `guid` names the ripped file.
std::vector<std::string> ReleaseCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid);
std::vector<std::string> OrderCdRecord(const CdTrack& track, const RippedTrack& ripped, const std::string& guid);

// A release edit's text after a rip: the disc's text while the edit is empty
// or already holds it, "Various" once two discs differ.
std::string DiscText(const std::string& current, const std::string& discText);

// The two hidden release edits that take the disc's texts (shown, disabled,
// on the order page).
struct DiscEditTexts {
    std::string artist;
    std::string title;
};

// What "Add From CD" needs of its upload page.
class CdAddPage {
public:
    virtual ~CdAddPage() = default;
    virtual int RowCount() const = 0;
    virtual DiscEditTexts DiscEdits() const = 0;
    virtual void SetDiscEdits(const DiscEditTexts& texts) = 0;
    // Appends one row with its full column texts and updates the total.
    virtual void AddCdRow(std::vector<std::string> texts) = 0;
    // The list is full: the add buttons go off and the maximum notice shows.
    virtual void StopAtRowLimit() = 0;
    // True while the rip runs, so the main window can bring it to the front.
    virtual void SetRipRunning(bool running) = 0;
    // The current row, the row buttons and the import pop-up after the add.
    virtual void FinishAddBatch() = 0;
};

// "Add From CD" of the release and the order page: the track choice, the rip
// into <home>/data/tmp/upload/<GUID>.wav, the disc texts into the edits, one
// row per ripped track (the page's record form) up to the 99-row limit. A
// cancelled choice or rip adds nothing; after an exception the rows added
// before stay. Each page logs under its own source unit, and the failure
// with its own text.
void RunCdAdd(UploadPageKind kind, CdRipSource& source, const std::string& homeFolder, CdAddPage& page);

}  // namespace plenk
