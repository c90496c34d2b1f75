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

}  // namespace plenk
