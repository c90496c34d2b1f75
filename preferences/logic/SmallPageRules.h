#pragma once
#include "preferences/settings/PreferenceSettings.h"

#include <span>
#include <string>
#include <vector>

namespace plenk {

// App Update: how often the update check asks ("7", "14", "21" days, "1" a month).
std::span<const char* const> UpdateFrequencyItems();
// The item a stored frequency selects: "" shows "7 Days", "1" "1 Month",
// any other text the first item beginning with it and " Days"; -1 for none.
int UpdateFrequencyIndexOf(const std::string& stored);

// Logging: "3 Days" .. "30 Days".
std::vector<std::string> KeepLogItems();
// The first item beginning with the stored text ("1" selects "10 Days",
// "3" selects "3 Days"); -1 for none or an empty text.
int KeepLogIndexOf(const std::string& stored);

// A chosen item's number, the text before its first blank, into `field`;
// no selection (-1), or the item the fill showed (`shownIndex`), keeps the
// stored value. True when it changed.
bool StoreItemNumber(const std::string& item, int index, int shownIndex, std::string& field);

// Upload page: the video quality check and its six tests.
struct UploadPageControls {
    bool basic = false, advanced = false;
    bool tests[6] = {};  // mono, phase, peak, loudness, chroma/luma, field dominance
};
struct UploadPageEnabled {
    bool advanced = false, tests = false;
};
UploadPageControls FillUploadPage(const PreferenceSettings& settings);
// What the boxes allow: "Advanced Video QC" needs "Basic Video QC", the tests need both.
UploadPageEnabled UploadPageEnabledFor(bool basic, bool advanced);
bool StoreUploadPage(const UploadPageControls& controls, PreferenceSettings& settings);

// XML page: "Download XML", its two destinations (exactly one checked while
// it is on) and the enabled state they give.
struct XmlDestinations {
    bool downloadXml = false, toAsset = false, toFolder = false;
    bool destinationsEnabled = false;  // both destination boxes
    bool pathEnabled = false;          // the path box and Browse
};
// The enabled state the checks give, the marks untouched.
XmlDestinations XmlEnabledFor(XmlDestinations boxes);
// Switching "Download XML" on with neither destination checks "to file location".
XmlDestinations XmlAfterDownloadXmlClicked(XmlDestinations boxes);
XmlDestinations XmlAfterToAssetClicked(XmlDestinations boxes);
XmlDestinations XmlAfterToFolderClicked(XmlDestinations boxes);

std::span<const char* const> XmlFormatItems();
struct XmlPageControls {
    XmlDestinations boxes;
    std::string path;       // the stored path; changed only by the fill and Browse
    std::string shownPath;  // what the path box shows
    int formatIndex = -1;
};
// The boxes show the stored switches as they are, "XML on, no destination"
// too. An empty stored path shows the audio download folder and stays empty
// until the user chooses a folder.
XmlPageControls FillXmlPage(const PreferenceSettings& settings);
bool StoreXmlPage(const XmlPageControls& controls, PreferenceSettings& settings);

}  // namespace plenk
