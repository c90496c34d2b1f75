/*
 * Derives a burn source's kind from its extension and its title and artist from the file name or
 * the tags inside it. UpperExtension feeds BurnSourceKindOf, and the kind it yields is what
 * ReadBurnTrackTexts branches on: WAV is answered from the path alone, while MP3 and WMA open the
 * file with TagLib. No state is kept between calls, and tag reading that fails ends in placeholder
 * texts, not in an error for the caller.
 */
#include "tools/burn/BurnTrackTexts.h"

#include "core/log/Log.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <taglib/asffile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace plenk {
namespace {

constexpr char kUnknown[] = "Unknown";

std::string OrUnknown(const TagLib::String& text) { return text.isEmpty() ? kUnknown : text.to8Bit(true); }

// A tag without this frame gives an empty string, which lets the caller go on to its next choice.
// Of several frames with the same id the first counts.
TagLib::String FirstFrameText(const TagLib::ID3v2::Tag& tag, const char* id)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
    return frames.isEmpty() ? TagLib::String() : frames.front()->toString();
}

BurnTrackTexts Mp3Texts(const std::string& path)
{
    BurnTrackTexts texts{kUnknown, kUnknown};
    // The false skips the audio properties; the tag is enough here.
    TagLib::MPEG::File file(path.c_str(), false);
    // ID3v2Tag(false) gives null when the file has no such tag, instead of creating an empty one.
    const TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    if (!tag) return texts;
    // The first non-empty frame wins: with an empty TPE1 and "Ann" in TPE2 the artist is "Ann",
    // and TOPE is not looked at.
    for (const char* id : {"TPE1", "TPE2", "TOPE"}) {
        const TagLib::String artist = FirstFrameText(*tag, id);
        if (!artist.isEmpty()) {
            texts.artist = artist.to8Bit(true);
            break;
        }
    }
    texts.title = OrUnknown(FirstFrameText(*tag, "TIT2"));
    return texts;
}

BurnTrackTexts WmaTexts(const std::string& path)
{
    TagLib::ASF::File file(path.c_str(), false);
    const TagLib::ASF::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) return {kUnknown, kUnknown};
    return {OrUnknown(tag->title()), OrUnknown(tag->artist())};
}

}  // namespace

std::string UpperExtension(const std::string& path)
{
    // Cutting the folders off first keeps their dots out of the search: "/mix.v2/song" has no
    // extension, while "/mix/a.b.mp3" gives "MP3".
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot + 1);
    // std::toupper is undefined for negative values, so the bytes of non-ASCII names go in as
    // unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

BurnSourceKind BurnSourceKindOf(const std::string& path)
{
    const std::string extension = UpperExtension(path);
    if (extension == "WAV") return BurnSourceKind::Wav;
    if (extension == "MP3") return BurnSourceKind::Mp3;
    if (extension == "WMA") return BurnSourceKind::Wma;
    return BurnSourceKind::None;
}

BurnTrackTexts ReadBurnTrackTexts(const std::string& path, BurnSourceKind kind)
{
    // "/music/Live/01 Intro.wav" gives the title "01 Intro" and the artist "Live". A bare "01
    // Intro.wav" has no folder, so its artist is empty, not "Unknown".
    if (kind == BurnSourceKind::Wav) {
        const std::filesystem::path file(path);
        return {file.stem().string(), file.parent_path().filename().string()};
    }
    try {
        if (kind == BurnSourceKind::Mp3) return Mp3Texts(path);
        if (kind == BurnSourceKind::Wma) return WmaTexts(path);
    } catch (const std::exception&) {
        WriteLogError("PLENK Manager: CDlgWatermarkScanner: Exception writing MP3 Tag was thrown.",
                      PLENK_LOCATION("DlgBurn"));
    }
    return {kUnknown, kUnknown};
}

}  // namespace plenk
