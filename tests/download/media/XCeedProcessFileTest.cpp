/*
 * Decrypts files made with the openssl command line tool and checks the result, so the decryption
 * is measured against an independent implementation. Each test writes a plain file into a
 * temporary folder, has it encrypted to a file beside it, then calls XCeedProcessFile while the
 * log is captured. Success returns 1, consumes the source and logs nothing. Failure returns 0,
 * keeps the source, leaves no output and logs one line. Counting the files in the folder also
 * finds temporary files under unexpected names.
 */
#include "download/media/XCeedProcessFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

using namespace plenk;
using plenk::test::LogCapture;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

const std::string kPassPhrase = "Kq4iU4rDf8MeF9kI9uP2j";
// Must spell the same 16 bytes that EncryptWithOpenssl writes in front of the ciphertext; if the
// two differ, the first decrypted block comes out wrong.
const std::string kIvHex = "000102030405060708090a0b0c0d0e0f";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Encrypts like the service: IV, then `openssl enc` output keyed with the
// first 16 bytes of SHA-256 of the pass phrase (computed by the tool too).
std::string EncryptWithOpenssl(const TempDir& dir, const std::string& plainPath, const std::string& passPhrase)
{
    WriteFile(dir / "phrase", passPhrase);
    // With -r the digest comes first on the line, so 32 hex digits are the 16 key bytes.
    std::string keyHex = RunCommand("openssl dgst -sha256 -r '" + (dir / "phrase") + "'").substr(0, 32);
    std::string out = plainPath + ".plenk";
    std::string iv;
    for (char b = 0; b < 16; ++b) iv += b;
    WriteFile(out, iv);
    int status = -1;
    // Appends with >> because the file already holds the IV, which a plain > would wipe out.
    RunCommand("openssl enc -aes-128-cbc -K " + keyHex + " -iv " + kIvHex + " -in '" + plainPath + "' >> '" + out + "'",
               &status);
    EXPECT_EQ(status, 0);
    return out;
}

// Leaves out the "phrase" file, which EncryptWithOpenssl leaves behind as input for the digest.
std::size_t FilesIn(const TempDir& dir)
{
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.path().filename() != "phrase";
    return n;
}

}  // namespace

TEST(XCeedProcessFile, RoundTripOfFilesMadeByOpenssl)
{
    // Sizes around the 16-byte block edge: padding is always added, so 0 bytes become one cipher
    // block, 15 also one, and 16 become two.
    for (std::size_t size : {0ul, 1ul, 15ul, 16ul, 17ul, (1ul << 20) - 1, (3ul << 20) + 5}) {
        TempDir dir;
        std::string plain;
        // The first term repeats every 256 bytes; the shifted one changes every 512, so
        // neighbouring stretches differ and a swap of them shows.
        for (std::size_t i = 0; i < size; ++i) plain += static_cast<char>((i * 131) ^ (i >> 9));
        WriteFile(dir / "plain.wav", plain);
        std::string source = EncryptWithOpenssl(dir, dir / "plain.wav", kPassPhrase);
        std::filesystem::remove(dir / "plain.wav");

        LogCapture log;
        ASSERT_EQ(XCeedProcessFile(source, dir / "out.wav", kPassPhrase), 1) << size << log.all();
        EXPECT_EQ(ReadFile(dir / "out.wav"), plain) << size;
        // Only the plain file is left: source deleted, no temp file.
        EXPECT_FALSE(Exists(source));
        EXPECT_EQ(FilesIn(dir), 1u);
        EXPECT_TRUE(log.lines().empty()) << log.all();
    }
}

TEST(XCeedProcessFile, FailuresKeepTheSourceLeaveNoOutputAndNeverLogThePhrase)
{
    struct Case {
        const char* name;
        std::string passPhrase;
        std::optional<std::string> sourceBytes;  // none: the encrypted fixture
        bool removeSource;
        std::string logLine;
    } cases[] = {
        {"wrong pass phrase", "Wrong-phrase-of-21-ch", std::nullopt, false,
         "ERROR XCeed: Error checking the padding: "},
        {"no pass phrase set", "", std::nullopt, false,
         "ERROR XCeed: Error no decryption pass phrase set: 00000016\n encrypting File"},
        {"missing source", kPassPhrase, std::nullopt, true,
         "ERROR XCeed: Error opening the source: 00000002\n encrypting File"},
        {"IV only", kPassPhrase, std::string(16, 'i'), false, "ERROR XCeed: Error encrypting file"},
        {"cut block", kPassPhrase, std::string(16 + 33, 'c'), false, "ERROR XCeed: Error encrypting file"},
        {"empty file", kPassPhrase, std::string(), false, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Fixed bytes, phrase and IV give the same ciphertext in every run, so the wrong phrase
        // cannot meet valid padding by chance in just some runs.
        WriteFile(dir / "plain.wav", std::string(5000, 'p'));
        std::string source = EncryptWithOpenssl(dir, dir / "plain.wav", kPassPhrase);
        if (c.sourceBytes) WriteFile(source, *c.sourceBytes);
        if (c.removeSource) std::filesystem::remove(source);
        std::string before = ReadFile(source);

        LogCapture log;
        EXPECT_EQ(XCeedProcessFile(source, dir / "out.wav", c.passPhrase), 0) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name << log.all();
        std::string expected = c.logLine.empty() ? "ERROR XCeed: Error encrypting file" : c.logLine;
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        EXPECT_EQ(log.lines()[0].rfind(expected, 0), 0u) << c.name << ": " << log.lines()[0];
        EXPECT_NE(log.lines()[0].find("@./XCeedProcessFile.cpp; line:"), std::string::npos) << log.lines()[0];
        EXPECT_EQ(log.all().find(kPassPhrase), std::string::npos) << c.name;
        EXPECT_FALSE(Exists(dir / "out.wav")) << c.name;
        if (!c.removeSource) {
            EXPECT_EQ(ReadFile(source), before) << c.name;
        }
        EXPECT_EQ(FilesIn(dir), c.removeSource ? 1u : 2u) << c.name;  // plain fixture (+ source), no temp
    }
}

TEST(XCeedProcessFile, UnwritableDestinationFailsAndKeepsTheSource)
{
    TempDir dir;
    WriteFile(dir / "plain.wav", "plain bytes");
    std::string source = EncryptWithOpenssl(dir, dir / "plain.wav", kPassPhrase);
    LogCapture log;
    EXPECT_EQ(XCeedProcessFile(source, dir / "no-such-folder/out.wav", kPassPhrase), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("ERROR XCeed: Error creating the destination: 00000002\n encrypting File", 0), 0u);
    EXPECT_TRUE(Exists(source));
}
