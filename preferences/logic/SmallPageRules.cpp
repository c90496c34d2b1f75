/*
 * Translates between the settings record and what four small pages show (list selections, check
 * marks and enabled states) without touching a window. The fill functions build a plain struct
 * from the record; the store functions write such a struct back and report through one `changed`
 * flag whether a stored value moved. The XML click functions take the box states by value and
 * return the next ones, so a caller has to put the result back into its controls.
 */
#include "preferences/logic/SmallPageRules.h"

#include "preferences/logic/PageStore.h"

namespace plenk {
namespace {

constexpr const char* kUpdateItems[] = {"7 Days", "14 Days", "21 Days", "1 Month"};

// The position in this list is the number `download_xml_format` holds, so moving an entry would
// change what an existing setting selects.
constexpr const char* kXmlFormats[] = {"PLENK",
                                       "Flip Factory",
                                       "Harris A1",
                                       "Harris Automation Original",
                                       "AVID Automation",
                                       "Comcast",
                                       "MTV Alias",
                                       "BXF NBC",
                                       "BXF",
                                       "Turner",
                                       "Scripps"};

constexpr int kFirstKeepDays = 3;
constexpr int kLastKeepDays = 30;

// Compares without regard to case and returns the first match, so the order of the items decides
// between several. An empty prefix matches item 0.
template <typename Items>
int FirstBeginningWith(const Items& items, const std::string& prefix)
{
    const std::string lower = LowerAscii(prefix);
    int index = 0;
    for (const auto& item : items) {
        if (LowerAscii(item).starts_with(lower)) return index;
        ++index;
    }
    return -1;
}

// `index` must lie in 0 to 5, and the order here has to match the pointer list in StoreUploadPage.
int UploadField(const PreferenceSettings& s, int index)
{
    const int fields[] = {s.run_mono_test,     s.run_phase_test,      s.run_peak_test,
                          s.run_loudness_test, s.run_chromaLuma_test, s.run_fieldDominance_test};
    return fields[index];
}

}  // namespace

std::span<const char* const> UpdateFrequencyItems() { return kUpdateItems; }

int UpdateFrequencyIndexOf(const std::string& stored)
{
    // The whole item text is rebuilt before the search: "14" becomes "14 Days" and gives 1, while
    // "30" becomes "30 Days", which no item begins with, and gives -1.
    const std::string shown = stored.empty() ? "7 Days" : stored == "1" ? "1 Month" : stored + " Days";
    return FirstBeginningWith(kUpdateItems, shown);
}

std::vector<std::string> KeepLogItems()
{
    std::vector<std::string> items;
    for (int days = kFirstKeepDays; days <= kLastKeepDays; ++days) items.push_back(std::to_string(days) + " Days");
    return items;
}

int KeepLogIndexOf(const std::string& stored)
{
    // Without the test for an empty text, the prefix search would match at once and select "3
    // Days".
    return stored.empty() ? -1 : FirstBeginningWith(KeepLogItems(), stored);
}

bool StoreItemNumber(const std::string& item, int index, int shownIndex, std::string& field)
{
    bool changed = false;
    // "14 Days" yields "14" and "1 Month" yields "1", the short forms that the index lookups above
    // turn back into a selection.
    StoreChoice(field, index, shownIndex, item.substr(0, item.find(' ')), changed);
    return changed;
}

UploadPageControls FillUploadPage(const PreferenceSettings& s)
{
    UploadPageControls c;
    c.basic = s.basic_video_qa == 1;
    c.advanced = s.advance_video_qa == 1;
    for (int index = 0; index < 6; ++index) c.tests[index] = UploadField(s, index) == 1;
    return c;
}

UploadPageEnabled UploadPageEnabledFor(bool basic, bool advanced) { return {basic, basic && advanced}; }

bool StoreUploadPage(const UploadPageControls& c, PreferenceSettings& s)
{
    bool changed = false;
    StoreSwitch(s.basic_video_qa, c.basic, changed);
    StoreSwitch(s.advance_video_qa, c.advanced, changed);
    int* fields[] = {&s.run_mono_test,     &s.run_phase_test,      &s.run_peak_test,
                     &s.run_loudness_test, &s.run_chromaLuma_test, &s.run_fieldDominance_test};
    for (int index = 0; index < 6; ++index) StoreSwitch(*fields[index], c.tests[index], changed);
    return changed;
}

XmlDestinations XmlEnabledFor(XmlDestinations b)
{
    b.destinationsEnabled = b.downloadXml;
    // With both destinations marked the asset wins and the path stays disabled.
    b.pathEnabled = b.downloadXml && !b.toAsset && b.toFolder;
    return b;
}

XmlDestinations XmlAfterDownloadXmlClicked(XmlDestinations b)
{
    if (b.downloadXml && !b.toAsset && !b.toFolder) b.toAsset = true;
    return XmlEnabledFor(b);
}

// Clearing one destination marks the other, so a click can never leave both boxes empty or both
// checked.
XmlDestinations XmlAfterToAssetClicked(XmlDestinations b)
{
    // The click has toggled "to file location": the other box takes the opposite.
    b.toFolder = !b.toAsset;
    b.pathEnabled = b.toFolder;
    return b;
}

XmlDestinations XmlAfterToFolderClicked(XmlDestinations b)
{
    b.toAsset = !b.toFolder;
    b.pathEnabled = b.toFolder;
    return b;
}

std::span<const char* const> XmlFormatItems() { return kXmlFormats; }

XmlPageControls FillXmlPage(const PreferenceSettings& s)
{
    XmlPageControls c;
    // Shown as stored: checking "to file location" here would move the
    // video XML into the SD/HD folders at the next save.
    c.boxes = XmlEnabledFor({s.download_xml == 1, s.download_xml_to_asset == 1, s.download_xml_to_folder == 1});
    c.path = s.download_xml_path;
    // The fallback goes into the shown text alone; `path` stays empty, so StoreXmlPage does not
    // write the audio folder into the record.
    c.shownPath = c.path.empty() ? s.audio_download_folder : c.path;
    const int formats = static_cast<int>(std::size(kXmlFormats));
    // The eleven formats make 0 to 10 valid; a stored 11 shows no selection.
    c.formatIndex = s.download_xml_format >= 0 && s.download_xml_format < formats ? s.download_xml_format : -1;
    return c;
}

bool StoreXmlPage(const XmlPageControls& c, PreferenceSettings& s)
{
    bool changed = false;
    StoreSwitch(s.download_xml, c.boxes.downloadXml, changed);
    StoreSwitch(s.download_xml_to_asset, c.boxes.toAsset, changed);
    StoreSwitch(s.download_xml_to_folder, c.boxes.toFolder, changed);
    StoreIfDifferent(s.download_xml_path, c.path, changed);
    // The format field is still untouched at this point, so filling again from the record gives
    // the index the page first showed. A stored 11 shows as -1 and, left alone, stays 11.
    StoreChoice(s.download_xml_format, c.formatIndex, FillXmlPage(s).formatIndex, c.formatIndex, changed);
    return changed;
}

}  // namespace plenk
