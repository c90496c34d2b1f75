#pragma once

namespace plenk {

// Codes of the main window's pages.
enum AgentPage {
    kPageLogin = 0,
    kPageWatermarkScanner = 4,
    kPageTranscoder = 5,
    kPageBurnAudioCd = 6,
    kPageBurnWatermarkCd = 7,
    kPageDownloadMenu = 8,
    kPageUploadMenu = 9,
    kPageWatermarkMenu = 10,
    kPageBurnMenu = 12,
    kPageWelcome = 13,
    kPageCreateRelease = 50,
    kPageUploadFile = 51,
    kPageCreateOrder = 52,
};

// What the main window's frame shows for a page: its name in the title, and
// its action button on the bar (bitmaps and tip; the upload pages load the
// web-site button beside it too).
struct PageAction {
    int normal, pressed, disabled;  // normal 0: no action button
    const char* tip;
    bool withWebSite;
};
struct PageFrame {
    int code;
    const char* title;  // nullptr: the title stays
    PageAction action;
};

inline constexpr PageAction kUploadAction = {186, 188, 187, "Upload Files", true};
inline constexpr PageFrame kPageFrames[] = {
    {kPageWatermarkScanner, "Watermark Scanner", {333, 335, 334, "Scan Files for Watermarks", false}},
    {kPageTranscoder, "Trascoder", {447, 448, 449, "Transcode Files", false}},
    {kPageBurnAudioCd, "Burn Audio CD", {313, 315, 314, "Burn CD", false}},
    {kPageBurnWatermarkCd, "Burn Watermark Audio CD", {333, 335, 334, "Scan Files", false}},
    {kPageDownloadMenu, "Download Menu", {}},
    {kPageUploadMenu, "Upload Menu", {}},
    {kPageWatermarkMenu, "Watermark Menu", {}},
    {kPageBurnMenu, "Burn Menu", {}},
    {kPageWelcome, "Welcome", {}},
    {kPageCreateRelease, "Create Release", kUploadAction},
    {kPageUploadFile, nullptr, kUploadAction},
    {kPageCreateOrder, "Create Order", kUploadAction},
};

// nullptr for a page with neither title nor button (the log-in).
constexpr const PageFrame* FindPageFrame(int code)
{
    for (const PageFrame& frame : kPageFrames)
        if (frame.code == code) return &frame;
    return nullptr;
}

}  // namespace plenk
