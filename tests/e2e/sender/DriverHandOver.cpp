/*
 * Turns the rows listed on the release page into a running upload window. Open copies each row
 * into parallel arrays, where index i is the same file in every array, then gives the window a job
 * that points at them. The arrays belong to this object, so keep it alive for as long as the
 * window may read them. The main window and page are held by reference and have to outlive it as
 * well.
 */
#include "tests/e2e/sender/DriverHandOver.h"

#include "core/settings/AgentSettings.h"
#include "shell/app/CPlenkAgentDlg.h"
#include "upload/files/FileRecordColumns.h"
#include "upload/files/ui/CDlgUpload.h"
#include "upload/transfer/CDlgUploadProgress.h"

#include <QLineEdit>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace plenk::e2e {

namespace {

// Release record column -> transfer array, for the text values.
const std::pair<int, TransferTextArray TransferFileArrays::*> kTextColumns[] = {
    {kUploadPath, &TransferFileArrays::FilePaths},
    {kUploadMetaTypeId, &TransferFileArrays::FileMetaTypeIds},
    {kUploadTitle, &TransferFileArrays::FileTitles},
    {kUploadArtist, &TransferFileArrays::FileArtists},
    {kUploadIsrc, &TransferFileArrays::FileISRCCodes},
    {kUploadUpc, &TransferFileArrays::FileUPCs},
    {kUploadVersion, &TransferFileArrays::FileVersions},
    {kUploadArtistType, &TransferFileArrays::FileArtistTypes},
    {kUploadContributingArtists, &TransferFileArrays::FileContributingArtists},
    {kUploadAlbum, &TransferFileArrays::FileAlbums},
    {kUploadAlbumReleaseYear, &TransferFileArrays::FileAlbumReleaseYears},
    {kUploadCopyrightDate, &TransferFileArrays::FileCopyrightDates},
    {kUploadReleaseYear, &TransferFileArrays::FileReleaseYears},
    {kUploadGenre, &TransferFileArrays::FileGenres},
    {kUploadLanguage, &TransferFileArrays::FileLanguages},
    {kUploadSongwriter, &TransferFileArrays::FileSongwriters},
    {kUploadComposer, &TransferFileArrays::FileComposers},
    {kUploadProdCompany, &TransferFileArrays::FileProductionCompanies},
    {kUploadProducer, &TransferFileArrays::FileProducers},
    {kUploadDirector, &TransferFileArrays::FileDirectors},
    {kUploadCinematographer, &TransferFileArrays::FileCinematographers},
    {kUploadChoreographer, &TransferFileArrays::FileChoreographers},
    {kUploadSpecialFx, &TransferFileArrays::FileSpecialFX},
    {kUploadProductionHouse, &TransferFileArrays::FileProductionHouses},
    {kUploadDistributor, &TransferFileArrays::FileDistributors},
    {kUploadPublisher, &TransferFileArrays::FilePublishers},
    {kUploadRightsSociety, &TransferFileArrays::FileRightsSocieties},
    {kUploadArtistNationality, &TransferFileArrays::FileArtistNationalities},
    {kUploadLength, &TransferFileArrays::FileLengths},
    {kUploadVideoFormat, &TransferFileArrays::FileVideoFormats},
    {kUploadAspectRatio, &TransferFileArrays::FileVideoAspects},
    {kUploadFrameRate, &TransferFileArrays::FileFrameRates},
    {kUploadClosedCaption, &TransferFileArrays::FileClosedCaptions},
    {kUploadAudioConfig, &TransferFileArrays::FileAudioConfigs},
    {kUploadFunding, &TransferFileArrays::FileFundings},
    {kUploadMaplMusic, &TransferFileArrays::FileMAPLMusic},
    {kUploadMaplArtist, &TransferFileArrays::FileMAPLArtist},
    {kUploadMaplProduction, &TransferFileArrays::FileMAPLProduction},
    {kUploadMaplLyrics, &TransferFileArrays::FileMAPLLyrics},
    {kUploadFacilities, &TransferFileArrays::FileFacilities},
    {kUploadDirection, &TransferFileArrays::FileDirections},
    {kUploadWebsite, &TransferFileArrays::FileWebsites},
    {kUploadVideoLink, &TransferFileArrays::FileVideoLinks},
    {kUploadPublicity, &TransferFileArrays::FilePublicities},
    {kUploadCopyrightOwner, &TransferFileArrays::FileCopyrightOwners},
    {kUploadBpm, &TransferFileArrays::FileBPMs},
    {kUploadIntro, &TransferFileArrays::FileIntros},
    {kUploadOutro, &TransferFileArrays::FileOutros},
    {kUploadCaption, &TransferFileArrays::FileCaptions},
    {kUploadIsShared, &TransferFileArrays::FileIsShared},
    {kUploadBitDepth, &TransferFileArrays::FileBitDepths},
    {kUploadGridNumber, &TransferFileArrays::FileGridNumbers},
    {kUploadLyricsRating, &TransferFileArrays::FileLyricsRatings},
};

// Works on its own copy, so the caller's text is unchanged. The lambda takes unsigned char because
// toupper is undefined for negative values, which bytes above 127 can be where char is signed.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

DriverHandOver::DriverHandOver(CPlenkAgentDlg& mainWindow, CDlgUpload& page)
    : m_main(mainWindow), m_page(page), m_arrays(std::make_unique<TransferFileArrays>())
{
}

DriverHandOver::~DriverHandOver() = default;

// Returns as soon as the window is open, without waiting for the upload; the caller follows it
// through the returned pointer. A second call refills the same arrays an earlier window's job
// points at, so let one upload end before opening the next.
CDlgUploadProgress* DriverHandOver::Open()
{
    const UploadPageModel& model = m_page.Model();
    // Rows past kMaxTransferFiles are not handed over, since the arrays have no slot for them.
    // FileCount reports this capped number, not the page's row count.
    m_count = std::min(model.RowCount(), kMaxTransferFiles);
    for (int i = 0; i < m_count; ++i) {
        // Kept out of kTextColumns because the value changes on the way: "wav" is handed over as
        // "WAV".
        m_arrays->FileFormats[i] = Upper(model.Text(i, kUploadFormat));
        // Each table entry names a member array, and `.*` picks it from the object. For row 2 the
        // title entry fills FileTitles[2]. The parentheses are needed because [] binds tighter
        // than `.*`. A new text column needs just a new table entry.
        for (const auto& [column, array] : kTextColumns) ((*m_arrays).*array)[i] = model.Text(i, column);
        // atoi reads leading digits and gives 0 when there are none: "07" becomes 7, "3/12"
        // becomes 3, and an empty text becomes 0.
        m_arrays->FileDiscNumbers[i] = std::atoi(model.Text(i, kUploadDiscNumber).c_str());
        m_arrays->FileTrackNumbers[i] = std::atoi(model.Text(i, kUploadTrackNumber).c_str());
    }
    auto* window = new CDlgUploadProgress(
        *m_main.Settings(), UploadJob{m_arrays.get(), m_count, false, m_page.IdEdit()->text().toStdString()}, &m_main);
    // Closing the window must not delete it, so its results can still be read through the returned
    // pointer. As its Qt parent, the main window deletes it in the end.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->SetTray(m_main.Tray());
    // open() shows the dialog as window-modal and returns at once; exec() would block here until
    // the upload ended.
    window->open();
    return window;
}

}  // namespace plenk::e2e
