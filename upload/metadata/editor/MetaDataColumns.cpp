/*
 * Copies file records out of rows of column texts and back again, driven by one table per record
 * type that pairs a column with a string member. Loading and writing back walk the same table, so
 * a pair added there takes effect in both directions. The members that are not strings, the disc
 * and track numbers and the timecode flag, stay outside the tables and are converted by hand in
 * each load and write-back function, which must be kept in step.
 */
#include "upload/metadata/editor/MetaDataColumns.h"

#include "upload/files/FileRecordColumns.h"

#include <algorithm>
#include <cctype>

namespace plenk {

namespace {

using R = ReleaseFileMetaData;
using O = OrderFileMetaData;

// A row may be shorter than the columns asked for: with 10 texts, column 12 yields the empty text
// instead of reading past the end. Only the upper bound is checked, so the column must not be
// negative.
const std::string& ColumnText(const std::vector<std::string>& row, int column)
{
    // Static because the function returns a reference, which must outlive the call. The other
    // result refers into the row itself and is valid only as long as the row is unchanged.
    static const std::string empty;
    return column < static_cast<int>(row.size()) ? row[column] : empty;
}

// Works on its own copy, so the caller's text keeps its letter case. The lambda takes an unsigned
// char because toupper is undefined for negative values, which bytes above 127 can be where char
// is signed.
std::string UpperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

const std::vector<TextColumn<ReleaseFileMetaData>>& ReleaseTextColumns()
{
    // Built on the first call and then shared, since it holds member pointers and no record data.
    // Some columns and members have different names, such as kUploadVideoFormat with VideoType and
    // kUploadBroadcastStandard with Carried46, so a pair can't be checked by name alone.
    static const std::vector<TextColumn<R>> columns = {
        {kUploadIsrc, &R::IsrcCode},
        {kUploadUpc, &R::Upc},
        {kUploadMetaTypeId, &R::MetaTypeID},
        {kUploadVersion, &R::Version},
        {kUploadFormat, &R::Format},
        {kUploadTitle, &R::Title},
        {kUploadArtist, &R::Artist},
        {kUploadArtistType, &R::ArtistType},
        {kUploadContributingArtists, &R::ContributingArtists},
        {kUploadAlbum, &R::Album},
        {kUploadAlbumReleaseYear, &R::AlbumReleaseYear},
        {kUploadCopyrightDate, &R::CopyrightDate},
        {kUploadCopyrightOwner, &R::CopyrightOwner},
        {kUploadReleaseYear, &R::ReleaseYear},
        {kUploadGenre, &R::Genre},
        {kUploadLanguage, &R::Language},
        {kUploadSongwriter, &R::Songwriter},
        {kUploadComposer, &R::Composer},
        {kUploadProdCompany, &R::ProdCompany},
        {kUploadProducer, &R::Producer},
        {kUploadDirector, &R::Director},
        {kUploadCinematographer, &R::Cinematographer},
        {kUploadChoreographer, &R::Choreographer},
        {kUploadSpecialFx, &R::SpecialFX},
        {kUploadProductionHouse, &R::ProductionHouse},
        {kUploadDistributor, &R::Distributor},
        {kUploadPublisher, &R::Publisher},
        {kUploadRightsSociety, &R::RightsSociety},
        {kUploadArtistNationality, &R::ArtistNationality},
        {kUploadLength, &R::Length},
        {kUploadVideoFormat, &R::VideoType},
        {kUploadAspectRatio, &R::AspectRatio},
        {kUploadFrameRate, &R::FrameRate},
        {kUploadClosedCaption, &R::ClosedCaption},
        {kUploadAudioConfig, &R::AudioConfig},
        {kUploadFunding, &R::Funding},
        {kUploadMaplMusic, &R::MaplMusic},
        {kUploadMaplArtist, &R::MaplArtist},
        {kUploadMaplProduction, &R::MaplProduction},
        {kUploadMaplLyrics, &R::MaplLyrics},
        {kUploadFacilities, &R::Facilities},
        {kUploadDirection, &R::Direction},
        {kUploadWebsite, &R::Website},
        {kUploadVideoLink, &R::VideoLink},
        {kUploadPublicity, &R::Publicity},
        {kUploadBpm, &R::Bpm},
        {kUploadIntro, &R::Intro},
        {kUploadOutro, &R::Outro},
        {kUploadCaption, &R::Caption},
        {kUploadReserved40, &R::Carried40},
        {kUploadIsShared, &R::IsShared},
        {kUploadBroadcastStandard, &R::Carried46},
        {kUploadVideoDefinition, &R::Carried47},
        {kUploadGridNumber, &R::GridNumber},
        {kUploadLyricsRating, &R::LyricsRating},
    };
    return columns;
}

const std::vector<TextColumn<OrderFileMetaData>>& OrderTextColumns()
{
    // The same scheme with the order columns, which have their own constants; the two tables are
    // not interchangeable even where the member names agree.
    static const std::vector<TextColumn<O>> columns = {
        {kOrderFrameRate, &O::FrameRate},
        {kOrderClosedCaption, &O::ClosedCaption},
        {kOrderAudioConfig, &O::AudioConfig},
        {kOrderLanguage, &O::Language},
        {kOrderVideoFormat, &O::VideoFormat},
        {kOrderAdId, &O::AdId},
        {kOrderBrand, &O::Brand},
        {kOrderSpotTitle, &O::SpotTitle},
        {kOrderOrderNumber, &O::OrderNumber},
        {kOrderProductionHouse, &O::ProductionHouse},
        {kOrderLength, &O::Length},
        {kOrderTitle, &O::Title},
        {kOrderArtist, &O::Artist},
        {kOrderAlbum, &O::Album},
        {kOrderCaption, &O::Caption},
        {kOrderIsShared, &O::IsShared},
        {kOrderBroadcastStandard, &O::Carried21},
        {kOrderVideoDefinition, &O::Carried22},
        {kOrderTelecastNumber, &O::TelecastNumber},
        {kOrderStartOfMessage, &O::StartOfMessage},
        {kOrderEndOfMessage, &O::EndOfMessage},
        {kOrderLengthOfMessage, &O::LengthOfMessage},
        {kOrderProducer, &O::Producer},
        {kOrderDistributor, &O::Distributor},
        {kOrderDirector, &O::Director},
        {kOrderMetaTypeId, &O::MetaTypeID},
    };
    return columns;
}

ReleaseFileMetaData LoadReleaseRow(const std::vector<std::string>& row)
{
    ReleaseFileMetaData file;
    // Columns absent from a short row leave their members empty.
    for (const auto& [column, field] : ReleaseTextColumns()) file.*field = ColumnText(row, column);
    file.DiscNumber = LeadingInteger(ColumnText(row, kUploadDiscNumber));
    file.TrackNumber = LeadingInteger(ColumnText(row, kUploadTrackNumber));
    return file;
}

void WriteBackReleaseRow(const ReleaseFileMetaData& file, const ColumnWriter& write)
{
    // Each table column is written, whether or not its value changed. Only the format is altered
    // on the way out: "mp3" is written as "MP3" while the record keeps "mp3".
    for (const auto& [column, field] : ReleaseTextColumns())
        write(column, column == kUploadFormat ? UpperCased(file.*field) : file.*field);
    // The numbers are formatted anew, so the spelling they had in the loaded row is not preserved.
    write(kUploadDiscNumber, std::to_string(file.DiscNumber));
    write(kUploadTrackNumber, std::to_string(file.TrackNumber));
}

OrderFileMetaData LoadOrderRow(const std::vector<std::string>& row)
{
    OrderFileMetaData file;
    for (const auto& [column, field] : OrderTextColumns()) file.*field = ColumnText(row, column);
    // Any nonzero number sets the flag, and writing back reduces it to "1": a row holding "2"
    // comes back as "1".
    file.TimecodesSet = LeadingInteger(ColumnText(row, kOrderTimecodesSet)) != 0;
    return file;
}

void WriteBackOrderRow(const OrderFileMetaData& file, const ColumnWriter& write)
{
    // Unlike the release path, no order text is changed here, so letter case goes out as stored.
    for (const auto& [column, field] : OrderTextColumns()) write(column, file.*field);
    write(kOrderTimecodesSet, file.TimecodesSet ? "1" : "0");
}

}  // namespace plenk
