/*
 * Checks the general helpers for identifiers, sizes, text escaping, file names, moves, copies,
 * clean-up and browser commands. Most tests run a table of inputs against exact results; those
 * touching files work on real ones in a temporary folder of their own. Several set a message or a
 * target file to a known value first, so that a failing call can be shown to have left it alone.
 * Steps within a file test build on each other, as each one starts from the files the last one
 * left.
 */
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using plenk::test::Md5sum;
using plenk::test::ReadFile;
using plenk::test::TempDir;
using plenk::test::WriteFile;
using plenk::test::WriteRandomFile;

namespace {

// Truncating an empty file upwards sets its length without writing data, so a file of several GiB
// takes hardly any disk space. The check is an EXPECT because an ASSERT can't be used in a
// function that returns a value.
std::string SparseFile(const TempDir& dir, const std::string& name, std::int64_t size)
{
    std::string path = dir / name;
    WriteFile(path, "");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
}

}  // namespace

TEST(Utility, GuidTextAlwaysHasTheFullShape)
{
    // The fixed widths catch a group printed without its leading zeros. The match covers the whole
    // text, so nothing may stand before or after it.
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string guid = CreateGuidText();
        ASSERT_TRUE(std::regex_match(guid, shape)) << guid;
        seen.insert(guid);
    }
    // The set drops duplicates, so a full count means that no identifier came twice.
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Utility, SizesAre64Bit)
{
    TempDir dir;
    // The LL suffix makes the product 64-bit from the first step. Cut to 32 bits, 5 GiB would read
    // as 1 GiB.
    std::int64_t fiveGiB = 5LL * 1024 * 1024 * 1024;
    std::string big = SparseFile(dir, "big.bin", fiveGiB);
    EXPECT_EQ(GetFileSize64(big), fiveGiB);
    EXPECT_EQ(GetFileLength(big), fiveGiB);
    EXPECT_EQ(FormatFileSizeKB(big), "5242880 KB");
    // A missing file has size 0 here but throws from GetFileLength, so only the latter tells it
    // from an empty file.
    EXPECT_EQ(GetFileSize64(dir / "missing"), 0);
    EXPECT_THROW(GetFileLength(dir / "missing"), std::system_error);
}

TEST(Utility, FormatFileSizeKB)
{
    TempDir dir;
    // Kilobytes are rounded down: 1023999 bytes is one short of 1000 KB and shows 999. The comma
    // is used from 1,000 to 999,999 KB; from 1000000 KB on the digits run together.
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {1023, "0 KB"},
        {999 * 1024, "999 KB"},
        {1024000, "1,000 KB"},
        {1023999, "999 KB"},
        {12345 * 1024, "12,345 KB"},
        {123456 * 1024LL, "123,456 KB"},
        {999999 * 1024LL, "999,999 KB"},
        {1024000000, "1000000 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFileSizeKB(SparseFile(dir, "f", c.bytes)), c.text) << c.bytes;
}

TEST(Utility, FormatDuration)
{
    // Minutes below ten are padded with a space, but zero minutes show as "00". Hours are not
    // split off: 3725 seconds is 62 minutes and 5 seconds.
    struct Case {
        int seconds;
        const char* text;
    } cases[] = {{0, "00:00"},   {5, "00:05"},   {59, "00:59"},   {60, " 1:00"},  {65, " 1:05"},
                 {599, " 9:59"}, {600, "10:00"}, {3599, "59:59"}, {3725, "62:05"}};
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(Utility, CheckDiskSpace)
{
    TempDir dir;
    std::string message = "untouched";
    EXPECT_TRUE(CheckDiskSpace(0, dir.path(), message));
    EXPECT_EQ(message, "untouched");

    std::int64_t huge = 1LL << 60;  // beyond any disk: shows the 64-bit figures
    EXPECT_FALSE(CheckDiskSpace(huge, dir.path(), message));
    // Searching backwards from position 0 can match only at the start. The free space after
    // "Available: " differs between machines and is left out.
    EXPECT_EQ(message.rfind(
                  "The drive(" + dir.path() + ") is out of space.\n\nRequired: 1125899906842624 KB\nAvailable: ", 0),
              0u)
        << message;

    message = "untouched";
    // False has two meanings: too little space, with a message, or a folder that can't be asked
    // about, with the message left as it was.
    EXPECT_FALSE(CheckDiskSpace(0, dir / "missing", message));
    EXPECT_EQ(message, "untouched");
}

TEST(Utility, TextEncodings)
{
    // Each replaced character becomes "plenk" and its decimal code, so "&" is plenk38 and "(1)" is
    // plenk40, 1, plenk41. Spaces stay.
    EXPECT_EQ(EncodeSpecialCharacters("A&B (1).wav"), "Aplenk38B plenk401plenk41plenk46wav");
    EXPECT_EQ(EncodeSpecialCharacters("a+b_c \xC3\xA9"), "a+b_c \xC3\xA9");
    // This is the rest of the ASCII punctuation; "&", "(", ")" and "." are covered above, and "+"
    // and "_" are kept.
    EXPECT_EQ(EncodeSpecialCharacters("!\"#$%'*,-/:;<=>?@[\\]^`{|}~"),
              "plenk33plenk34plenk35plenk36plenk37plenk39plenk42plenk44plenk45plenk47plenk58plenk59plenk60plenk61"
              "plenk62plenk63plenk64plenk91plenk92plenk93plenk94plenk96plenk123plenk124plenk125plenk126");

    EXPECT_EQ(EscapeXmlText("R&B <Mix>"), "R&amp;B &lt;Mix&gt;");
    // Text that is already escaped is escaped again, so a value must pass through here only once.
    EXPECT_EQ(EscapeXmlText("&lt;"), "&amp;lt;");
    EXPECT_EQ(EscapeXmlText("\"it's\""), "&quot;it&apos;s&quot;");
    EXPECT_EQ(EscapeControls("a\r\nb\x01\t\x7f"), "a\\r\\nb\\x01\\t\\x7F");
}

TEST(Utility, EscapeXmlForms)
{
    // Content leaves quotes alone and QuotedContent escapes them too. CData escapes nothing but
    // has to break up "]]>", which would end the section: it closes after "]]" and opens a new
    // section for ">". Forbidden characters must be dropped before that search, not after it.
    struct Row {
        const char* text;
        XmlTextForm form;
        const char* expected;
    } rows[] = {
        {"Plain text, \"quoted\" it's", XmlTextForm::Content, "Plain text, \"quoted\" it's"},
        {"R&B <Mix>", XmlTextForm::Content, "R&amp;B &lt;Mix&gt;"},
        {"\"it's\"", XmlTextForm::QuotedContent, "&quot;it&apos;s&quot;"},
        {"a]]>b<&", XmlTextForm::CData, "a]]]]><![CDATA[>b<&"},
        {"]]>]]>", XmlTextForm::CData, "]]]]><![CDATA[>]]]]><![CDATA[>"},
        {"]]\x01>", XmlTextForm::CData, "]]]]><![CDATA[>"},  // dropping a character can join "]]>"
        // Allowed controls and every UTF-8 length stay; forbidden ones go.
        {"tab\tnl\ncr\r", XmlTextForm::Content, "tab\tnl\ncr\r"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", XmlTextForm::Content, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5"},
        {"a\x01\x1f\x7f"
         "b",
         XmlTextForm::Content,
         "a\x7f"
         "b"},
        {"a\xff\xc0\xaf"
         "b",
         XmlTextForm::Content, "ab"},  // stray and overlong bytes
        {"a\xed\xa0\x80"
         "b",
         XmlTextForm::Content, "ab"},  // encoded surrogate
        {"a\xef\xbf\xbe"
         "b\xef\xbf\xbf",
         XmlTextForm::Content, "ab"},  // U+FFFE, U+FFFF
        {"a\xf4\x90\x80\x80"
         "b",
         XmlTextForm::Content, "ab"},                    // above U+10FFFF
        {"cut \xe2\x82", XmlTextForm::Content, "cut "},  // sequence cut short
    };
    for (const auto& row : rows) EXPECT_EQ(EscapeXml(row.text, row.form), row.expected) << row.text;
    // This case stands outside the table because a plain C string would end at the NUL; the length
    // 3 keeps it in.
    EXPECT_EQ(EscapeXml(std::string("a\0b", 3), XmlTextForm::Content), "ab");
}

TEST(Utility, MoveCutsOnlyALongFileNameAndReplacesAtomically)
{
    TempDir dir;
    std::string folder = dir / std::string(200 - dir.path().size(), 'd');
    std::filesystem::create_directories(folder);
    // A long path is no reason to cut: Linux has no 260-character limit.
    std::string target = folder + "/" + std::string(300 - folder.size() - 5, 'f') + ".wav";
    // The 5 taken off above is for the slash and ".wav". The file name stays well under 255 bytes,
    // so only the length of the path is on trial.
    ASSERT_EQ(target.size(), 300u);
    WriteFile(dir / "src.wav", "audio");
    ASSERT_TRUE(MoveFileWithPathLimit(dir / "src.wav", target));
    EXPECT_EQ(ReadFile(target), "audio");
    EXPECT_FALSE(std::filesystem::exists(dir / "src.wav"));

    // A file name over 255 bytes is cut to 255, its extension kept.
    std::string longName = folder + "/" + std::string(300, 'g') + ".wav";
    WriteFile(dir / "src.wav", "long");
    ASSERT_TRUE(MoveFileWithPathLimit(dir / "src.wav", longName));
    // The name had 304 bytes; 251 letters and the 4 of ".wav" make 255.
    EXPECT_EQ(ReadFile(folder + "/" + std::string(251, 'g') + ".wav"), "long");

    WriteFile(dir / "a", "new");
    WriteFile(dir / "b", "old");
    ASSERT_TRUE(MoveFileWithPathLimit(dir / "a", dir / "b"));
    EXPECT_EQ(ReadFile(dir / "b"), "new");
    EXPECT_FALSE(MoveFileWithPathLimit(dir / "a", dir / "c")) << "the source is gone";
}

TEST(Utility, FileNamesAreFittedToTwoHundredFiftyFiveBytesAtAWholeCharacter)
{
    // Repeats a whole character of several bytes, which the string constructor can't do.
    auto times = [](const std::string& text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += text;
        return out;
    };
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac";  // two and three bytes
    // The suffix and extension are taken from the 255 bytes first, and the stem gets what is left.
    // With ".wav" that is 251 bytes, room for 125 two-byte characters, as a 126th would be split.
    // With "(1)" as well it is 248, exactly 124 of them. An extension too long to keep is cut like
    // the rest of the name.
    struct Case {
        const char* name;
        std::string path, suffix, expected;
    } cases[] = {
        {"fits", "/a.b/" + std::string(251, 'x') + ".wav", "", "/a.b/" + std::string(251, 'x') + ".wav"},
        {"ascii", "/m/" + std::string(300, 'x') + ".wav", "", "/m/" + std::string(251, 'x') + ".wav"},
        {"two-byte characters", "/m/" + times(e, 140) + ".wav", "", "/m/" + times(e, 125) + ".wav"},
        {"three-byte characters", "/m/" + times(euro, 100) + ".mpeg", "", "/m/" + times(euro, 83) + ".mpeg"},
        {"no extension, dot in a folder", "/v1.2/" + std::string(300, 'x'), "", "/v1.2/" + std::string(255, 'x')},
        {"suffix", "/m/" + times(e, 140) + ".wav", "(1)", "/m/" + times(e, 124) + "(1).wav"},
        {"short name with suffix", "/m/Song.wav", "(12)", "/m/Song(12).wav"},
        {"an extension with no room", "/m/a." + std::string(300, 'x'), "", "/m/a." + std::string(253, 'x')},
        {"no folder", std::string(256, 'x'), "", std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitFileName(c.path, c.suffix), c.expected) << c.name;
        // Without a slash rfind gives npos, and the unsigned sum wraps round to the full length,
        // so the row with no folder needs no case of its own.
        EXPECT_LE(c.expected.size() - c.expected.rfind('/') - 1, 255u) << c.name;
    }
}

TEST(Utility, MoveAcrossFileSystems)
{
    TempDir here;
    struct stat a {
    }, b{};
    // A rename can't cross file systems, so the move has to copy the bytes and remove the source.
    // That is exercised only when the two folders are on different devices.
    if (stat(here.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    // The target lies outside the temporary folder, so the process id keeps parallel runs apart
    // and the test removes the file itself.
    std::string target = "/dev/shm/plenk-move-test-" + std::to_string(getpid());
    WriteFile(target, "old");
    WriteFile(here / "src", std::string(3 << 20, 'x'));
    ASSERT_TRUE(MoveFileWithPathLimit(here / "src", target));
    EXPECT_EQ(ReadFile(target), std::string(3 << 20, 'x'));
    EXPECT_FALSE(std::filesystem::exists(here / "src"));
    std::filesystem::remove(target);
}

TEST(Utility, CopyFileWholeKeepsEveryByteAndTheMode)
{
    TempDir dir;
    WriteRandomFile(dir / "big", (70ll << 20) + 4097);  // more than two writeback chunks, an odd tail
    chmod((dir / "big").c_str(), 0640);
    // The target exists beforehand with other content, so both its bytes and its mode have to be
    // replaced.
    WriteFile(dir / "copy", "older");
    ASSERT_TRUE(CopyFileWhole(dir / "big", dir / "copy"));
    EXPECT_EQ(Md5sum(dir / "copy"), Md5sum(dir / "big"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(CopyFileWhole(dir / "missing", dir / "copy"));
    EXPECT_EQ(Md5sum(dir / "copy"), Md5sum(dir / "big")) << "a failed copy leaves the target alone";
    // The two entries are "big" and "copy".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temp file left";
}

TEST(Utility, WithoutExtensionDropsTheWholeExtension)
{
    // Only the last dot of the file name counts. A dot in a folder name or at the start of a
    // hidden file begins no extension.
    const std::pair<const char*, const char*> cases[] = {{"/v/clip.mov", "/v/clip"},
                                                         {"/v/clip.mpeg", "/v/clip"},
                                                         {"/v/clip.m2ts", "/v/clip"},
                                                         {"/v/a.b/clip", "/v/a.b/clip"},
                                                         {"/v/.hidden", "/v/.hidden"},
                                                         {"clip.tar.gz", "clip.tar"},
                                                         {"clip", "clip"}};
    for (const auto& [path, expected] : cases) EXPECT_EQ(WithoutExtension(path), expected) << path;
}

TEST(Utility, DeleteFolderFilesKeepsSubfolders)
{
    TempDir dir;
    WriteFile(dir / "a.tmp", "a");
    WriteFile(dir / "b", "b");
    WriteFile(dir / "sub/c", "c");
    DeleteFolderFiles(dir.path(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b"));
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/c"));
}

TEST(Utility, DeleteOldLogFilesByTheDateInTheName)
{
    TempDir home;
    // The files are all written just now, so only the date in the name can make one old. An
    // impossible month, the year 1800 and another extension each keep a file.
    for (const char* name : {"2026-12-08.log", "2026-12-09.log", "2026-12-11.log", "readme.log", "2026-13-01.log",
                             "1800-01-01.log", "2026-12-01.txt"})
        WriteFile(home / (std::string("data/logs/") + name), "x");
    std::filesystem::create_directories(home / "data/logs/2020-01-01.log");  // a folder stays

    std::tm now{};
    // Years count from 1900 and months from 0, so 11 is December. The -1 below lets mktime work
    // out daylight saving time itself.
    now.tm_year = 2026 - 1900;
    now.tm_mon = 11;
    now.tm_mday = 11;
    now.tm_hour = 10;
    now.tm_isdst = -1;
    // At 10:00 on the 11th, the start of the 8th is 3 days and 10 hours back and its file goes;
    // the 9th is 2 days and 10 hours back and stays.
    DeleteOldLogFiles(home.path(), 3, std::mktime(&now));

    auto exists = [&](const char* name) { return std::filesystem::exists(home / (std::string("data/logs/") + name)); };
    EXPECT_FALSE(exists("2026-12-08.log"));
    EXPECT_TRUE(exists("2026-12-09.log"));
    EXPECT_TRUE(exists("2026-12-11.log"));
    EXPECT_TRUE(exists("readme.log"));
    EXPECT_TRUE(exists("2026-13-01.log"));
    EXPECT_TRUE(exists("1800-01-01.log"));
    EXPECT_TRUE(exists("2026-12-01.txt"));
    EXPECT_TRUE(exists("2020-01-01.log"));
}

TEST(Utility, BrowserProgramFromCommand)
{
    // A quoted program is the text between its quotes, spaces included, and an unquoted one loses
    // its argument. If the quote is never closed, the command comes back unchanged.
    struct Case {
        const char* command;
        const char* program;
    } cases[] = {
        {"", "xdg-open"},
        {"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"",
         "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
        {"\"/usr/bin/firefox\" \"%1\"", "/usr/bin/firefox"},
        {"\"/usr/bin/google-chrome\" --new-window \"%1\"", "/usr/bin/google-chrome"},
        {"\"/usr/bin/epiphany\"", "/usr/bin/epiphany"},
        {"/usr/bin/epiphany %1", "/usr/bin/epiphany"},
        {"\"/opt/browser %1", "\"/opt/browser %1"},
        {"xdg-open", "xdg-open"},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserProgramFromCommand(c.command), c.program) << c.command;

    std::string cache = "/opt/cached";
    // A path already in the cache is the answer, whatever browser the desktop has set.
    EXPECT_EQ(GetDefaultBrowserPath(cache), "/opt/cached");
}

TEST(UniqueFileName, NumberedUntilNoEntryExists)
{
    TempDir dir;
    std::string song = dir / "Song.xml";
    EXPECT_EQ(MakeUniqueFileName(song, false), song);
    // Taking each name that was handed out forces the next call one number further.
    WriteFile(song, "x");
    EXPECT_EQ(MakeUniqueFileName(song, false), dir / "Song(1).xml");
    WriteFile(dir / "Song(1).xml", "x");
    EXPECT_EQ(MakeUniqueFileName(song, false), dir / "Song(2).xml");
    EXPECT_EQ(MakeUniqueFileName(song, true), song);
    EXPECT_EQ(ReadFile(song), "x") << "overwrite replaces only when the new file is complete";

    std::filesystem::create_directories(dir / "v1.2");
    WriteFile(dir / "v1.2/README", "x");
    EXPECT_EQ(MakeUniqueFileName(dir / "v1.2/README", false), dir / "v1.2/README(1)")
        << "the extension is the file's own";

    std::string locked = dir / "locked.wav";
    WriteFile(locked, "x");
    // Without read permission the file can't be opened, so trying to open it would be the wrong
    // test for a taken name.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(MakeUniqueFileName(locked, false), dir / "locked(1).wav") << "an unreadable file still exists";
    // A check that follows links would find nothing here, yet the link itself occupies the name.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.wav");
    EXPECT_EQ(MakeUniqueFileName(dir / "dangling.wav", false), dir / "dangling(1).wav");
}
