// The conversions that turn metadata texts into what the service expects.
#include "core/settings/SettingKeys.h"
#include "upload/metadata/TransferFileArrays.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {

using Conversion = std::string (*)(const std::string&);

// These wrappers turn number codes into text, so that one table can hold every conversion under a
// single function type. A code of 0 is therefore expected as "0".
std::string Mapl(const std::string& t) { return std::to_string(MaplLevelCode(t)); }
std::string VideoType(const std::string& t) { return std::to_string(VideoTypeCode(t)); }
std::string ExactVideoType(const std::string& t) { return std::to_string(ExactVideoTypeCode(t)); }
std::string ArtistType(const std::string& t) { return std::to_string(ArtistTypeCode(t)); }
std::string ExactArtistType(const std::string& t) { return std::to_string(ExactArtistTypeCode(t)); }
// Takes the number at the start of the text and ignores what follows: "2 of 3" gives 2. Text that
// does not start with a number, such as "Disc 2", gives 0.
std::string Decimal(const std::string& t) { return std::to_string(ReadInteger(t)); }
std::string Spaces(const std::string& t) { return RemoveSpaces(t); }
std::string Link(const std::string& t) { return CleanLink(t); }

// The name only labels a failure. The text is turned into a std::string at the call, so no pointer
// here may be null.
struct Row {
    const char* name;
    Conversion convert;
    const char* text;
    const char* expected;
};

const Row kRows[] = {
    {"MAPL", Mapl, "NONE", "0"},
    {"MAPL", Mapl, "partial", "1"},
    {"MAPL", Mapl, "Full", "2"},
    {"MAPL", Mapl, "partial ", "0"},
    {"MAPL", Mapl, "", "0"},
    {"video type", VideoType, "NTSC SD", "0"},
    {"video type", VideoType, "ntsc hd", "1"},
    {"video type", VideoType, "Pal Sd", "2"},
    {"video type", VideoType, "pal hd", "3"},
    {"video type", VideoType, "", "5"},
    {"video type", VideoType, "PAL HD ", "5"},
    {"exact video type", ExactVideoType, "PAL HD", "3"},
    {"exact video type", ExactVideoType, "pal hd", "5"},
    {"artist type", ArtistType, "individual", "0"},
    {"artist type", ArtistType, "GROUP", "1"},
    {"artist type", ArtistType, "collaboration", "2"},
    {"artist type", ArtistType, "Band", "0"},
    {"exact artist type", ExactArtistType, "Group", "1"},
    {"exact artist type", ExactArtistType, "group", "0"},
    {"society", RightsSocietyName, "1", "ASCAP"},
    {"society", RightsSocietyName, "2", "BMI"},
    {"society", RightsSocietyName, "3", "SESAC"},
    {"society", RightsSocietyName, "4", "SoundExchange"},
    {"society", RightsSocietyName, "5", "SOCAN"},
    {"society", RightsSocietyName, "6", "CMRRA"},
    {"society", RightsSocietyName, "7", "SODRAC"},
    {"society", RightsSocietyName, " 8", "SPACQ"},
    {"society", RightsSocietyName, "0", ""},
    {"society", RightsSocietyName, "9", ""},
    {"society", RightsSocietyName, "-2", ""},
    {"society", RightsSocietyName, "", ""},
    {"society", RightsSocietyName, "BMI", ""},
    {"no blanks", Spaces, "Fade  Out Slow", "FadeOutSlow"},
    {"no blanks", Spaces, "Stereo 5.1\tLR", "Stereo5.1\tLR"},
    {"link", Link, "HTTP://WWW.Example.COM/Path", "www.example.com/path"},
    {"link", Link, "https://Example.com/A", "https://example.com/a"},
    {"link", Link, "a.com/http://b", "a.com/b"},
    {"decimal", Decimal, "2 of 3", "2"},
    {"decimal", Decimal, "  -4x", "-4"},
    {"decimal", Decimal, "Disc 2", "0"},
    {"decimal", Decimal, "", "0"},
    {"closed caption", ClosedCaptionCode, "YES", "1"},
    {"closed caption", ClosedCaptionCode, "yes", "1"},
    {"closed caption", ClosedCaptionCode, "y", "0"},
    {"closed caption", ClosedCaptionCode, "No", "0"},
    {"closed caption", ClosedCaptionCode, "", "0"},
    {"exact closed caption", ExactClosedCaptionCode, "Yes", "1"},
    {"exact closed caption", ExactClosedCaptionCode, "yes", "0"},
    {"time code", TimeCodeValue, "  :  :  :  ", "00:00:00:00"},
    {"time code", TimeCodeValue, "01:  :  :  ", "01:  :  :  "},
    {"time code", TimeCodeValue, "", ""},
    {"shared", SharedText, "1", "true"},
    {"shared", SharedText, " 1", "true"},
    {"shared", SharedText, "01", "true"},
    {"shared", SharedText, "", "false"},
    {"exact shared", ExactSharedText, "1", "true"},
    {"exact shared", ExactSharedText, " 1", "false"},
    {"exact shared", ExactSharedText, "01", "false"},
    {"unknown", UnknownIfEmpty, "", "Unknown"},
    {"unknown", UnknownIfEmpty, " ", " "},
};

}  // namespace

// Rows are independent, and EXPECT lets the loop go on, so one run reports every wrong row. The
// text is printed in quotes so that leading and trailing blanks can be seen.
TEST(MetadataConversions, Table)
{
    for (const auto& row : kRows)
        EXPECT_EQ(row.convert(row.text), row.expected) << row.name << " of \"" << row.text << "\"";
}
