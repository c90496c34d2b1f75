/*
 * Turns an upload's notes into a text of "key=value" lines and back, and keeps that text as one
 * file per upload token. The note methods change the record in memory only, so a step is on disk
 * only once SaveAsperaUploadRecord has run after it. Loading distrusts what it finds: FromText
 * checks each file on its own, then LoadAsperaUploadRecords compares the accepted records in
 * pairs. A record failing either check is withheld from the caller, because its media ids could
 * otherwise end up in a wrong release commit.
 */
#include "upload/transfer/AsperaUploadRecord.h"

#include "core/log/Log.h"
#include "platform/crypto/Base64.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FolderEntries.h"
#include "upload/metadata/TransferFileArrays.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/TransferLogLocation.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <strings.h>
#include <unistd.h>

namespace plenk {
namespace {

// Both RecordPath and the loader's name check use this suffix; a file in the folder without it is
// passed over and not logged.
constexpr char kRecordSuffix[] = ".upload";
// A record names at most the files of one upload.
constexpr std::size_t kMaxRecordBytes = 1u << 20;

// Splits at each "|" and keeps empty parts, so "a||b" gives three fields and an empty text gives
// one. FromText depends on this: its field counts show a missing or extra separator even where a
// title or artist is empty.
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(text.substr(start, bar - start));
    // The rest after the last bar is a field too, even when empty: "a|" gives "a" and "".
    fields.push_back(text.substr(start));
    return fields;
}

bool Decoded(const std::string& text, std::string& bytes) { return platform::Base64Decode(text, bytes); }

// The empty text is refused explicitly, since all_of alone would accept it.
bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A size as the upload listed it: a whole decimal number, or -1 for one not known.
bool ListedSize(const std::string& text, std::int64_t& size)
{
    // from_chars alone would also take other negative numbers, so "-5" is refused here and "-1" is
    // the one exception.
    if (text != "-1" && !IsDigits(text)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    // A number too large for 64 bits, such as 9223372036854775808, passes the digit check but
    // comes back from from_chars with an error, so it is refused as well.
    return error == std::errc() && end == text.data() + text.size();
}

// A file the program lists is one the user added: an absolute path without
// "." or ".." steps whose extension is the listed format.
bool IsListableSource(const std::string& source, const std::string& extension)
{
    // The size test also guards the comparison at the end, which steps back from the end of the
    // source by the extension's length. With ".wav", "/music/Song.WAV" is accepted because case is
    // ignored, while "/music/../Song.wav" is refused for its ".." step.
    const std::filesystem::path path(source);
    if (!path.is_absolute() || source.size() <= extension.size()) return false;
    for (const auto& step : path)
        if (step == "." || step == "..") return false;
    return strcasecmp(source.c_str() + source.size() - extension.size(), extension.c_str()) == 0;
}

// The token is the file's whole base name, so saving the same upload again replaces its earlier
// record. The loader relies on this when it compares the name with the token inside.
std::string RecordPath(const std::string& homeFolder, const std::string& uploadToken)
{
    return AsperaRecordFolder(homeFolder) + uploadToken + kRecordSuffix;
}

}  // namespace

bool AsperaUploadRecord::ListsFile(const std::string& assetGuid) const
{
    return std::any_of(files.begin(), files.end(),
                       [&](const RecordedFile& file) { return file.assetGuid == assetGuid; });
}

bool AsperaUploadRecord::IsCommitted(const std::string& assetGuid) const
{
    return std::any_of(committed.begin(), committed.end(), [&](const auto& entry) { return entry.first == assetGuid; });
}

bool AsperaUploadRecord::IsCommitSent(const std::string& assetGuid) const
{
    return std::find(commitsSent.begin(), commitsSent.end(), assetGuid) != commitsSent.end();
}

// Marks an asset once however often it is called, which also makes a repeated "sent" line in a
// record harmless when FromText reads it.
void AsperaUploadRecord::NoteCommitSent(const std::string& assetGuid)
{
    if (!IsCommitSent(assetGuid)) commitsSent.push_back(assetGuid);
}

void AsperaUploadRecord::NoteCommitAnswer(const std::string& assetGuid, WebServiceResult answer, bool answered,
                                          const std::string& mediaId)
{
    if (!answered) return;  // the service may hold the commit
    // Any answer, success or refusal, ends the doubt about the commit, so the mark goes first.
    // Leaving it beside a committed entry would make FromText refuse the whole record at the next
    // load.
    commitsSent.erase(std::remove(commitsSent.begin(), commitsSent.end(), assetGuid), commitsSent.end());
    // A second success for the same asset keeps the first media id, because FromText refuses a
    // record with two committed lines for one asset.
    if (answer == Success && !IsCommitted(assetGuid)) committed.emplace_back(assetGuid, mediaId);
}

bool AsperaUploadRecord::HoldsMediaId(const std::string& mediaId) const
{
    return std::any_of(committed.begin(), committed.end(), [&](const auto& entry) { return entry.second == mediaId; });
}

bool AsperaUploadRecord::NamesAsset(const std::string& assetGuid) const
{
    return ListsFile(assetGuid) || IsCommitSent(assetGuid);
}

// Ids 12 and 15 give "12,15,", and a record without commits gives an empty text.
std::string AsperaUploadRecord::MediaIdList() const
{
    std::string list;
    for (const auto& entry : committed) list += entry.second + ",";
    return list;
}

// Field order and count must match what FromText expects: six fields for a file, two for a
// committed line. Titles, artists, paths and media ids are written in Base64, whose alphabet has
// no "|", so a bar inside a title cannot split its field. The closing "end" line is what tells a
// whole record from one cut short.
std::string AsperaUploadRecord::ToText() const
{
    std::string text = "upload=" + uploadToken + "\nrelease=" + (isRelease ? "1" : "0") + "\n";
    for (const RecordedFile& file : files)
        text += "file=" + file.assetGuid + "|" + file.extension + "|" + std::to_string(file.size) + "|" +
                platform::Base64Encode(file.title) + "|" + platform::Base64Encode(file.artist) + "|" +
                platform::Base64Encode(file.source) + "\n";
    for (const std::string& guid : commitsSent) text += "sent=" + guid + "\n";
    for (const auto& [guid, mediaId] : committed) text += "committed=" + guid + "|" + platform::Base64Encode(mediaId) + "\n";
    if (releaseSent) text += "release-sent=1\n";
    return text + "end\n";
}

bool AsperaUploadRecord::FromText(const std::string& text, AsperaUploadRecord& record, std::string* problem)
{
    std::string ignored;
    std::string& why = problem ? *problem : ignored;
    // This general reason stands for every plain "return false" below; only the checks that can
    // name the culprit replace it, and success clears it.
    why = "not a whole record as the program writes it";
    // Everything is gathered in a local record and moved out only after the last check, so a
    // refused text leaves the caller's record unchanged.
    AsperaUploadRecord read;
    bool ended = false, tokenRead = false, releaseRead = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Reading stops here, so anything after the "end" line is not looked at.
        if (line == "end") {
            ended = true;
            break;
        }
        // Only the first "=" separates key from value, so the "=" padding at the end of a Base64
        // field stays part of the value. A key that matches none of the branches below is passed
        // over.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return false;
        const std::string key = line.substr(0, equals);
        const std::vector<std::string> fields = Fields(line.substr(equals + 1));
        if (key == "upload") {
            // A second "upload" line is refused, so the token cannot change halfway through the
            // record.
            if (tokenRead || fields.size() != 1) return false;
            read.uploadToken = fields[0];
            tokenRead = true;
        } else if (key == "release") {
            if (releaseRead || fields.size() != 1 || (fields[0] != "0" && fields[0] != "1")) return false;
            read.isRelease = fields[0] == "1";
            releaseRead = true;
        } else if (key == "release-sent") {
            if (fields.size() != 1 || fields[0] != "1") return false;
            read.releaseSent = true;
        } else if (key == "sent") {
            if (fields.size() != 1 || !IsAsperaGuidText(fields[0])) return false;
            read.NoteCommitSent(fields[0]);
        } else if (key == "committed") {
            std::string mediaId;
            // The service's media ids are decimal numbers; anything else would change the release commit's list.
            if (fields.size() != 2 || !IsAsperaGuidText(fields[0]) || !Decoded(fields[1], mediaId) ||
                !IsDigits(mediaId) || read.IsCommitted(fields[0]))
                return false;
            // The service gives each committed file an id of its own: one
            // standing twice would go into the release commit twice.
            if (read.HoldsMediaId(mediaId)) {
                why = "media id " + mediaId + " stands in it twice";
                return false;
            }
            read.committed.emplace_back(fields[0], mediaId);
        } else if (key == "file") {
            // The cheap checks run left to right and the decoded texts land in `file` on the way.
            // The count is tested before the file is added, so a record can hold kMaxTransferFiles
            // files and one more refuses it.
            RecordedFile file;
            if (fields.size() != 6 || !IsAsperaGuidText(fields[0]) || !IsAsperaExtension(fields[1]) ||
                !ListedSize(fields[2], file.size) || !Decoded(fields[3], file.title) ||
                !Decoded(fields[4], file.artist) || !Decoded(fields[5], file.source) ||
                !IsListableSource(file.source, fields[1]) || read.files.size() >= std::size_t{kMaxTransferFiles} ||
                read.ListsFile(fields[0]))
                return false;
            file.assetGuid = fields[0];
            file.extension = fields[1];
            read.files.push_back(std::move(file));
        }
    }
    // A record without its last line was cut short; one without a token names nothing.
    if (!ended || !IsAsperaGuidText(read.uploadToken)) return false;
    // A media id is noted only for a file the record lists (a committed file
    // is never aborted): another asset's id would go into the release commit
    // without the user being asked about it.
    if (!std::all_of(read.committed.begin(), read.committed.end(),
                     [&](const auto& entry) { return read.ListsFile(entry.first); }))
        return false;
    // An answered commit loses its sent mark: a file noted both would be told
    // as never answered while its id went into the release commit.
    for (const std::string& sent : read.commitsSent) {
        if (read.IsCommitted(sent)) {
            why = "asset " + sent + " is noted both sent and committed";
            return false;
        }
    }
    record = std::move(read);
    why.clear();
    return true;
}

std::string AsperaRecordFolder(const std::string& homeFolder) { return homeFolder + "/data/tmp/upload/ASPERA-uploads/"; }

bool SaveAsperaUploadRecord(const std::string& homeFolder, const AsperaUploadRecord& record)
{
    // The error is dropped because a folder that could not be made shows up as a failed write just
    // below, which is logged.
    std::error_code ignored;
    std::filesystem::create_directories(AsperaRecordFolder(homeFolder), ignored);
    std::string error;
    // Mode 0600 lets only the file's owner read it: it holds the user's paths and titles.
    if (platform::WriteFileAtomically(RecordPath(homeFolder, record.uploadToken), record.ToText(), &error, 0600))
        return true;
    WriteLogError("PLENK Upload: ASPERA: Unable to note the progress of upload " + record.uploadToken + ": " + error,
                  AsperaProgressLocation());
    return false;
}

namespace {

// What `a` and `b` both name, an asset or a media id; empty when nothing.
std::string SharedBy(const AsperaUploadRecord& a, const AsperaUploadRecord& b)
{
    // Files and sent marks are both compared, since a record may note a commit as sent for an
    // asset it does not list. Committed assets need no loop of their own: FromText has ensured
    // that they are listed. Only the first match is returned, which is enough to set both records
    // aside.
    for (const RecordedFile& file : a.files)
        if (b.NamesAsset(file.assetGuid)) return "asset " + file.assetGuid;
    for (const std::string& sent : a.commitsSent)
        if (b.NamesAsset(sent)) return "asset " + sent;
    for (const auto& entry : a.committed)
        if (b.HoldsMediaId(entry.second)) return "media id " + entry.second;
    return {};
}

}  // namespace

std::vector<AsperaUploadRecord> LoadAsperaUploadRecords(const std::string& homeFolder,
                                                        std::vector<std::string>* setAside)
{
    const std::string folder = AsperaRecordFolder(homeFolder);
    // Takes the name without its suffix and puts it back for the log. Only a name that is a GUID
    // is reported to the caller, as no other can be an upload token.
    const auto putAside = [&](const std::string& name, const std::string& why) {
        WriteLogError("DlgUpload: Setting aside the upload record " + folder + name + kRecordSuffix + ": " + why + ".",
                      AsperaProgressLocation());
        if (setAside && IsAsperaGuidText(name)) setAside->push_back(name);
    };
    std::vector<AsperaUploadRecord> read;
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        // The name must be longer than the suffix, so a file called just ".upload" is skipped. For
        // a longer name this is where the suffix has to begin.
        const std::size_t suffix = name.size() > std::strlen(kRecordSuffix) ? name.size() - std::strlen(kRecordSuffix)
                                                                             : std::string::npos;
        if (suffix == std::string::npos || name.compare(suffix, std::string::npos, kRecordSuffix) != 0) continue;
        std::string text, error, problem;
        AsperaUploadRecord record;
        // The token inside must equal the file's name; otherwise a copy under another name would
        // count as a second upload, and removing it by its token would miss the file.
        if (!platform::ReadRegularFile(folder + name, kMaxRecordBytes, text, &error) ||
            !AsperaUploadRecord::FromText(text, record, &problem) || record.uploadToken != name.substr(0, suffix)) {
            // The reason is still empty when the file could not be read, or when its text was good
            // but its token did not match the name.
            if (problem.empty()) problem = "not a whole record as the program writes it";
            putAside(name.substr(0, suffix), error.empty() ? problem : problem + ". " + error);
            continue;
        }
        read.push_back(std::move(record));
    }
    // A file, and its media id, belong to one upload: where two notes name
    // the same, neither can be told the true one, so both are set aside.
    std::vector<std::string> shares(read.size());
    // Each pair is compared once and noted on both sides. Nothing is dropped until all pairs are
    // done: if A shares an asset with B and another with C, all three are set aside, whatever
    // order the folder lists them in.
    for (std::size_t i = 0; i < read.size(); ++i)
        for (std::size_t j = i + 1; j < read.size(); ++j)
            if (const std::string shared = SharedBy(read[i], read[j]); !shared.empty()) {
                shares[i] += (shares[i].empty() ? "" : ", ") + shared + " with " + read[j].uploadToken;
                shares[j] += (shares[j].empty() ? "" : ", ") + shared + " with " + read[i].uploadToken;
            }
    std::vector<AsperaUploadRecord> records;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (shares[i].empty())
            records.push_back(std::move(read[i]));
        else
            putAside(read[i].uploadToken, "it shares " + shares[i] + ", so neither can be told the true one");
    }
    return records;
}

void RemoveAsperaUploadRecord(const std::string& homeFolder, const std::string& uploadToken)
{
    const std::string path = RecordPath(homeFolder, uploadToken);
    // A record that is already gone counts as removed, so this can be called for an upload that
    // never had one.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        WriteLogError("PLENK Upload: ASPERA: Unable to remove the upload record " + path + ": " + std::strerror(errno),
                      AsperaProgressLocation());
}

}  // namespace plenk
