#pragma once
#include <array>
#include <string>

namespace plenk {

// The scanner list's columns: 0-4 are shown, 5-16 hold what the details
// fields show for the row.
enum ScannerColumn {
    kScanIcon = 0,
    kScanFileName = 1,
    kScanFormat = 2,  // "WAV" or "MP3"
    kScanRecipientShown = 3,
    kScanMark = 4,         // "", then "True" or "False"
    kScanPath = 5,         // the page's copy (the user's own file when the copy failed)
    kScanWatermarkId = 6,  // MediaValueWatermarkID followed by PlenkBurnWatermarkID
    kScanContactId = 7,
    kScanContactList = 8,
    kScanRecipientName = 9,  // ConactName followed by ReceiverName
    kScanOrganization = 10,  // OrganizationName, else ContactList
    kScanRecipientData = 11,
    kScanMediaValueId = 12,
    kScanTitle = 13,
    kScanArtist = 14,
    kScanCreatedDate = 15,
    kScanConfirmed = 16,  // as column 4
    kScanColumnCount = 17
};

using ScanRow = std::array<std::string, kScanColumnCount>;

}  // namespace plenk
