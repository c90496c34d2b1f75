// Staged names of the accelerated upload: the title's coding, the split,
// the search of the staging folder and the copy.
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "upload/transfer/AsperaStaging.h"
#include "upload/transfer/AsperaUploadRecord.h"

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
    EXPECT_EQ(DecodeAsperaFileName(std::string("QUJD\0QUJD", 9)), "ABC");
}

TEST(AsperaStagingTest, TheTitlePartDecodesWithStandardTools)
{
    for (const std::string title : {"???", "Sound & Vision", "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA"}) {
        const std::string name = AsperaStagedName(kToken, kGuid, title, "WAV");
        EXPECT_EQ(name.find('/'), std::string::npos);
        const std::string part = name.substr(kToken.size() + kGuid.size() + 2);
        EXPECT_EQ(Shell("printf %s '" + part.substr(0, part.rfind('.')) + "' | tr '_-' '/+' | base64 -d"), title);
    }
}

TEST(AsperaStagingTest, ALongTitleIsCutAtAWholeCharacterWithinTheNameLimit)
{
    std::string title;
    while (title.size() < 300) title += "\xC3\xA9";  // two bytes each
    const std::string name = AsperaStagedName(kToken, kGuid, title, "WAV");
    EXPECT_LE(name.size() + std::string(".part.XXXXXX").size(), 255u);
    StagedUpload staged;
    ASSERT_TRUE(SplitStagedName("/home/x/" + name, staged));
    EXPECT_GT(staged.title.size(), 100u);
    EXPECT_EQ(title.rfind(staged.title, 0), 0u) << "a prefix of the title";
    EXPECT_TRUE(IsWholeUtf8(staged.title));
    // The copy's temporary name fits too.
    TempDir dir;
    WriteFile(dir / "source", "data");
    EXPECT_TRUE(StageCopy(dir / "source", dir / name));
    EXPECT_EQ(ReadFile(dir / name), "data");
}

TEST(AsperaStagingTest, NamesSplitOnlyWhenEveryPartIsThere)
{
    const std::string home = "/srv/my_home_folder/data/tmp/upload/ASPERA/";
    StagedUpload staged;
    ASSERT_TRUE(SplitStagedName(home + AsperaStagedName(kToken, kGuid, "???", "WAV"), staged));
    EXPECT_EQ(staged.uploadToken, kToken);
    EXPECT_EQ(staged.assetGuid, kGuid);
    EXPECT_EQ(staged.title, "???");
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
    const std::string folder = AsperaStagingFolder(home.path());
    std::filesystem::create_directories(folder + "a_folder_QUJD.WAV");
    WriteFile(folder + "notes.txt", "not staged");
    for (int i = 0; i < 150; ++i) {
        char guid[37];
        std::snprintf(guid, sizeof guid, "%08X-0000-0000-0000-000000000000", i);
        WriteFile(folder + AsperaStagedName(kToken, guid, "Track " + std::to_string(i), "WAV"), "x");
    }
    LogCapture log;
    const std::vector<StagedUpload> found = FindStagedUploads(home.path());
    ASSERT_EQ(found.size(), 100u);
    // In the order the folder lists them.
    std::vector<std::string> listed;
    std::istringstream lines(Shell("ls -f '" + folder + "'"));
    for (std::string name; std::getline(lines, name);)
        if (name.rfind(kToken + "_", 0) == 0) listed.push_back(folder + name);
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
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
    WriteRandomFile(dir / "big.wav", 3 << 20);
    LogCapture log;
    const std::string staged = small + "/" + AsperaStagedName(kToken, kGuid, "Big", "WAV");
    EXPECT_FALSE(StageCopy(dir / "big.wav", staged));
    EXPECT_TRUE(std::filesystem::is_empty(small)) << "the partial copy is gone";
    EXPECT_TRUE(log.contains("PLENK Upload: ASPERA: Unable to copy " + (dir / "big.wav")));
    umount(small.c_str());
}

// An upload's note is read back whole or not at all: a note cut short, or
// one whose names could lead a path elsewhere, is skipped with a log line.
TEST(AsperaStagingTest, AnUploadNoteIsReadBackWholeOrSkipped)
{
    TempDir home;
    LogCapture log;
    AsperaUploadRecord record;
    record.uploadToken = kToken;
    record.isRelease = true;
    record.files.push_back({kGuid, ".WAV", "Title | with bars\nand a line", "", "/home/u/a b.wav", 1234});
    record.NoteCommitSent(kGuid);
    record.NoteCommitAnswer(kGuid, Success, "71");
    ASSERT_TRUE(SaveAsperaUploadRecord(home.path(), record));
    const auto read = LoadAsperaUploadRecords(home.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].ToText(), record.ToText());
    EXPECT_EQ(read[0].files[0].title, "Title | with bars\nand a line");
    EXPECT_EQ(read[0].MediaIdList(), "71,");
    EXPECT_FALSE(read[0].IsCommitSent(kGuid));

    const std::string whole = record.ToText();
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"cut short", whole.substr(0, whole.size() - 4)},
        {"a token that is a path", "upload=../../x\nrelease=1\nend\n"},
        {"an asset that is a path", "upload=" + kToken + "\nfile=../a|.WAV|1|||\nend\n"},
        {"a size that is no number", "upload=" + kToken + "\nfile=" + kGuid + "|.WAV|many|||\nend\n"},
    };
    for (const auto& c : bad) {
        AsperaUploadRecord parsed;
        EXPECT_FALSE(AsperaUploadRecord::FromText(c.text, parsed)) << c.name;
    }
    WriteFile(AsperaRecordFolder(home.path()) + kGuid + ".upload", whole.substr(0, whole.size() / 2));
    EXPECT_EQ(LoadAsperaUploadRecords(home.path()).size(), 1u);
    EXPECT_TRUE(log.contains("Skipping the upload record")) << log.all();
}
