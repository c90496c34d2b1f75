// The small steps: names, digests, texts, the error report's list and address.
#include "download/processing/DownloadErrorReport.h"
#include "download/processing/ProcessingSteps.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <regex>

using namespace plenk;
using namespace plenk::test;

namespace {

TEST(ProcessingStepsTest, DownloadedFileNameDropsTheTransferSuffix)
{
    // The suffix runs from the last underscore of the file name, not of the whole path:
    // "my_song.wav.plenk_GUID" keeps its first underscore and loses "_GUID", while the underscore
    // in the folder "data_x" does not count.
    const std::pair<std::string, std::string> cases[] = {
        {"/h/data/tmp/track.wav_0A1B-GUID", "/h/data/tmp/track.wav"},
        {"/h/data/tmp/my_song.wav.plenk_GUID", "/h/data/tmp/my_song.wav.plenk"},
        {"/h/data/tmp/_GUID", "/h/data/tmp/_GUID"},  // no name to recover: kept as it is
        {"/h/data_x/tmp/plain", "/h/data_x/tmp/plain"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DownloadedFileName(in), out) << in;
}

TEST(ProcessingStepsTest, EncryptionIsToldByTheName)
{
    EXPECT_TRUE(IsEncryptedDelivery("/tmp/track.wav.plenk"));
    // A name that is nothing but the extension has no file name in front of it, so it does not
    // count as encrypted.
    EXPECT_FALSE(IsEncryptedDelivery(".plenk"));
    EXPECT_FALSE(IsEncryptedDelivery("/tmp/track.wav"));
}

TEST(ProcessingStepsTest, Md5IsComparedIgnoringCase)
{
    TempDir dir;
    WriteFile(dir / "f", "abc");
    std::string calculated;
    EXPECT_EQ(VerifyFileMd5(dir / "f", "900150983CD24FB0D6963F7D28E17F72", calculated), 1);
    EXPECT_EQ(calculated, "900150983cd24fb0d6963f7d28e17f72");
    // The digest given here differs from the right one in its last digit alone, 3 for 2.
    EXPECT_EQ(VerifyFileMd5(dir / "f", "900150983cd24fb0d6963f7d28e17f73", calculated), 0);
    EXPECT_EQ(VerifyFileMd5(dir / "missing", "900150983cd24fb0d6963f7d28e17f72", calculated), 0);
    // The string still held the digest from the call before, so a file that cannot be read has to
    // clear it.
    EXPECT_TRUE(calculated.empty());
}

TEST(ProcessingStepsTest, DestinationByKind)
{
    DownloadItem item;
    item.destination_path = "/a/Song.wav";
    item.destination_folder = "/a/Cover.jpg";
    // Kinds 2 and 3 carry their whole target in destination_folder, and a kind outside 0 to 3
    // gives an empty path.
    const std::pair<int, std::string> cases[] = {
        {0, "/a/Song.wav"}, {1, "/a/Song.wav"}, {2, "/a/Cover.jpg"}, {3, "/a/Cover.jpg"}, {4, ""}};
    for (const auto& [kind, want] : cases) {
        item.kind = kind;
        EXPECT_EQ(GetItemDestinationPath(item), want) << kind;
    }
}

TEST(ProcessingStepsTest, BalloonCutsLongLines)
{
    // Twenty characters pass uncut; with 21 the line becomes its first 17 and three dots. The
    // umlauts in the second line show that characters are counted, not UTF-8 bytes.
    EXPECT_EQ(DownloadCompleteBalloonText("Twenty characters!!!", "A"), "Download Compete:\nTwenty characters!!!\nA\n");
    EXPECT_EQ(DownloadCompleteBalloonText("Twenty-one characters", "Ärger über Öl und Äpfel"),
              "Download Compete:\nTwenty-one charac...\nÄrger über Öl und...\n");
}

TEST(ProcessingStepsTest, CartChunkStampHasDateTimeAndNumber)
{
    EXPECT_TRUE(std::regex_match(CartChunkStamp(1700000000), std::regex("\\d{8},\\d{6},\\d+")))
        << CartChunkStamp(1700000000);
}

TEST(DownloadErrorReportTest, OneFailedDelivery)
{
    DownloadErrorList list;
    list.AddDownloadError(kDownloadErrorFailed, 7, 10, 1);
    EXPECT_EQ(list.count(), 1);
    // An entry is the third argument, the fourth, the second and then the error code, closed by a
    // comma that the query leaves off.
    EXPECT_EQ(list.text(), "10-1-7-1,");
    ConnectionSettings connection;
    connection.protocol = "https";
    connection.host = "svc.test";
    connection.port = "443";
    EXPECT_EQ(DownloadErrorReportAddress(connection, list.ReportQuery("TOKEN-1")),
              "https://svc.test:443/PLENK.WebApp.Public/Manager/Agent/Tools/DownloadErrorReport.aspx"
              "?managerToken=TOKEN-1&SerrorQueryString=10-1-7-1");
}

TEST(DownloadErrorReportTest, EntriesAreJoinedAndTheListKeepsGrowing)
{
    DownloadErrorList list;
    list.AddDownloadError(kDownloadErrorFailed, 7, 10, 1);
    list.AddDownloadError(kDownloadErrorCancelled, -1, 11, 1642);
    // The value -1 keeps its sign, hence the double dash in "11-1642--1-4".
    EXPECT_EQ(list.ReportQuery("T"), "?managerToken=T&SerrorQueryString=10-1-7-1,11-1642--1-4");
    list.AddDownloadError(kDownloadErrorFailed, 8, 12, 1);
    EXPECT_EQ(list.ReportQuery("T"), "?managerToken=T&SerrorQueryString=10-1-7-1,11-1642--1-4,12-1-8-1");
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.text().back(), ',') << "the list itself keeps its commas";
}

}  // namespace
