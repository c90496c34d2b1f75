/*
 * Reads single entries of the transfer arrays and converts metadata texts into the codes and words
 * that the manifest builders write. The list-based codes come from a text's position in a fixed
 * table, found by IndexIn with either a case-blind or an exact comparison. Unknown text gives a
 * fallback value instead of an error, while a file index outside the arrays makes at() throw
 * std::out_of_range.
 */
#include "upload/metadata/TransferFileArrays.h"

#include "core/settings/SettingKeys.h"
#include "platform/text/AsciiCase.h"

#include <algorithm>

namespace plenk {

namespace {

using platform::Lower;
using platform::Upper;

bool EqualsNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// The positions in these three tables are the codes sent out, so reordering or inserting an entry
// changes the output.
constexpr const char* kVideoTypes[] = {"NTSC SD", "NTSC HD", "PAL SD", "PAL HD"};
constexpr const char* kArtistTypes[] = {"Individual", "Group", "Collaboration"};
constexpr const char* kRightsSocieties[] = {"ASCAP", "BMI",   "SESAC",  "SoundExchange",
                                            "SOCAN", "CMRRA", "SODRAC", "SPACQ"};

// Position of the text in the list, compared by `equal`; -1 when absent.
template <size_t N, typename Equal>
int IndexIn(const char* const (&list)[N], const std::string& text, Equal equal)
{
    for (size_t i = 0; i < N; ++i)
        if (equal(text, list[i])) return static_cast<int>(i);
    return -1;
}

const auto kExact = [](const std::string& a, const std::string& b) { return a == b; };

}  // namespace

int FileMetaTypeId(const TransferFileArrays& arrays, int index)
{
    return ReadInteger(arrays.FileMetaTypeIds.at(index));
}

std::string FileNameValue(const TransferFileArrays& arrays, int index, const std::string& base)
{
    return base + "." + arrays.FileFormats.at(index);
}

int MaplLevelCode(std::string text)
{
    text = Upper(std::move(text));
    if (text == "PARTIAL") return 1;
    if (text == "FULL") return 2;
    return 0;  // "NONE" and anything else
}

int VideoTypeCode(const std::string& text)
{
    const int code = IndexIn(kVideoTypes, text, EqualsNoCase);
    // 5 lies outside the table positions 0 to 3, so an unknown format can't be mistaken for a
    // listed one.
    return code < 0 ? 5 : code;
}

int ExactVideoTypeCode(const std::string& text)
{
    const int code = IndexIn(kVideoTypes, text, kExact);
    return code < 0 ? 5 : code;
}

// IndexIn gives -1 for unknown text and max lifts it to 0, so unknown text and "Individual" give
// the same code.
int ArtistTypeCode(const std::string& text) { return std::max(0, IndexIn(kArtistTypes, text, EqualsNoCase)); }

int ExactArtistTypeCode(const std::string& text) { return std::max(0, IndexIn(kArtistTypes, text, kExact)); }

std::string RightsSocietyName(const std::string& text)
{
    const int number = ReadInteger(text);
    // Society numbers start at 1 and the table at 0: "3" reads entry 2, "SESAC". The range test
    // guards the table access.
    return number >= 1 && number <= 8 ? kRightsSocieties[number - 1] : "";
}

std::string ClosedCaptionCode(const std::string& text) { return EqualsNoCase(text, "yes") ? "1" : "0"; }

std::string ExactClosedCaptionCode(const std::string& text) { return text == "Yes" ? "1" : "0"; }

std::string TimeCodeValue(const std::string& text) { return text == "  :  :  :  " ? "00:00:00:00" : text; }

std::string SharedText(const std::string& text) { return ReadInteger(text) == 1 ? "true" : "false"; }

std::string ExactSharedText(const std::string& text) { return text == "1" ? "true" : "false"; }

std::string RemoveSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

std::string CleanLink(std::string text)
{
    text = Lower(std::move(text));
    for (size_t at = text.find("http://"); at != std::string::npos; at = text.find("http://", at)) text.erase(at, 7);
    return text;
}

std::string UnknownIfEmpty(const std::string& text) { return text.empty() ? "Unknown" : text; }

}  // namespace plenk
