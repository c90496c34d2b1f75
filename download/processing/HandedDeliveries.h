#pragma once
#include "core/settings/AgentSettings.h"
#include "core/webservices/DeliveryXmlOperations.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "download/delivery/DownloadItem.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plenk {

// The deliveries handed to processing whose outcome is not known yet, one
// small file each in <home>/data/processing/; each change is a new version
// of it, written whole or not at all (platform/fs/VersionedFile.h).
// The service hears "completed" as soon as a transfer ends, so a run killed
// during processing would otherwise lose the delivery for good: the next
// start processes each recorded one again, or reports it failed so that the
// service offers it again.

// The last step of a recorded delivery that is finished for good. Until it
// is placed, a delivery is processed again from its temporary file (or
// reported failed); once placed, it only gets the steps that follow.
enum HandedStep {
    kHandedTransferred = 0,  // a record without a step means this
    kHandedPlaced = 1,       // the file is in its place: `placed` names it
    kHandedImported = 2,     // added to the media library: `placed` names the file that stays
    kHandedDescribed = 3,    // its delivery XML is written: `xml` names it
};

// The step of HandedCopies that names the free name a delivery's file is
// being moved to: a run killed after that move left the file placed.
inline const std::string kHandedPlacing = "place";
// The steps of a placed delivery that more than one place names.
inline const std::string kHandedSdHd = "sdhd";                  // its video's copy into the SD/HD folder
inline const std::string kHandedSdHdXml = "sdhd-xml";           // its delivery XML moved beside that copy
inline const std::string kHandedCaption = "caption";            // its video's caption beside the video
inline const std::string kHandedPostProcess = "post-process";   // the post-processing has run
inline const std::string kHandedRuleProgram = "rule1-program";  // the program of rule 1 has run
// Copy or move rule `n`'s copy.
inline std::string HandedRuleStep(int n) { return "rule" + std::to_string(n); }

// The step of HandedCopies that names the delivery XML's file before it is written.
inline const std::string kHandedXml = "delivery-xml";

// The changes an audio delivery's file goes through before its placement, in
// their order, as steps of HandedCopies. Each writes a new file in data/tmp,
// on disk before its step is noted done; only then does the file before it
// go. So the file as it arrived stays until a note names what replaced it,
// and a resumed run goes on from the last change noted (its digest was
// checked before the first change began).
inline const std::string kHandedChanges[] = {"mark", "cart", "tags"};

// Records `item` (read from `item.delivery_reply`, transferred to its
// temporary file), which owes its Completed from now on; called before the
// service hears that the transfer ended.
void RecordHandedDelivery(const std::string& homeFolder, const DownloadItem& item);

// Notes in the record of `item` (written whole or not at all) that `step`
// is finished, once its file work is on disk; the item's own fields follow.
// Nothing for a delivery without a record.
void RecordHandedStep(const std::string& homeFolder, DownloadItem& item, HandedStep step, const std::string& placed,
                      const std::string& xml = {});

// Notes in the record of `item` that its run ends waiting for the next
// log-in: the next take of the record does not count that run as one that
// came to no end.
void RecordHandedWait(const std::string& homeFolder, const DownloadItem& item);

// Whether `path`, read back from a record, names a file right in `folder`
// once ".." and links are resolved, and is a regular file or nothing at all:
// a record is a file in the home like any other, and the user may have moved
// things since it was written.
bool IsNotedPathIn(const std::string& folder, const std::string& path);

// Every path a delivery's record notes, handed to its step only here: the
// copies and moves a placed delivery goes through (SD/HD folder, caption,
// rules ...), each noted by a step name (the target chosen before the file
// work, then the path it left once it is finished, with what identifies
// that file), and the place and delivery XML of the placement. A resumed run
// skips what is done and copies again only onto the target it chose, so no
// step leaves a second copy under a new name. Without a record (or a home)
// the notes live in the item only.
// A note is used only where its step would write (right in its folder, after
// ".." and links, a regular file or nothing), and a file there only while it
// is still the file noted; a note without what identifies its file (written
// by an older version) never lets a step replace or remove a file. A note
// that fails is set aside, the log says why, and the step starts afresh.
class HandedCopies {
public:
    HandedCopies(std::string homeFolder, DownloadItem& item) : m_home(std::move(homeFolder)), m_item(item) {}
    // Whether `step` is finished; one that left a file only while that file
    // lies right in `folder` and is still the one it left (without a folder, no file counts).
    bool Done(const std::string& step, const std::string& folder = {});
    // The file finished `step` left, checked as Done checks it; empty when
    // it is not done or left none.
    std::string DoneFile(const std::string& step, const std::string& folder);
    // The file of finished `step` as DoneFile checks it, but left noted:
    // what a change left behind once a later one took over, to remove.
    std::string LeftBehind(const std::string& step, const std::string& folder);
    // The target an earlier run chose for `step` in the folder of `fresh`,
    // else `fresh`, noted before any file work. A file found on that target
    // is the step's own only when it is the file `source` noted coming there
    // (a move), or holds the same bytes as `source` (a copy); `source` is the
    // file the step brings, when it has one.
    // `bytes`, when given, are what the step is to leave on the target: a
    // file found there holding them is the step's own, whatever made it.
    std::string Choose(const std::string& step, const std::string& fresh, const std::string& source = {},
                       const NotedBytes& bytes = {});
    // Writes `text` as the new file of `step` onto the target Choose gives
    // for `fresh`, noted with its bytes before it takes that name; the
    // target, or empty (`error` says why).
    std::string WriteNew(const std::string& step, const std::string& fresh, const std::string& text,
                         std::string* error);
    // Writes `text` over the noted file `path` (whole or not at all), every
    // note of it noting the new bytes first: a run killed after the write
    // still knows the file for its own. Rewritten then notes the new file.
    bool Rewrite(const std::string& path, const std::string& text, std::string* error);
    // The file calls of a step, each made only once Choose (or WriteNew) has
    // noted `target` as the target of begun `step`: a run killed after the
    // call then finds the note and settles the step by what stands there.
    // Without that note the call is not made (logged, errno EPERM).
    // Copies `source` onto `target` whole (CopyFileWhole).
    bool Copy(const std::string& step, const std::string& source, const std::string& target);
    // Removes `source`, which begun `step` has copied onto `target` (a move's end).
    bool RemoveMoved(const std::string& step, const std::string& source, const std::string& target);
    // Moves `source` onto `target`, chosen for begun `step`, as PlaceDurably
    // does. Onto another file system the move is a copy, a new file that only
    // its bytes tell as the step's own once the source has gone: they are
    // noted before it is made.
    bool Move(const std::string& step, const std::string& source, const std::string& target);
    // Rewrite of the delivery XML at `path`, as its changes take it.
    DeliveryXmlWriter Rewriter(const std::string& path)
    {
        return [this, path](const std::string& text, std::string* error) { return Rewrite(path, text, error); };
    }
    // What identifies `text`, or the file at `path` (nothing when there is none), as a call's target holds it.
    static NotedBytes BytesOf(std::string_view text);
    static NotedBytes BytesAt(const std::string& path);
    // The target of begun `step` when the file noted coming there arrived
    // (a move killed before its end was noted), right in `folder`; else empty.
    std::string Arrived(const std::string& step, const std::string& folder);
    // The noted place of a placed delivery and, once its XML is written, the
    // XML: right in one of `folders`, and a file there only while it is the
    // one noted (nothing there passes: nothing of anyone else is taken).
    struct NotedPlace {
        std::string path;    // empty: not taken
        std::string why;     // why not, for the log
        bool older = false;  // right in its folder, but noted without its file's identity
    };
    NotedPlace Placed(const std::vector<std::string>& folders) const;
    NotedPlace Xml(const std::vector<std::string>& folders) const;
    // `step` has begun with `note` (what the step needs again: no path of a file).
    void Begin(const std::string& step, const std::string& note);
    // `step` is finished and left `path` (empty: nothing), noted with what identifies it.
    void Finish(const std::string& step, const std::string& path);
    // The file at `path` was rewritten (a new file under its name): every note of it now identifies that file.
    void Rewritten(const std::string& path);
    // What the start of rule 1's program noted (kHandedRuleProgram; no file).
    std::string ProgramNote() const;
    // The last of kHandedChanges noted done with a file, or empty.
    std::string LastChange() const;
    // Forgets the notes of `step`, which starts afresh.
    void Drop(const std::string& step);

private:
    bool Intended(const std::string& step, const std::string& target);
    // Changes every note of `path`, in the item and its record.
    void RenoteEvery(const std::string& path, const std::function<void(HandedNotes::Note&)>& change);
    std::string Verified(const std::string& step, const std::string& folder, bool setAside);
    void Keep(const std::string& step, const HandedNotes::Note& note);
    void SetAside(const std::string& step, const std::string& why);

    std::string m_home;
    DownloadItem& m_item;
};

// Drops the record of `item`; called at the outcome of its processing. A
// record that still owes a report stays, for that report alone.
void ForgetHandedDelivery(const std::string& homeFolder, const DownloadItem& item);

// An outcome report a recorded delivery owes the service: its Completed
// from the moment it is recorded, and a Failed of its processing. Each is
// noted owed before it is sent and sent once the service took it, so a run
// that ends in between leaves it owed to whoever sends next
// (HandedReports.h): it is never lost.
struct HandedReport {
    OutcomeReport report;
    bool sent = false;
};

// Notes in the record of `report`'s delivery that it owes `report`, unless
// it was noted already (owed or sent); false when the delivery has no record.
bool RecordReportOwed(const std::string& homeFolder, const OutcomeReport& report);

// Notes that the service took `report`; the record goes when it owes nothing
// more and its processing ended.
void RecordReportSent(const std::string& homeFolder, const OutcomeReport& report);

// Whether the delivery `mediaValueId` has a record (one that owes a report,
// is not finished, or cannot be read): while it stands the delivery is never
// downloaded again, however often the service offers it.
bool HandedRecordStands(const std::string& homeFolder, int mediaValueId);

// The reports the record of `mediaValueId` (0: every record) still owes, in the order owed.
std::vector<OutcomeReport> OwedHandedReports(const std::string& homeFolder, int mediaValueId = 0);

// The files the recorded deliveries need in data/tmp (the temporary file
// under each name processing gives it), and those that a record that cannot
// be read still names, which the temporary-folder clean-up keeps.
std::vector<std::string> HandedDeliveryFiles(const std::string& homeFolder);

// The recorded deliveries as downloaded items (state 2) on their temporary
// files, read again from their replies. One whose reply cannot be read, whose
// file is gone, or whose processing was already interrupted twice carries a
// `path_error`: processing then reports it failed. One that was placed
// carries its step and paths instead and is never reported failed; when its
// remaining steps were interrupted twice it is left where it is (logged,
// record dropped). A record that cannot be read is set aside
// (DamagedHandedRecords.h): the item standing in for it carries a
// `path_error` and names no file. Each other record stays until
// ForgetHandedDelivery; one whose processing ended is not taken, only its
// reports are left to send. First, whatever this run then does, the
// temporary files that killed writes of the files each record notes left
// beside them go (only those, of writers that are gone).
std::vector<std::unique_ptr<DownloadItem>> TakeHandedDeliveries(const AgentSettings& settings);

}  // namespace plenk
