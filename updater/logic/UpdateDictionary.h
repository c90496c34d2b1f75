#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plenk {

// One file of an update as the dictionary lists it.
struct UpdateFileEntry {
    // The listed size in bytes; 0 when the listing gives no usable number
    // (missing, 0, or not a decimal number): such a file is not downloaded.
    std::int64_t FileSize = 0;
    std::string FileName;
};

// The update dictionary: the UpdateDirectory text and the File entries that
// are children of the root element, in document order.
struct UpdateDictionary {
    static constexpr std::size_t kMaxFiles = 10000;

    std::string UpdateDirectory;
    std::vector<UpdateFileEntry> Files;
};

// Reads the dictionary from the reply text of the dictionary request.
// UpdateDirectory is taken as it stands between its first tags (no entity
// decoding, no trimming); each File's FileName and FileSize come from their
// first child elements. False when the text is not well-formed XML or lists
// more than kMaxFiles files: such an update is not tried.
bool ParseUpdateDictionary(const std::string& reply, UpdateDictionary& dictionary);

}  // namespace plenk
