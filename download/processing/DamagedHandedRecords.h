#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plenk {

// A record of a delivery handed to processing (HandedDeliveries.h) that holds
// no version it can be read by (damaged on disk, emptied, a folder or a FIFO
// in its place) is never dropped, nor read again: its bytes move aside as
// they are, a record standing in for it takes its place, and the files its
// bytes name stay. The move goes through an intermediate name, so that a
// start killed in the middle finishes it at the next.

struct DamagedRecord {
    std::string path;                 // where the record was; its stand-in is written there
    std::string intermediatePath;     // where its bytes lie while it is set aside
    std::string asidePath;            // where they lie for good
    std::optional<int> mediaValueId;  // from its file name "<id>.delivery"
    int releaseId = -1;               // from its latest whole version when that names one
    std::string why;                  // why it cannot be read, for the log
};

// The delivery of the record file `path`: "<id>.delivery", its id written
// as the program writes it (no plus, no leading zero); none for any other name.
std::optional<int> IdOfRecordName(const std::string& path);

// Moves the record `path` that cannot be read onto its intermediate name;
// none when it cannot be moved.
std::optional<DamagedRecord> BeginSetAside(const std::string& path);

// The records of `folder` (ending in "/") that a killed start left on their
// intermediate names.
std::vector<DamagedRecord> SetAsidesUnderWay(const std::string& folder);

// Moves the record from its intermediate name to its aside name.
bool EndSetAside(const DamagedRecord& record);

// The entries of `temporaryFolder` whose paths are named in the bytes of a
// file of `processingFolder` that is no record read whole (`isReadRecord`
// says which are): a damaged record, one set aside or one being set aside.
// A record's temporary file (a write killed before its rename) is none. Both folders end in "/". Whatever its damage, a file it
// still names is not removed on a guess.
std::vector<std::string> FilesNamedInUnreadRecords(const std::string& processingFolder,
                                                   const std::string& temporaryFolder,
                                                   const std::function<bool(const std::string& path)>& isReadRecord);

}  // namespace plenk
