/*
 * Fills an Mp3Tags record from the ID3v2 frames of an MP3. ReadMp3Tags opens the file through
 * TagLib and asks FirstText for one frame id after another; a missing frame comes back as empty
 * text, so the fall-backs need only test for empty. The TRCK and TCON texts then pass through
 * TrackNumberText and GenreName, which work on plain strings and touch no file.
 */
#include "upload/files/Mp3Tags.h"

#include <cctype>
#include <cstdlib>
#include <id3v2frame.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

namespace plenk {

namespace {

// ID3v1 genres with the extensions of the common players, 0 to 147.
constexpr const char* kGenres[] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Afro-Punk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock ",
    "Merengue",
    "Salsa",
    "Trash Metal",
    "Anime",
    "JPop",
    "Synthpop",
};
// An entry's position is its genre number, so a line added or dropped would shift the genres after
// it. This stops the build when the count changes, though not when two entries swap.
static_assert(std::size(kGenres) == 148);

bool AllDigits(const std::string& text)
{
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The first text of the first frame with this id; empty when there is none.
std::string FirstText(const TagLib::ID3v2::Tag& tag, const char* id)
{
    const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
    if (frames.isEmpty()) return {};
    // A text frame may hold several values; only the first is taken, where toString would join
    // them. The true argument asks for UTF-8.
    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frames.front())) {
        const TagLib::StringList fields = text->fieldList();
        return fields.isEmpty() ? std::string() : fields.front().to8Bit(true);
    }
    return frames.front()->toString().to8Bit(true);
}

}  // namespace

std::string GenreName(const std::string& tcon)
{
    std::string number = tcon;
    // Removes the brackets only when they enclose the whole text: "(17)" becomes "17" and ends as
    // "Rock", while "(4)Disco" fails the digit test and is returned unchanged.
    if (number.size() > 2 && number.front() == '(' && number.back() == ')')
        number = number.substr(1, number.size() - 2);
    if (!AllDigits(number)) return tcon;
    // Three digits are enough for the last index, 147, and the limit keeps atoi far from overflow.
    // Leading zeros count too, so "0017" gives the empty text.
    if (number.size() > 3) return {};
    const int index = std::atoi(number.c_str());
    return index < static_cast<int>(std::size(kGenres)) ? kGenres[index] : std::string();
}

std::string TrackNumberText(const std::string& trck)
{
    // atoi stops at the first non-digit, so "7/12" is read as 7 and gets its zero, while "12/15"
    // is read as 12 and stays. Without the digit test a text such as "A1" would count as 0 and
    // gain a zero too.
    const bool leadingDigit = !trck.empty() && std::isdigit(static_cast<unsigned char>(trck.front()));
    return leadingDigit && std::atoi(trck.c_str()) < 10 ? "0" + trck : trck;
}

Mp3Tags ReadMp3Tags(const std::string& path, const std::string& fileName)
{
    Mp3Tags tags;
    // The false skips the audio properties, which no field here needs. The tag belongs to this
    // object, so file must stay alive as long as tag is read.
    TagLib::MPEG::File file(path.c_str(), false);
    const TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    const auto text = [&](const char* id) { return tag ? FirstText(*tag, id) : std::string(); };
    // A frame that exists but is empty is passed over like a missing one: with an empty TPE1 and
    // "Various" in TPE2, the artist is "Various".
    for (const char* id : {"TPE1", "TPE2", "TOPE"}) {
        tags.artist = text(id);
        if (!tags.artist.empty()) break;
    }
    if (tags.artist.empty()) tags.artist = "Unknown";
    tags.title = text("TIT2");
    if (tags.title.empty()) tags.title = fileName;
    tags.album = text("TALB");
    const std::string track = text("TRCK");
    tags.trackNumber = track.empty() ? "Unknown" : TrackNumberText(track);
    tags.composer = text("TCOM");
    tags.lyricist = text("TEXT");
    tags.publisher = text("TPUB");
    tags.isrc = text("TSRC");
    tags.year = text("TYER");
    if (tags.year.empty()) tags.year = text("TDRC");
    tags.genre = GenreName(text("TCON"));
    return tags;
}

}  // namespace plenk
