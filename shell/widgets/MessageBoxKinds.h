#pragma once

// The message box's button sets and icons, free of the toolkit so that the
// workers that ask for a box through an interface use the same numbers.
namespace plenk {

enum MessageBoxButtons {
    kButtonsOk = 0,
    kButtonsYesNo = 1,
    kButtonsOkCancel = 2,
    kButtonsOkCancelMoreInfo = 3,
};

enum MessageBoxIcon {
    kIconError = 0,
    kIconQuestion = 1,
    kIconInformation = 2,  // and any higher value
};

}  // namespace plenk
