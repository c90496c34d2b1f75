#include "download/processing/HandedCopies.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/Utility.h"
#include "core/util/WriterLeftovers.h"
#include "download/processing/HandedRecordFormat.h"
#include "download/processing/ProcessingSteps.h"
#include "platform/crypto/Md5.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

using Note = HandedRecordNotes::Note;

constexpr const char* kUnit = "HandedCopies";

// Whether `path` holds the bytes a call noted it was to leave there.
bool HoldsNotedBytes(const std::string& path, const NotedBytes& noted)
{
    std::string md5;
    return noted.size >= 0 && NotedIdentityAt(path).size == noted.size && platform::Md5HexOfFile(path, md5) &&
           md5 == noted.md5;
}

// Whether a note's identity can prove a file: one without its modification
// time (an older version's record) cannot.
bool ProvesAFile(const NotedIdentity& identity) { return identity.size >= 0 && identity.modified >= 0; }

// Whether `path` holds what a note noted: the bytes it noted, when it noted
// them (a delivery XML, a rewrite, a copy across file systems), else the
// very file it identified, not written since (the same inode, size and
// modification time). A file edited in place, whatever its size, is not.
bool IsNotedFile(const std::string& path, const Note& noted)
{
    if (noted.bytes.size >= 0) return HoldsNotedBytes(path, noted.bytes);
    if (!ProvesAFile(noted.identity)) return false;
    const NotedIdentity now = NotedIdentityAt(path);
    return now.size == noted.identity.size && now.inode == noted.identity.inode &&
           now.modified == noted.identity.modified;
}

// Whether a note proves nothing about its file: an older record's.
bool NotedWithoutIdentity(const Note& noted) { return !ProvesAFile(noted.identity) && noted.bytes.size < 0; }

// Why the file at a noted path is not taken, for the log.
std::string NotTheFileNoted(const Note& noted)
{
    return NotedWithoutIdentity(noted) ? " was noted without what identifies it (an older record)"
                                       : " is not the file noted";
}

}  // namespace

std::string NotedPathFault(const std::string& folder, const std::string& path)
{
    namespace fs = std::filesystem;
    const std::string outside = " lies outside " + folder;
    if (folder.empty() || path.empty() || path.front() != '/') return outside;
    const fs::path noted(path);
    const fs::path name = noted.filename();
    if (name.empty() || name == "." || name == "..") return outside;
    // The folder it names must be there as written, so that ".." and links resolve as they will at the write.
    std::error_code ec;
    const fs::path parent = fs::canonical(noted.parent_path(), ec);
    if (ec == std::errc::no_such_file_or_directory)
        return " lies in " + noted.parent_path().string() + ", a folder that is missing";
    if (ec || !fs::is_directory(parent, ec)) return outside;
    fs::path base = fs::weakly_canonical(fs::absolute(folder), ec);
    if (ec) return outside;
    if (!base.has_filename()) base = base.parent_path();  // a trailing "/"
    if (parent != base) return outside;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : " cannot be looked at: " + std::string(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return " is a symbolic link, not the program's file";
    return S_ISREG(st.st_mode) ? std::string() : " is no regular file, not the program's file";
}

bool IsNotedPathIn(const std::string& folder, const std::string& path) { return NotedPathFault(folder, path).empty(); }

std::string NotedPathFaultInAny(const std::vector<std::string>& folders, const std::string& path)
{
    std::string fault = " lies outside " + (folders.empty() ? std::string() : folders.front());
    for (const std::string& folder : folders) {
        const std::string why = NotedPathFault(folder, path);
        if (why.empty()) return why;
        // In its folder, but not a file of the program's: that is the reason, not the folder.
        if (!why.starts_with(" lies outside ")) fault = why;
    }
    return fault;
}

std::string HandedCopies::Verified(const std::string& step, const std::string& folder, bool setAside)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found == m_item.handed_notes.m_steps.end() || !found->second.done || found->second.path.empty()) return {};
    const Note note = found->second;
    std::string why;
    if (const std::string fault = NotedPathFault(folder, note.path); !fault.empty())
        why = "its file " + note.path + fault;
    else if (!RegularFileAt(note.path))
        why = "its file " + note.path + " is not there";
    else if (!IsNotedFile(note.path, note))
        why = "its file " + note.path + NotTheFileNoted(note);
    else
        return note.path;
    if (setAside) SetAside(step, why);
    return {};
}

bool HandedCopies::Done(const std::string& step, const std::string& folder)
{
    // Finished with no file of its own, or with its file as it left it.
    return m_item.handed_notes.Finished(step) &&
           (m_item.handed_notes.m_steps[step].path.empty() || !Verified(step, folder, true).empty());
}

std::string HandedCopies::DoneFile(const std::string& step, const std::string& folder)
{
    return Verified(step, folder, true);
}

std::string HandedCopies::LeftBehind(const std::string& step, const std::string& folder)
{
    return Verified(step, folder, false);
}

std::string HandedCopies::Choose(const std::string& step, const std::string& fresh, const std::string& source,
                                 const NotedBytes& bytes)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found != m_item.handed_notes.m_steps.end()) {
        const Note note = found->second;
        const std::string folder = FolderOfPath(fresh);
        if (note.path == fresh) return fresh;  // the name the step takes now anyway
        if (const std::string fault = NotedPathFault(folder, note.path); !fault.empty())
            SetAside(step, "its target " + note.path + fault);
        else if (!RegularFileAt(note.path) || IsNotedFile(note.path, note) ||
                 (!source.empty() && platform::SameBytes(source, note.path)))
            return note.path;
        else
            SetAside(step, "its target " + note.path + " holds a file that is not the step's own");
    }
    Keep(step, {fresh, false, source.empty() ? NotedIdentity{} : NotedIdentityAt(source), bytes});
    return fresh;
}

NotedBytes HandedCopies::BytesOf(std::string_view text)
{
    return {static_cast<std::int64_t>(text.size()), platform::Md5Hex(text)};
}

NotedBytes HandedCopies::BytesAt(const std::string& path)
{
    NotedBytes bytes{NotedIdentityAt(path).size, {}};
    if (bytes.size < 0 || !platform::Md5HexOfFile(path, bytes.md5)) return {};
    return bytes;
}

namespace {

bool WriteWhole(const std::string& path, const std::string& text, std::string* error)
{
    // A write of it that a kill cut short left its temporary file beside it.
    platform::RemoveStaleTempFiles(path, LogTempRemovals("CDLGDOWNLOAD: ", kUnit));
    return platform::WriteFileAtomically(path, text, error);
}

}  // namespace

std::string HandedCopies::WriteNew(const std::string& step, const std::string& fresh, const std::string& text,
                                   std::string* error)
{
    const std::string target = Choose(step, fresh, {}, BytesOf(text));
    return WriteWhole(target, text, error) ? target : std::string();
}

bool HandedCopies::Intended(const std::string& step, const std::string& target)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found != m_item.handed_notes.m_steps.end() && !found->second.done && found->second.path == target) return true;
    WriteLogError("CDLGDOWNLOAD: The step \"" + step + "\" of the delivery " + std::to_string(m_item.MediaValueID) +
                      " did not note " + target + " as its target: nothing is written there",
                  PLENK_LOCATION(kUnit));
    errno = EPERM;
    return false;
}

bool HandedCopies::Copy(const std::string& step, const std::string& source, const std::string& target)
{
    return Intended(step, target) && CopyFileWhole(source, target);
}

bool HandedCopies::RemoveMoved(const std::string& step, const std::string& source, const std::string& target)
{
    return Intended(step, target) && unlink(source.c_str()) == 0;
}

bool HandedCopies::Move(const std::string& step, const std::string& source, const std::string& target)
{
    if (!Intended(step, target)) return false;
    return PlaceDurably(source, target, [&] {
        auto found = m_item.handed_notes.m_steps.find(step);
        if (found == m_item.handed_notes.m_steps.end() || found->second.done) return;
        Note note = found->second;
        note.bytes = BytesAt(source);
        Keep(step, note);
    });
}

bool HandedCopies::Rewrite(const std::string& path, const std::string& text, std::string* error)
{
    Keep(kHandedXmlRewrite, {path, false, {}, BytesOf(text)});
    const bool written = WriteWhole(path, text, error);
    const int cause = errno;
    SettleRewrite();
    errno = cause;
    return written;
}

void HandedCopies::SettleRewrite()
{
    auto found = m_item.handed_notes.m_steps.find(kHandedXmlRewrite);
    if (found == m_item.handed_notes.m_steps.end()) return;
    const Note pending = found->second;
    if (!pending.path.empty() && HoldsNotedBytes(pending.path, pending.bytes)) {
        const NotedIdentity now = NotedIdentityAt(pending.path);
        RenoteEvery(pending.path, [&](Note& note) {
            note.bytes = pending.bytes;
            note.identity = now;
        });
    }
    Drop(kHandedXmlRewrite);
}

std::string HandedCopies::Arrived(const std::string& step, const std::string& folder)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found == m_item.handed_notes.m_steps.end() || found->second.done) return {};
    const Note note = found->second;
    if (const std::string fault = NotedPathFault(folder, note.path); !fault.empty())
        SetAside(step, "its target " + note.path + fault);
    else if (!RegularFileAt(note.path))
        return {};
    else if (!IsNotedFile(note.path, note))
        SetAside(step, "its target " + note.path + NotTheFileNoted(note));
    else
        return note.path;
    return {};
}

std::string HandedCopies::WrittenWhole(const std::string& step)
{
    auto found = m_item.handed_notes.m_steps.find(step);
    if (found == m_item.handed_notes.m_steps.end() || found->second.done) return {};
    const Note note = found->second;
    if (note.path.empty() || note.path.front() != '/') return {};
    if (HoldsNotedBytes(note.path, note.bytes)) return note.path;
    // Only the writes' own form of temporary file, of a writer that is gone.
    platform::RemoveStaleTempFiles(note.path, LogTempRemovals("CDLGDOWNLOAD: ", kUnit));
    return {};
}

bool IsNotedPathInAny(const std::vector<std::string>& folders, const std::string& path)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return IsNotedPathIn(folder, path); });
}

namespace {

HandedCopies::NotedPlace Checked(const Note& note, const std::vector<std::string>& folders)
{
    if (const std::string fault = NotedPathFaultInAny(folders, note.path); !fault.empty())
        return {{}, note.path + fault, false};
    // Gone: nothing of anyone else is taken for it.
    if (!RegularFileAt(note.path) || IsNotedFile(note.path, note)) return {note.path, {}, false};
    return {{}, note.path + NotTheFileNoted(note), NotedWithoutIdentity(note)};
}

}  // namespace

HandedCopies::NotedPlace HandedCopies::Placed(const std::vector<std::string>& folders) const
{
    if (m_item.handed_step == kHandedTransferred) return {{}, "was never placed", false};
    return Checked(m_item.handed_notes.m_placed, folders);
}

HandedCopies::NotedPlace HandedCopies::Xml(const std::vector<std::string>& folders) const
{
    if (m_item.handed_step < kHandedDescribed) return {{}, "was never written", false};
    const Note& note = m_item.handed_notes.m_xml;
    NotedPlace checked = Checked(note, folders);
    if (!checked.path.empty() || IsNotedPathInAny(folders, note.path) || note.path.empty() || note.path.front() != '/')
        return checked;
    // Written into a folder set before this one: still the delivery's XML
    // while it holds the bytes its write noted, or, its rewrite noted and
    // cut short by a kill, is still the very file noted. A note of its place
    // alone never makes a file outside the folder the delivery's.
    auto write = m_item.handed_notes.m_steps.find(kHandedXml);
    const bool written = write != m_item.handed_notes.m_steps.end() && write->second.path == note.path &&
                         HoldsNotedBytes(note.path, write->second.bytes);
    if (written || (note.bytes.size >= 0 && IsNotedFile(note.path, note))) return {note.path, {}, false};
    return checked;
}

void HandedCopies::Begin(const std::string& step, const std::string& note) { Keep(step, {note, false, {}, {}}); }

void HandedCopies::Finish(const std::string& step, const std::string& path)
{
    Keep(step, {path, true, path.empty() ? NotedIdentity{} : NotedIdentityAt(path), {}});
}

void HandedCopies::RenoteEvery(const std::string& path, const std::function<void(HandedNotes::Note&)>& change)
{
    const auto renote = [&](Note& note) {
        if (note.path == path) change(note);
    };
    HandedNotes& notes = m_item.handed_notes;
    renote(notes.m_placed);
    renote(notes.m_xml);
    for (auto& [step, note] : notes.m_steps) renote(note);
    UpdateHandedRecord(m_home, m_item, {}, [&](HandedRecord& record) {
        renote(record.placed);
        renote(record.xml);
        for (auto& [step, note] : record.copies) renote(note);
    });
}

std::string HandedCopies::ProgramNote() const
{
    auto found = m_item.handed_notes.m_steps.find(kHandedRuleProgram);
    return found == m_item.handed_notes.m_steps.end() ? std::string() : found->second.path;
}

std::string HandedCopies::LastChange() const
{
    std::string last;
    for (const std::string& step : kHandedChanges) {
        auto found = m_item.handed_notes.m_steps.find(step);
        if (found != m_item.handed_notes.m_steps.end() && found->second.done && !found->second.path.empty())
            last = step;
    }
    return last;
}

void HandedCopies::Drop(const std::string& step)
{
    if (m_item.handed_notes.m_steps.erase(step) == 0) return;
    UpdateHandedRecord(m_home, m_item, {}, [&](HandedRecord& record) { record.copies.erase(step); });
}

void HandedCopies::Keep(const std::string& step, const HandedNotes::Note& note)
{
    m_item.handed_notes.m_steps[step] = note;
    UpdateHandedRecord(m_home, m_item, {step, note.path}, [&](HandedRecord& record) { record.copies[step] = note; });
}

// The record keeps the note until the step notes anew; every later read checks it again.
void HandedCopies::SetAside(const std::string& step, const std::string& why)
{
    WriteLogError("CDLGDOWNLOAD: The step \"" + step + "\" of the delivery " + std::to_string(m_item.MediaValueID) +
                      " starts afresh: " + why,
                  PLENK_LOCATION(kUnit));
    m_item.handed_notes.m_steps.erase(step);
}

}  // namespace plenk
