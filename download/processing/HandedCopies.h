#pragma once
#include "core/webservices/DeliveryXmlOperations.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/HandedSteps.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The file calls of a delivery's processing, each noted in the delivery's
// record (HandedDeliveries.h) before it is made, and the notes read back.
namespace plenk {

// Whether `path`, read back from a record, names a file right in `folder`
// once ".." and links are resolved, and is a regular file or nothing at all:
// a record is a file in the home like any other, and the user may have moved
// things since it was written.
bool IsNotedPathIn(const std::string& folder, const std::string& path);

// Why `path` is not such a path, as the log says it after the path
// (" lies outside <folder>", " is a symbolic link, not the program's file"
// ...); empty when it is one.
std::string NotedPathFault(const std::string& folder, const std::string& path);
// The same for `folders`: empty when the path is a noted path right in one
// of them; a link or another kind of file right in one is told as such.
std::string NotedPathFaultInAny(const std::vector<std::string>& folders, const std::string& path);

// Whether `path` is a noted path right in one of `folders` (IsNotedPathIn).
bool IsNotedPathInAny(const std::vector<std::string>& folders, const std::string& path);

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
    // Writes `text` over the noted file `path` (whole or not at all); once
    // it is written every note of it names the new file. The bytes it is to
    // hold are noted apart before the write (kHandedXmlRewrite): a run killed
    // after the write settles them (SettleRewrite).
    bool Rewrite(const std::string& path, const std::string& text, std::string* error);
    // A rewrite an earlier run was killed in: when the file holds the bytes
    // it was to get, every note of it names it so; the note of it goes.
    void SettleRewrite();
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
    // The target of begun `step`, written whole (WriteNew), wherever it lies:
    // a regular file, not a link, that holds the very bytes noted for it.
    // A step's folder may have been set elsewhere since; what it wrote stays
    // its own. Empty when there is no such file; a write of it that a kill
    // cut short then leaves no temporary file beside it (in a folder no
    // sweep may look in any more).
    std::string WrittenWhole(const std::string& step);
    // The noted place of a placed delivery and, once its XML is written, the
    // XML: right in one of `folders`, and a file there only while it is the
    // one noted (nothing there passes: nothing of anyone else is taken).
    // The XML also outside them, while the file there (a regular file, not a
    // link) holds the bytes its write or rewrite noted: the XML folder may
    // have been set elsewhere since it was written, and that XML stays the delivery's.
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

}  // namespace plenk
