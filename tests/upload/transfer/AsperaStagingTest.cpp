// Staged names of the accelerated upload: the title's coding, the split,
// the search of the staging folder and the copy.
#include "platform/crypto/Base64.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/AsperaUploadRecord.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>

using namespace plenk;
using namespace plenk::test;

namespace {

const std::string kToken = "0A1B2C3D-0000-1111-2222-333344445555";
const std::string kGuid = "9F8E7D6C-AAAA-BBBB-CCCC-DDDDEEEEFFFF";

std::string Shell(const std::string& command) { return RunCommand(command); }

// Steps from lead byte to lead byte and fails when the last character's bytes run past the end. A
// text cut after the 0xC3 of a two-byte character gives i + 2 > size, hence false.
bool IsWholeUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) return false;
        i += length;
    }
    return true;
}

}  // namespace

TEST(AsperaStagingTest, TitlesEncodeUrlSafeAndDecodeBackFromEitherAlphabet)
{
    struct Case {
        std::string title, encoded;
    };
    const std::vector<Case> cases = {
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"???", "Pz8_"},
        {">>>", "Pj4-"},
        {"", ""},
        {"Caf\xC3\xA9 / Tea", "Q2Fmw6kgLyBUZWE="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeAsperaFileName(c.title), c.encoded);
        EXPECT_EQ(DecodeAsperaFileName(c.encoded), c.title);
    }
    // The standard alphabet, blanks, line breaks and missing padding decode the same.
    EXPECT_EQ(DecodeAsperaFileName("Pz8/"), "???");
    EXPECT_EQ(DecodeAsperaFileName("Pj4+"), ">>>");
    EXPECT_EQ(DecodeAsperaFileName("QU\nJ D"), "ABC");
    EXPECT_EQ(DecodeAsperaFileName("QUI"), "AB");
    // The explicit length of 9 keeps the NUL inside the string. Decoding has to stop there, so the
    // second "QUJD" adds nothing.
    EXPECT_EQ(DecodeAsperaFileName(std::string("QUJD\0QUJD", 9)), "ABC");
}

// Decoding with the system's base64 shows that the coding is the standard one. A round trip
// through the program's own two functions would also pass if both shared the same mistake.
TEST(AsperaStagingTest, TheTitlePartDecodesWithStandardTools)
{
    for (const std::string title : {"???", "Sound & Vision", "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA"}) {
        const std::string name = AsperaStagedName(kToken, kGuid, title, "WAV");
        EXPECT_EQ(name.find('/'), std::string::npos);
        // Skips the token, the GUID and the "_" after each. What is left is the coded title and
        // the extension, and since the coding has no dot, the last dot is where the title ends.
        const std::string part = name.substr(kToken.size() + kGuid.size() + 2);
        EXPECT_EQ(Shell("printf %s '" + part.substr(0, part.rfind('.')) + "' | tr '_-' '/+' | base64 -d"), title);
    }
}

TEST(AsperaStagingTest, ALongTitleIsCutAtAWholeCharacterWithinTheNameLimit)
{
    // Ends at 300 bytes, which is 150 characters. With two bytes each, a cut at an odd byte would
    // leave half a character.
    std::string title;
    while (title.size() < 300) title += "\xC3\xA9";  // two bytes each
    const std::string name = AsperaStagedName(kToken, kGuid, title, "WAV");
    // The 12 characters of the temporary suffix must fit in the 255 a file name may have, which
    // leaves 243. Token, GUID, two "_" and ".WAV" take 78 of them, so 165 remain for the coded
    // title. That is 41 groups of four, or 123 bytes of title, and 122 once cut to whole
    // characters.
    EXPECT_LE(name.size() + std::string(".part.XXXXXX").size(), 255u);
    StagedUpload staged;
    ASSERT_TRUE(SplitStagedName("/home/x/" + name, staged));
    // A lower bound, so that a cut which throws away far more than the limit demands fails too.
    EXPECT_GT(staged.title.size(), 100u);
    EXPECT_EQ(title.rfind(staged.title, 0), 0u) << "a prefix of the title";
    EXPECT_TRUE(IsWholeUtf8(staged.title));
    // The copy's temporary name fits too.
    TempDir dir;
    WriteFile(dir / "source", "data");
    // The copy is written under a longer temporary name first, so a name that fits by itself could
    // still fail here.
    EXPECT_TRUE(StageCopy(dir / "source", dir / name));
    EXPECT_EQ(ReadFile(dir / name), "data");
}

TEST(AsperaStagingTest, NamesSplitOnlyWhenEveryPartIsThere)
{
    // The folder's own name contains "_", so the split must look at the last path component only.
    // Splitting the whole path at "_" would take the token from "my_home_folder".
    const std::string home = "/srv/my_home_folder/data/tmp/upload/ASPERA/";
    StagedUpload staged;
    ASSERT_TRUE(SplitStagedName(home + AsperaStagedName(kToken, kGuid, "???", "WAV"), staged));
    EXPECT_EQ(staged.uploadToken, kToken);
    EXPECT_EQ(staged.assetGuid, kGuid);
    EXPECT_EQ(staged.title, "???");
    // The extension comes back with its dot, although the name was built from "WAV" without one.
    // The remote path below relies on that, as it appends the extension straight to the GUID.
    EXPECT_EQ(staged.extension, ".WAV");
    EXPECT_EQ(AsperaUploadRemotePath(staged.uploadToken, staged.assetGuid, staged.extension),
              kToken + "/" + kGuid + "/" + kGuid + ".WAV");
    // An empty title (a failed coding) still splits.
    ASSERT_TRUE(SplitStagedName(home + kToken + "_" + kGuid + "_.MOV", staged));
    EXPECT_EQ(staged.title, "");

    for (const std::string& name : std::vector<std::string>{
             "notes.txt",                                     // no "_" at all
             kToken + "_" + kGuid + ".WAV",                   // one "_"
             kToken + "_" + kGuid + "_QUJD",                  // no extension
             "..__QUJD.WAV",                                  // a token that climbs out of the folder
             kToken + "_x y_QUJD.WAV",                        // a GUID that is none
             kToken + "_" + kGuid + "_QUJD.WAV.part.a1B2c3",  // a copy that never finished
         })
        EXPECT_FALSE(SplitStagedName(home + name, staged)) << name;
}

TEST(AsperaStagingTest, TheSearchTakesTheFirstHundredStagedFilesOnly)
{
    TempDir home;
    // The staging folder's path ends in a slash, which is why names are simply appended to it
    // here.
    const std::string folder = AsperaStagingFolder(home.path());
    // A directory with the "_" separators and the extension of a staged name, so the search has to
    // look at the kind of entry and not only at its name.
    std::filesystem::create_directories(folder + "a_folder_QUJD.WAV");
    WriteFile(folder + "notes.txt", "not staged");
    for (int i = 0; i < 150; ++i) {
        char guid[37];
        // The counter makes each GUID distinct, for example 149 gives "00000095-0000-...". The
        // text has 36 characters, and the 37th place is for the terminating NUL.
        std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-000000000000", i);
        WriteFile(folder + AsperaStagedName(kToken, guid, "Track " + std::to_string(i), "WAV"), "x");
    }
    LogCapture log;
    const std::vector<StagedUpload> found = FindStagedUploads(home.path());
    ASSERT_EQ(found.size(), 100u);
    // In the order the folder lists them.
    std::vector<std::string> listed;
    // With -f, ls does not sort, so it shows the entries in the order the directory itself returns
    // them. A sorted list would not match the search, which takes the files as it meets them.
    std::istringstream lines(Shell("ls -f '" + folder + "'"));
    for (std::string name; std::getline(lines, name);)
        if (name.rfind(kToken + "_", 0) == 0) listed.push_back(folder + name);
    // All 150 staged files were listed, and the search should have returned the first 100 of them.
    // The prefix test above has already dropped "notes.txt", the directory, "." and "..".
    listed.resize(100);
    std::vector<std::string> paths;
    for (const auto& staged : found) paths.push_back(staged.stagedPath);
    EXPECT_EQ(paths, listed);
    EXPECT_EQ(found[0].uploadToken, kToken);
    EXPECT_TRUE(log.contains("notes.txt: the name is not a staged upload's name."));
    EXPECT_TRUE(log.contains("a_folder_QUJD.WAV: not a staged file."));
}

TEST(AsperaStagingTest, ACopyOntoAFullDiskFailsAndLeavesNothing)
{
    TempDir dir;
    const std::string small = dir / "small";
    std::filesystem::create_directories(small);
    // Mounting needs privileges, so the test is skipped where they are lacking. The size limit
    // makes the disk full without filling a real one.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // 3 << 20 is 3 MiB, three times what the mount holds, so the copy runs out of space partway
    // and not at its start.
    WriteRandomFile(dir / "big.wav", 3 << 20);
    LogCapture log;
    const std::string staged = small + "/" + AsperaStagedName(kToken, kGuid, "Big", "WAV");
    EXPECT_FALSE(StageCopy(dir / "big.wav", staged));
    EXPECT_TRUE(std::filesystem::is_empty(small)) << "the partial copy is gone";
    EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: Unable to copy " + (dir / "big.wav")));
    // The mount has to go before the TempDir removes its folder at the end of the scope. The
    // checks above are EXPECT and not ASSERT, so a failed one still gets here.
    umount(small.c_str());
}

// An upload's note is read back as it was written, and keeps a commit that
// got no answer as sent.
TEST(AsperaStagingTest, AnUploadNoteIsReadBackAsWritten)
{
    TempDir home;
    AsperaUploadRecord record;
    record.uploadToken = kToken;
    record.isRelease = true;
    // The bar and the line break in the title are the characters that separate fields and lines in
    // a note, so they come back only if the title is coded on writing.
    record.files.push_back({kGuid, ".WAV", "Title | with bars\nand a line", "", "/home/u/a b.wav", 1234});
    record.NoteCommitSent(kGuid);
    // A successful answer replaces the sent mark with the media id, which is why IsCommitSent is
    // false for this asset after loading.
    record.NoteCommitAnswer(kGuid, Success, true, "71");
    ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), record));
    const auto read = LoadAsperaUploadRecords(home.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].ToText(), record.ToText());
    EXPECT_EQ(read[0].files[0].title, "Title | with bars\nand a line");
    // Each media id is followed by a comma, the last one included.
    EXPECT_EQ(read[0].MediaIdList(), "71,");
    EXPECT_FALSE(read[0].IsCommitSent(kGuid));

    // A commit that got no answer keeps its mark; one refused in an answer loses it.
    for (const bool answered : {false, true}) {
        // Neither token nor files are needed here, since the marks are kept by asset GUID and this
        // record is never saved.
        AsperaUploadRecord noted;
        noted.NoteCommitSent(kGuid);
        noted.NoteCommitAnswer(kGuid, Failure, answered, "");
        EXPECT_EQ(noted.IsCommitSent(kGuid), !answered);
    }
}

// A note on disk is outside input: an altered one is set aside whole with a
// log line (it stays on disk, its token reported), and every note the
// program writes is read back as written.
TEST(AsperaStagingTest, AnAlteredUploadNoteIsSetAside)
{
    const std::string head = "upload=" + kToken + "\nrelease=1\n";
    // Builds one file line: GUID, extension, size, title, an empty artist and the source. The size
    // is passed as text so that a case can give "many", "+30000" or a number beyond 64 bits. Title
    // and source are Base64, so a bar or a line break in them cannot break up the line.
    const auto fileLine = [](const std::string& guid, const std::string& size, const std::string& source,
                             const std::string& extension = ".WAV") {
        return "file=" + guid + "|" + extension + "|" + size + "|" + platform::Base64Encode("Title") + "||" +
               platform::Base64Encode(source) + "\n";
    };
    const std::string file = fileLine(kGuid, "30000", "/home/u/a.wav");
    const auto committed = [](const std::string& mediaId, const std::string& guid = kGuid) {
        return "committed=" + guid + "|" + platform::Base64Encode(mediaId) + "\n";
    };
    const std::string unlisted = "0F0F0F0F-AAAA-BBBB-CCCC-DDDDEEEEFFFF";
    std::string hundredAndOne = head;
    // Counts from 0 to 100 inclusive, one file more than the 100 an upload holds. GUIDs and
    // sources all differ, so no duplicate can be the reason for the refusal.
    for (int i = 0; i <= 100; ++i) {
        char guid[37];
        std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-000000000000", i);
        hundredAndOne += fileLine(guid, "1", "/home/u/" + std::to_string(i) + ".wav");
    }
    // A complete note, from which "cut short" drops the last four characters. These are exactly
    // "end" and its line break, so each remaining line is well formed and only the missing end
    // line shows the cut.
    const std::string whole = head + file + committed("901") + "end\n";
    const std::string other = "0E0E0E0E-AAAA-BBBB-CCCC-DDDDEEEEFFFF";
    const std::string otherFile = fileLine(other, "1", "/home/u/b.wav");
    const std::string sent = "sent=" + kGuid + "\n";
    const struct {
        const char* name;
        std::string text;
        // Cases that give no text of their own expect this general reason. The last three name the
        // media id or asset that contradicts itself.
        std::string logged = "not a whole record as the program writes it";
    } altered[] = {
        {"cut short", whole.substr(0, whole.size() - 4)},
        {"cut before its end line", head + file},
        {"a token that is a path", "upload=../../x\nrelease=1\nend\n"},
        {"two tokens", head + "upload=" + kGuid + "\nend\n"},
        {"a release flag that is no flag", "upload=" + kToken + "\nrelease=yes\nend\n"},
        {"an asset that is a path", head + "file=../a|.WAV|1|||\nend\n"},
        {"a media id with a comma", head + file + committed("901,902") + "end\n"},
        {"a media id with a letter", head + file + committed("9O1") + "end\n"},
        {"an empty media id", head + file + committed("") + "end\n"},
        {"a media id of an asset it does not list", head + file + committed("5001", unlisted) + "end\n"},
        {"a media id of an unlisted asset after a listed one's",
         head + file + committed("903") + committed("5001", unlisted) + "end\n"},
        {"a media id before the files, of an asset it does not list",
         head + committed("5001", unlisted) + file + "end\n"},
        {"a size that is no number", head + fileLine(kGuid, "many", "/home/u/a.wav") + "end\n"},
        {"a size with a letter after it", head + fileLine(kGuid, "30000x", "/home/u/a.wav") + "end\n"},
        {"a size with a sign", head + fileLine(kGuid, "+30000", "/home/u/a.wav") + "end\n"},
        {"a size beyond any file", head + fileLine(kGuid, "99999999999999999999", "/home/u/a.wav") + "end\n"},
        {"a file of another format", head + fileLine(kGuid, "1", "/home/u/.ssh/id_rsa") + "end\n"},
        {"a file by a relative path", head + fileLine(kGuid, "1", "a.wav") + "end\n"},
        {"a file out of its folder", head + fileLine(kGuid, "1", "/home/u/../../etc/x.wav") + "end\n"},
        {"one file twice", head + file + file + "end\n"},
        {"more files than an upload holds", hundredAndOne + "end\n"},
        {"one media id for two listed files", head + file + otherFile + committed("5003") + committed("5003", other) +
                                                   "end\n",
         "media id 5003 stands in it twice"},
        {"an asset noted sent, then committed", head + file + sent + committed("901") + "end\n",
         "asset " + kGuid + " is noted both sent and committed"},
        {"an asset noted committed, then sent", head + file + committed("901") + sent + "end\n",
         "asset " + kGuid + " is noted both sent and committed"},
    };
    for (const auto& c : altered) {
        SCOPED_TRACE(c.name);
        AsperaUploadRecord parsed;
        // The parser has to refuse the text by itself, before the same text is tried as a file on
        // disk through the loader.
        EXPECT_FALSE(AsperaUploadRecord::FromText(c.text, parsed));
        TempDir home;
        LogCapture log;
        WriteFile(AsperaRecordFolder(home.path()) + kToken + ".upload", c.text);
        std::vector<std::string> setAside;
        EXPECT_TRUE(LoadAsperaUploadRecords(home.path(), &setAside).empty());
        // The token reported is the one in the file's name. It is expected even where the text
        // says "upload=../../x", so it cannot be taken from the refused content.
        EXPECT_EQ(setAside, std::vector<std::string>{kToken});
        EXPECT_TRUE(log.contains("Setting aside the upload record " + AsperaRecordFolder(home.path()) + kToken +
                                 ".upload: " + c.logged))
            << log.all();
        EXPECT_TRUE(std::filesystem::exists(AsperaRecordFolder(home.path()) + kToken + ".upload"));
    }

    // What the program writes reads back as written: sizes not known, empty
    // files, any title, a copy left in the staging folder as the source.
    AsperaUploadRecord written;
    written.uploadToken = kToken;
    written.isRelease = true;
    // The sizes run from -1 for not known, through an empty file, to 9000000000, which does not
    // fit in 32 bits. The doubled slash in a path must be accepted, unlike the ".." refused above,
    // and so must an extension whose case differs from the source's.
    const struct {
        std::string source, extension;
        std::int64_t size;
    } sources[] = {
        {"/home/u/Music/x y, z.wav", ".WAV", -1},
        {"/home/u//ripped/track 01.wav", ".wav", 1},
        {"/home/u/empty.mp3", ".MP3", 0},
        {"/home/u/data/tmp/upload/ASPERA/" + kToken + "_" + kGuid + "_VGl0bGU=.WAV", ".WAV", 9000000000},
    };
    for (std::size_t i = 0; i < std::size(sources); ++i) {
        char guid[37];
        std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-000000000000", static_cast<int>(i));
        written.files.push_back({guid, sources[i].extension, "T\xC3\xADtulo | " + std::to_string(i), "Artist",
                                 sources[i].source, sources[i].size});
        written.NoteCommitSent(guid);
        // The ids run from 4000000000 to 4000000003, beyond a signed 32-bit number. They must
        // differ, because a note with the same media id twice is refused.
        written.NoteCommitAnswer(guid, Success, true, std::to_string(4000000000ll + i));
    }
    // This asset is not among the files, yet the note must still be read. A sent mark may name an
    // unlisted asset, while a media id for one gets the note set aside.
    written.NoteCommitSent(kGuid);
    written.releaseSent = true;
    AsperaUploadRecord parsed;
    ASSERT_TRUE(AsperaUploadRecord::FromText(written.ToText(), parsed));
    EXPECT_EQ(parsed.ToText(), written.ToText());
}

// Two notes that name one asset or one media id (a copy of a note under
// another token, a file listed by both, an id both committed, a file one
// lists and the other noted as sent) cannot both be true, and neither can be
// told the true one: both are set aside, each with its log line, and a note
// sharing nothing beside them is read as before.
TEST(AsperaStagingTest, NotesThatShareAnAssetOrAMediaIdAreBothSetAside)
{
    // The first two tokens sort in the order they are named, which the comparison with the sorted
    // list below relies on.
    const std::string first = "0A0A0A0A-0000-1111-2222-333344445555", second = "0B0B0B0B-0000-1111-2222-333344445555",
                      apart = "0C0C0C0C-0000-1111-2222-333344445555";
    const auto guid = [](int i) {
        char text[37];
        std::snprintf(text, sizeof text, "%08X-0000-0000-0000-000000000000", i);
        return std::string(text);
    };
    // A release upload under `token` listing `listed`, its first files
    // committed with `ids` in turn, and `sent` noted as sent.
    const auto note = [&](const std::string& token, const std::vector<int>& listed, const std::vector<std::string>& ids,
                          const std::vector<int>& sent = {}) {
        AsperaUploadRecord record;
        record.uploadToken = token;
        record.isRelease = true;
        for (int i : listed)
            record.files.push_back({guid(i), ".WAV", "Take " + std::to_string(i), "Band",
                                    "/home/u/take" + std::to_string(i) + ".wav", 1000});
        // The id at position i goes to the file at position i of `listed`, so there may be no more
        // ids than files. Files beyond the last id are listed without a commit.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            record.NoteCommitSent(guid(listed[i]));
            record.NoteCommitAnswer(guid(listed[i]), Success, true, ids[i]);
        }
        // These need not be in `listed`. The last case notes file 2 as sent in a note that lists
        // only file 3.
        for (int i : sent) record.NoteCommitSent(guid(i));
        return record;
    };
    // Each is set against a first note that lists files 1 and 2, with file 1 committed as 62. The
    // full copy shares both files and the media id, but the log is expected to name asset 1, so a
    // shared asset is reported ahead of a shared id. The third case has no file in common and can
    // be caught by its media id alone.
    const struct {
        const char* name;
        AsperaUploadRecord other;
        std::string shared;
    } cases[] = {
        {"a copy under another token", note(second, {1, 2}, {"62"}), "asset " + guid(1)},
        {"a file listed by both", note(second, {2, 3}, {"63"}), "asset " + guid(2)},
        {"one media id committed by both", note(second, {3}, {"62"}), "media id 62"},
        {"a file noted sent by the other", note(second, {3}, {}, {2}), "asset " + guid(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        LogCapture log;
        ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), note(first, {1, 2}, {"62"})));
        ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), c.other));
        // File 4 and media id 64 appear in no other note, so this one must still be read while its
        // neighbours are set aside.
        ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), note(apart, {4}, {"64"})));
        std::vector<std::string> setAside;
        const auto read = LoadAsperaUploadRecords(home.path(), &setAside);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].uploadToken, apart);
        // The order in which the two are reported is not part of the expectation.
        std::sort(setAside.begin(), setAside.end());
        EXPECT_EQ(setAside, (std::vector<std::string>{first, second}));
        // Checks both directions, as each note's log line has to name the other note's token.
        for (const auto& [token, with] : {std::pair{first, second}, std::pair{second, first}})
            EXPECT_TRUE(log.contains("Setting aside the upload record " + AsperaRecordFolder(home.path()) + token +
                                     ".upload: it shares " + c.shared + " with " + with))
                << log.all();
        for (const std::string& token : {first, second})
            EXPECT_TRUE(std::filesystem::exists(AsperaRecordFolder(home.path()) + token + ".upload"));
    }
}
