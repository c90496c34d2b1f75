#include "download/processing/DamagedHandedRecords.h"

#include "download/processing/HandedRecordFormat.h"
#include "download/processing/RecordFields.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/FolderEntries.h"
#include "platform/fs/PathNames.h"
#include "platform/fs/TempFile.h"
#include "platform/fs/VersionedFile.h"

#include <sys/stat.h>

namespace plenk {
namespace {

constexpr std::string_view kRecordSuffix = kHandedRecordSuffix;
constexpr std::string_view kIntermediateSuffix = ".setting-aside";
constexpr std::string_view kAsideSuffix = ".damaged";
// A record is a few KiB; whatever else took its name is not read whole.
constexpr std::size_t kMaxRecordBytes = 16u * 1024 * 1024;

// The first two lines of a record's version: its ids as its writer put
// them (the delivery's, then the release's).
bool IdLines(const std::string& bytes, std::string& first, std::string& second)
{
    const auto firstEnd = bytes.find('\n');
    if (firstEnd == std::string::npos) return false;
    const auto secondEnd = bytes.find('\n', firstEnd + 1);
    if (secondEnd == std::string::npos) return false;
    first = bytes.substr(0, firstEnd);
    second = bytes.substr(firstEnd + 1, secondEnd - firstEnd - 1);
    return true;
}

// The release on the second line of the latest whole version, when it is a
// number and the first line is the delivery of `name`: the lines of
// another delivery's record, or of anything else, give no release.
int ReleaseIdIn(const std::string& path, const std::string& name)
{
    std::string bytes, first, second;
    const std::optional<int> id = IdOfRecordName(name);
    if (!id || !platform::ReadLatestVersion(path, bytes) || !IdLines(bytes, first, second) ||
        WholeField<int>(first) != id)
        return -1;
    return WholeField<int>(second).value_or(-1);
}

std::string WhyUnreadable(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "it cannot be looked at";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is no regular file";
    if (st.st_size == 0) return "it is empty";
    std::string bytes;
    if (!platform::ReadLatestVersion(path, bytes)) return "it holds no whole version";
    std::string first, second;
    const std::optional<int> id = IdOfRecordName(path);
    if (id && IdLines(bytes, first, second) && WholeField<int>(first) != id)
        return "its id line is not its file name's";
    return "its latest whole version is no record";
}

bool NameTaken(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The first free one of "<record>.damaged", "<record>.damaged-2", ...: a
// delivery offered again may be damaged again.
std::string FreeAsideName(const std::string& recordPath)
{
    const std::string base = recordPath + std::string(kAsideSuffix);
    std::string name = base;
    for (int n = 2; NameTaken(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

// The temporary file of a record's write, which a write killed before its
// rename leaves: never a record. Killed in a record's first write, the
// delivery was never recorded nor reported Completed: the service offers it
// again, and the download it names is nobody's. A later write's record
// stands beside it and names what it needs.
bool IsRecordTemporary(const std::string& name)
{
    return platform::TempNameOf(name).form != platform::TempForm::None ||
           name.find(std::string(kRecordSuffix) + ".tmp.") != std::string::npos;  // as older versions wrote them
}

DamagedRecord Described(const std::string& recordPath, const std::string& why)
{
    DamagedRecord record;
    record.path = recordPath;
    record.intermediatePath = recordPath + std::string(kIntermediateSuffix);
    record.asidePath = FreeAsideName(recordPath);
    record.mediaValueId = IdOfRecordName(recordPath);
    record.releaseId = ReleaseIdIn(record.intermediatePath, recordPath);
    record.why = why;
    return record;
}

}  // namespace

std::optional<int> IdOfRecordName(const std::string& path)
{
    const std::string name = platform::NameAfterLastSlash(path);
    if (!name.ends_with(kRecordSuffix)) return std::nullopt;
    const std::string text = name.substr(0, name.size() - kRecordSuffix.size());
    const std::optional<int> id = WholeField<int>(text);
    if (!id || std::to_string(*id) != text) return std::nullopt;
    return id;
}

std::optional<DamagedRecord> BeginSetAside(const std::string& path)
{
    const std::string why = WhyUnreadable(path);
    if (!platform::RenameNoReplace(path, path + std::string(kIntermediateSuffix))) return std::nullopt;
    return Described(path, why);
}

std::vector<DamagedRecord> SetAsidesUnderWay(const std::string& folder)
{
    std::vector<DamagedRecord> records;
    for (const std::string& name : platform::FolderEntryNames(folder)) {
        if (!name.ends_with(std::string(kRecordSuffix) + std::string(kIntermediateSuffix))) continue;
        const std::string intermediate = folder + name;
        records.push_back(Described(intermediate.substr(0, intermediate.size() - kIntermediateSuffix.size()),
                                    WhyUnreadable(intermediate)));
    }
    return records;
}

bool EndSetAside(const DamagedRecord& record)
{
    return platform::RenameNoReplace(record.intermediatePath, record.asidePath);
}

std::vector<std::string> FilesNamedInUnreadRecords(const std::string& processingFolder,
                                                   const std::string& temporaryFolder,
                                                   const std::function<bool(const std::string& path)>& isReadRecord)
{
    std::vector<std::string> named;
    std::vector<std::string> temporaries;
    for (const std::string& name : platform::FolderEntryNames(processingFolder)) {
        const std::string path = processingFolder + name;
        std::string bytes;
        if (isReadRecord(path) || IsRecordTemporary(name) ||
            !platform::ReadWholeFile(path, bytes, nullptr, kMaxRecordBytes))
            continue;
        if (temporaries.empty())
            for (const std::string& entry : platform::FolderEntryNames(temporaryFolder))
                temporaries.push_back(temporaryFolder + entry);
        for (const std::string& temporary : temporaries)
            if (bytes.find(temporary) != std::string::npos) named.push_back(temporary);
    }
    return named;
}

}  // namespace plenk
