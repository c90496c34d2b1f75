/*
 * Turns filled metadata records into XML fragments. Each build method only reads its record and
 * joins one helper call per element, so the order of the calls is the order in the output. The
 * choice of helper decides what an unset field does: it disappears, stays as an empty element or
 * goes out as a number. Changing a helper therefore changes which elements a receiver sees, even
 * when the values stay the same.
 */
#include "upload/metadata/AssetMetadata.h"

#include "upload/metadata/MetadataXmlElements.h"

namespace plenk {

namespace {

// The three element forms: C (character data, always written), P (plain,
// left out when empty), N (number).
std::string C(std::string_view name, const std::string& value) { return AppendCDataElement(name, value, true); }
// Differs from C only in the last flag. With an empty title and an empty upc, C still writes the
// title element, while P adds nothing for upc.
std::string P(std::string_view name, const std::string& value) { return AppendCDataElement(name, value, false); }
// Takes no account of unset fields: a number nobody filled is passed on as its default 0. Bool
// members convert to int on the way in, so false becomes 0 and true becomes 1.
std::string N(std::string_view name, int number) { return AppendNumberElement(name, number); }

}  // namespace

// Here intro is text and drops out when empty, while order audio holds it as a number. The bool
// mapl goes through N like the four level codes after it.
std::string AudioAssetMetadata::BuildAudioMetadataXml() const
{
    return P("status", status) + C("producer", producer) + N("trackNumber", trackNumber) + C("artist", artist) +
           C("title", title) + C("album", album) + P("length", length) + P("intro", intro) + P("outro", outro) +
           P("website", website) + C("copyrightOwner", copyrightOwner) + C("composer", composer) +
           N("discNumber", discNumber) + P("genre", genre) + P("isrcCode", isrcCode) + C("lyrics", lyrics) +
           C("publisher", publisher) + C("contributingArtists", contributingArtists) + P("sampleRate", sampleRate) +
           C("songwriter", songwriter) + P("lyricsRating", lyricsRating) + P("publicity", publicity) +
           P("copyrightDate", copyrightDate) + P("bitDepth", bitDepth) + P("bpm", bpm) + P("videoLink", videoLink) +
           N("mapl", mapl) + N("maplMusic", maplMusic) + N("maplArtist", maplArtist) +
           N("maplProduction", maplProduction) + N("maplLyrics", maplLyrics) + P("gridNumber", gridNumber) +
           P("upc", upc) + P("isShared", isShared);
}

// Two elements differ from the order video and must not be copied across: the caption element is
// closeCaption here and closedCaption there, and scc is a number here but text there. The three
// authorisation flags are bools written as 0 or 1.
std::string MusicVideoAssetMetadata::BuildMusicVideoMetadataXml() const
{
    return P("status", status) + C("artist", artist) + C("title", title) + C("album", album) + P("length", length) +
           P("albumReleaseYear", albumReleaseYear) + C("distributor", distributor) +
           C("productionHouse", productionHouse) + C("director", director) + C("producer", producer) +
           P("closeCaption", closeCaption) + C("composer", composer) + P("genre", genre) + P("isrcCode", isrcCode) +
           C("lyrics", lyrics) + C("publisher", publisher) + C("songwriter", songwriter) + P("filename", filename) +
           N("mapl", mapl) + N("maplMusic", maplMusic) + N("maplArtist", maplArtist) +
           N("maplProduction", maplProduction) + N("maplLyrics", maplLyrics) + P("qualityControl", qualityControl) +
           N("videoSDHD", videoSDHD) + P("productionCompany", productionCompany) + P("rightsSociety", rightsSociety) +
           P("copyrightDate", copyrightDate) + C("copyrightOwner", copyrightOwner) +
           C("cinematographer", cinematographer) + P("specialFX", specialFX) + C("choreographer", choreographer) +
           P("upc", upc) + P("videoAspect", videoAspect) + P("audioConfig", audioConfig) + N("artistType", artistType) +
           P("frameRate", frameRate) + P("version", version) + C("contributingArtists", contributingArtists) +
           P("language", language) + P("artistNationality", artistNationality) + P("funding", funding) +
           P("releaseYear", releaseYear) + P("gridNumber", gridNumber) + N("scc", scc) + P("direction", direction) +
           P("facilities", facilities) + N("mtvUseAuthorization", mtvUseAuthorization) +
           N("mtvUseAuthorization2", mtvUseAuthorization2) + N("musicChoiceAutherization", musicChoiceAutherization) +
           P("slate", slate) + P("afd", afd) + N("submissionStatus", submissionStatus) + P("som", som) + P("eom", eom) +
           P("duration", duration) + P("sourceLoudness", sourceLoudness) + P("sourcePeak", sourcePeak) +
           P("isShared", isShared);
}

// The file name is written before the caption although the record declares them the other way
// round, so the call order here counts, not the declaration order. Artist, title and album appear
// even when empty.
std::string ImageAssetMetadata::BuildImageMetadataXml() const
{
    return P("status", status) + C("artist", artist) + C("title", title) + C("album", album) + P("filename", filename) +
           P("isAlbumCover", isAlbumCover) + P("caption", caption) + P("isShared", isShared);
}

// Serves release and order documents alike. Only title is unconditional, so a record with nothing
// filled still gives a fragment holding an empty title element.
std::string DocumentAssetMetadata::BuildDocumentMetadataXml() const
{
    return P("status", status) + C("title", title) + P("filename", filename) + P("isShared", isShared);
}

std::string AdAudioAssetMetadata::BuildAdAudioMetadataXml() const
{
    return P("status", status) + C("brand", brand) + C("title", title) + P("copyrightDate", copyrightDate) +
           P("copyrightOwner", copyrightOwner) + N("discNumber", discNumber) + P("filename", filename) +
           N("intro", intro) + P("isci", isci) + P("length", length) + C("name", name) + P("orderNumber", orderNumber) +
           P("outro", outro) + C("productionHouse", productionHouse) + P("sampleRate", sampleRate) +
           N("trackNumber", trackNumber) + P("website", website) + P("bitDepth", bitDepth) + P("isShared", isShared);
}

// XML names are case-sensitive, so Filename is a different element from the filename of the other
// records. As scc is text here, it vanishes when empty instead of going out as 0.
std::string AdVideoAssetMetadata::BuildAdVideoMetadataXml() const
{
    return P("status", status) + C("brand", brand) + C("title", title) + P("closedCaption", closedCaption) +
           C("director", director) + C("distributor", distributor) + P("Filename", Filename) +
           P("frameRate", frameRate) + P("isci", isci) + P("language", language) + P("length", length) +
           P("jobNumber", jobNumber) + C("producer", producer) + C("productionHouse", productionHouse) +
           P("type", type) + P("qualityControl", qualityControl) + N("videoSDHD", videoSDHD) +
           P("jobNumber", jobNumber) + P("audioConfig", audioConfig) + P("telecasterNumber", telecasterNumber) +
           P("som", som) + P("eom", eom) + P("duration", duration) + P("sourceLoudness", sourceLoudness) +
           P("sourcePeak", sourcePeak) + P("scc", scc) + P("slate", slate) + P("afd", afd) + P("isShared", isShared);
}

// An order image has no artist, album or brand element. Only title is written regardless of its
// content; the other four depend on their text.
std::string AdImageAssetMetadata::BuildAdImageMetadataXml() const
{
    return P("status", status) + C("title", title) + P("filename", filename) + P("isAlbumCover", isAlbumCover) +
           P("isShared", isShared);
}

}  // namespace plenk
