// The add-files checks and row writers on media made at test time.
#include "core/settings/AgentSettings.h"
#include "core/util/Utility.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"
#include "tests/upload/files/RecordingAddFilesUi.h"
#include "upload/files/AddFilesWorker.h"
#include "upload/files/FileInspection.h"
#include "upload/files/FileRecordWriters.h"
#include "upload/files/Mp3Tags.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace plenk;
using namespace plenk::test;

namespace {

// 5 * 1024 * 1024 * 1024 bytes, or 5242880 KB, the figure in the refusal text for a file that is
// too large.
constexpr std::int64_t kDefaultMaximum = 5368709120LL;

// Runs a shell command with its output thrown away. The ASSERT returns from this helper and not
// from the test that called it, so after a failed tool the test goes on and fails again on the
// absent file. Callers put paths in single quotes because some names contain spaces.
void Make(const std::string& command)
{
    int status = 0;
    RunCommand(command + " >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0) << command;
}

// The format options stand before the output path, so they describe the file being written; -n
// means there is no input and the sine tone is generated.
std::string Sox(const std::string& path, const std::string& format, int seconds)
{
    Make("sox -n " + format + " '" + path + "' synth " + std::to_string(seconds) + " sine 440");
    return path;
}

// Encodes by way of a WAV that stays in the folder as name.src.wav, apart from any name.wav a test
// makes itself. The default is a constant 128 kbit/s, which the checks accept; "-V 2" asks for a
// variable rate, which they refuse.
std::string Mp3(const TempDir& dir, const std::string& name, int seconds, const std::string& lameOptions = "-b 128")
{
    const std::string wav = Sox(dir / (name + ".src.wav"), "-r 44100 -c 2 -b 16", seconds);
    Make("lame --quiet " + lameOptions + " '" + wav + "' '" + dir / (name + ".mp3") + "'");
    return dir / (name + ".mp3");
}

// The rate is text so that it can be a fraction: "30000/1001" is 29.97 frames a second. The
// extension of the path chooses the container, while the codec stays mpeg4.
std::string Video(const std::string& path, const std::string& size, const std::string& rate, int seconds)
{
    Make("ffmpeg -nostdin -y -f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -t " + std::to_string(seconds) +
         " -c:v mpeg4 -q:v 10 '" + path + "'");
    return path;
}

// One blank page written by hand, so this kind of file needs no outside tool.
std::string Pdf(const std::string& path)
{
    WriteFile(path,
              "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
              "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
    return path;
}

// Everything except the size limit keeps its default. The golden rows rely on this: a default that
// starts to fill a column shows up there as a mismatch.
AgentSettings Settings()
{
    AgentSettings settings;
    settings.max_upload_size = kDefaultMaximum;
    return settings;
}

// A file and messages can come together: a short file that the user accepts has both. An empty
// file means it was refused or cancelled.
struct Inspection {
    std::optional<InspectedFile> file;
    std::vector<std::string> messages;
};

// Inspects one file without a worker or a window. answerOk is the reply the recording UI gives
// when it is asked a question.
Inspection Inspect(const std::string& path, UploadPageKind page, const AgentSettings& settings, bool answerOk = true)
{
    RecordingAddFilesUi ui(answerOk);
    AcceptEveryVideo videoCheck;
    const InspectionContext context{page, &settings, PLENK_CHECKER_FOLDER, &ui, &videoCheck};
    // The messages start empty and are copied on the next line, because they exist in ui only
    // after InspectFile has run. The context holds pointers to locals, so it must not leave this
    // function.
    Inspection result{InspectFile(path, context), {}};
    result.messages = ui.messages;
    return result;
}

// Whole kilobytes, rounded down: 2047 bytes give "1 KB".
std::string SizeText(const std::string& path) { return std::to_string(GetFileSize64(path) / 1024) + " KB"; }

// Every column of the row: the listed ones as given, the GUID a fresh one, all others empty.
void ExpectRow(const std::vector<std::string>& row, std::map<int, std::string> expected, int guidColumn,
               const std::string& label)
{
    // Walks the whole row and not just the expected columns, so a value that lands in an unlisted
    // column fails too.
    for (int column = 0; column < static_cast<int>(row.size()); ++column) {
        if (column == guidColumn) {
            // A new GUID differs from run to run, so only its length is checked: 32 digits and 4
            // hyphens.
            EXPECT_EQ(row[column].size(), 36u) << label;
            continue;
        }
        // expected is the function's own copy, since operator[] on a map is not const; count() is
        // asked first so that an unlisted column compares with an empty string.
        EXPECT_EQ(row[column], expected.count(column) ? expected[column] : "") << label << " column " << column;
    }
}

// The release columns that all kinds of file share. Callers add theirs with insert(), which leaves
// an existing key alone, so a column given here cannot be changed that way. The format comes
// without its dot: "wav" also gives the extension ".wav".
std::map<int, std::string> ReleaseBase(const std::string& path, const std::string& display, const std::string& format)
{
    return {{kUploadDisplayName, display},    {kUploadFormat, format},     {kUploadSize, SizeText(path)},
            {kUploadOrigin, "FILE"},          {kUploadPath, path},         {kUploadDisplayCopy, display},
            {kUploadExtension, "." + format}, {kUploadState, "0"},         {kUploadOutro, "None"},
            {kUploadDiscNumber, "0"},         {kUploadMaplMusic, "None"},  {kUploadMaplArtist, "None"},
            {kUploadMaplProduction, "None"},  {kUploadMaplLyrics, "None"}, {kUploadIsShared, "1"},
            {kUploadClosedCaption, "No"},     {kUploadFacilities, "0"},    {kUploadDirection, "0"}};
}

}  // namespace

// Each kind of file is made with real tools, inspected as on the release page and compared column
// by column with a row written out by hand.
TEST(AddFilesTest, GoldenReleaseRows)
{
    TempDir dir;
    // 35 seconds stays above the 30 below which a question is asked; the loop at the end requires
    // that no message was shown.
    const std::string wav16 = Sox(dir / "tone16.wav", "-r 44100 -c 2 -b 16", 35);
    const std::string wav24 = Sox(dir / "tone24.wav", "-r 48000 -c 2 -b 24", 35);
    const std::string tagged = Mp3(dir, "tagged", 35);
    // These tags feed the full MP3 row: '(17)' must come out as Rock, 7/12 as 07/12, TEXT as the
    // songwriter and TCOM as the composer.
    Make(
        "mid3v2 -t 'Song' -a 'Singer' -A 'Record' -T 7/12 --TCON '(17)' --TCOM 'Writer' --TEXT 'Lyricist' "
        "--TPUB 'House' --TSRC 'USABC1234567' --TYER 2020 '" +
        tagged + "'");
    const std::string rock = Mp3(dir, "rock", 35);
    // Gives the genre as plain text and sets no other tag, so this row shows the fallbacks for
    // title, artist and track number.
    Make("mid3v2 --TCON 'Rock' '" + rock + "'");
    const std::string ntscHd = Video(dir / "ntsc hd.mp4", "1280x720", "30000/1001", 2);
    const std::string palSd = Video(dir / "pal sd.mov", "720x576", "25", 2);
    const std::string palHd = Video(dir / "pal hd.mp4", "1920x1080", "50", 2);
    // 4000 by 4000 pixels at 3 bytes each is 48,000,000 bytes of image data, which is accepted.
    // The refusal test uses the same dimensions at twice the depth.
    Make("ffmpeg -nostdin -f lavfi -i color=size=4000x4000 -frames:v 1 -pix_fmt rgb24 '" + dir / "big image.png" + "'");
    const std::string image = dir / "big image.png";
    const std::string pdf = Pdf(dir / "notes.pdf");

    // Builds the row of a two-second clip. Video lengths carry hours, "00:00:02", while the audio
    // rows below have "00:35". The format is whatever follows the last dot, so "pal sd.mov" gives
    // "mov".
    auto video = [&](const std::string& path, const std::string& name, const char* standard, const char* definition,
                     const char* format, const char* aspect, const char* rate) {
        auto row = ReleaseBase(path, name + " - Unknown", path.substr(path.rfind('.') + 1));
        row.insert({{kUploadTitle, name},
                    {kUploadArtist, "Unknown"},
                    {kUploadLength, "00:00:02"},
                    {kUploadBroadcastStandard, standard},
                    {kUploadVideoDefinition, definition},
                    {kUploadVideoFormat, format},
                    {kUploadAspectRatio, aspect},
                    {kUploadFrameRate, rate},
                    {kUploadMetaTypeId, "1642"}});
        return row;
    };
    struct Case {
        std::string path;
        std::map<int, std::string> row;
    };
    std::vector<Case> cases;
    for (const std::string& wav : {wav16, wav24}) {
        // Takes exactly six characters, which fits "tone16" and "tone24"; a sample with a name of
        // another length needs a different cut.
        const std::string name = wav.substr(wav.rfind('/') + 1, 6);
        auto row = ReleaseBase(wav, name + " - Unknown", "wav");
        // Both WAVs get the same row although one has 16 bits and the other 24: the bit depth is
        // not listed, so ExpectRow requires it to be empty. The MP3 rows expect "0" there.
        row.insert(
            {{kUploadTitle, name}, {kUploadArtist, "Unknown"}, {kUploadLength, "00:35"}, {kUploadMetaTypeId, "1"}});
        cases.push_back({wav, row});
    }
    auto mp3 = ReleaseBase(tagged, "Song - Singer", "mp3");
    mp3.insert({{kUploadTitle, "Song"},
                {kUploadArtist, "Singer"},
                {kUploadAlbum, "Record"},
                {kUploadSongwriter, "Lyricist"},
                {kUploadPublisher, "House"},
                {kUploadComposer, "Writer"},
                {kUploadIsrc, "USABC1234567"},
                {kUploadGenre, "Rock"},
                {kUploadLength, "00:35"},
                {kUploadTrackNumber, "07/12"},
                {kUploadReleaseYear, "2020"},
                {kUploadBitDepth, "0"},
                {kUploadMetaTypeId, "1"}});
    cases.push_back({tagged, mp3});
    // Without tags the title is the file name and the artist "Unknown". The album is not listed
    // and so must be empty, whereas a missing track number must read "Unknown".
    auto untagged = ReleaseBase(rock, "rock - Unknown", "mp3");
    untagged.insert({{kUploadTitle, "rock"},
                     {kUploadArtist, "Unknown"},
                     {kUploadGenre, "Rock"},
                     {kUploadLength, "00:35"},
                     {kUploadTrackNumber, "Unknown"},
                     {kUploadBitDepth, "0"},
                     {kUploadMetaTypeId, "1"}});
    cases.push_back({rock, untagged});
    cases.push_back({ntscHd, video(ntscHd, "ntsc hd", "BROADCAST_NTSC_HD", "1", "NTSC HD", "16:9", "29.97")});
    // The aspect is the plain ratio of the pixel counts: 720 / 576 = 1.25, hence 5:4 and not the
    // 4:3 a PAL picture is shown in.
    cases.push_back({palSd, video(palSd, "pal sd", "BROADCAST_PAL_SD", "2", "PAL SD", "5:4", "25.00")});
    cases.push_back({palHd, video(palHd, "pal hd", "BROADCAST_PAL_HD", "1", "PAL HD", "16:9", "50.00")});
    auto picture = ReleaseBase(image, "big image - Unknown", "png");
    picture.insert({{kUploadTitle, "big image"}, {kUploadArtist, "Unknown"}, {kUploadMetaTypeId, "2432"}});
    cases.push_back({image, picture});
    // A document's display name is the bare file name and it has no artist, unlike the picture
    // above, whose name ends in " - Unknown".
    auto document = ReleaseBase(pdf, "notes", "pdf");
    document.insert({{kUploadTitle, "notes"}, {kUploadMetaTypeId, "2431"}});
    cases.push_back({pdf, document});

    const AgentSettings settings = Settings();
    for (const Case& c : cases) {
        const Inspection inspection = Inspect(c.path, UploadPageKind::Release, settings);
        // Stops before the empty optional is dereferenced below, and prints the first message to
        // tell why the file was refused.
        ASSERT_TRUE(inspection.file) << c.path << " " << (inspection.messages.empty() ? "" : inspection.messages[0]);
        EXPECT_TRUE(inspection.messages.empty()) << c.path;
        ExpectRow(ReleaseRecord(*inspection.file, "FILE", settings), c.row, kUploadAssetGuid, c.path);
    }
}

// The order page names and fills its columns differently from the release page, so the WAV gets a
// full row, while the MP3 and the image are checked where they differ from it.
TEST(AddFilesTest, GoldenOrderRowsAndSpotLengths)
{
    TempDir dir;
    const std::string wav = Sox(dir / "spot.wav", "-r 48000 -c 2 -b 24", 35);
    const std::string tagged = Mp3(dir, "jingle", 35);
    Make("mid3v2 -t 'Jingle' -a 'Brand Co' '" + tagged + "'");
    Make("ffmpeg -nostdin -f lavfi -i color=size=320x240 -frames:v 1 '" + dir / "logo.png" + "'");
    const AgentSettings settings = Settings();

    const Inspection audio = Inspect(wav, UploadPageKind::Order, settings);
    ASSERT_TRUE(audio.file);
    // With no tags, "spot" from the file name fills the ad id, the spot title and the title, and
    // "Unknown" fills brand, artist and album. Here the WAV's 24 bits do appear.
    ExpectRow(OrderRecord(*audio.file, "FILE", settings),
              {{kOrderDisplayName, "spot - Unknown"},
               {kOrderFormat, "wav"},
               {kOrderSize, SizeText(wav)},
               {kOrderOrigin, "FILE"},
               {kOrderPath, wav},
               {kOrderDisplayCopy, "spot - Unknown"},
               {kOrderExtension, ".wav"},
               {kOrderState, "0"},
               {kOrderAdId, "spot"},
               {kOrderBrand, "Unknown"},
               {kOrderSpotTitle, "spot"},
               {kOrderLength, "00:35"},
               {kOrderArtist, "Unknown"},
               {kOrderTitle, "spot"},
               {kOrderAlbum, "Unknown"},
               {kOrderIsShared, "1"},
               {kOrderClosedCaption, "No"},
               {kOrderBitDepth, "24"},
               {kOrderLengthOfMessage, "00:35"},
               {kOrderMetaTypeId, "15"},
               {kOrderTimecodesSet, "0"}},
              kOrderAssetGuid, "order wav");

    const Inspection mp3 = Inspect(tagged, UploadPageKind::Order, settings);
    ASSERT_TRUE(mp3.file);
    const auto mp3Row = OrderRecord(*mp3.file, "FILE", settings);
    EXPECT_EQ(mp3Row[kOrderDisplayName], "Jingle - Brand Co");
    // The brand is taken from the artist tag.
    EXPECT_EQ(mp3Row[kOrderBrand], "Brand Co");
    // Empty on the order page, where the release row of an MP3 has "0".
    EXPECT_EQ(mp3Row[kOrderBitDepth], "");

    const Inspection image = Inspect(dir / "logo.png", UploadPageKind::Order, settings);
    ASSERT_TRUE(image.file);
    const auto imageRow = OrderRecord(*image.file, "FILE", settings);
    // No " - Unknown" here: the same kind of file gets that ending on the release page but not in
    // an order.
    EXPECT_EQ(imageRow[kOrderDisplayName], "logo");
    EXPECT_EQ(imageRow[kOrderBrand], "");
    EXPECT_EQ(imageRow[kOrderMetaTypeId], "13");

    // Spot lengths by whole seconds; the length of message only with a qualifier.
    AgentSettings qualified = settings;
    qualified.ad_length_qualifier = 1;
    // The expected length is the highest step already reached: 119 seconds is still "60", and 299
    // falls back to "120" because 300 is not reached. 14 is the exception and goes up to "15", the
    // lowest step. The values sit just beside the steps to catch an error of one second.
    for (auto [seconds, length] :
         {std::pair{14, "15"}, {44, "30"}, {59, "45"}, {61, "60"}, {119, "60"}, {299, "120"}, {300, "300"}}) {
        const std::string path = dir / ("spot" + std::to_string(seconds) + ".mp4");
        // One 16 by 16 frame per second keeps even the 300-second clip down to 300 tiny frames,
        // and makes the durations whole seconds.
        Make("ffmpeg -nostdin -f lavfi -i color=size=16x16:rate=1 -t " + std::to_string(seconds) + " -c:v mpeg4 '" +
             path + "'");
        const Inspection video = Inspect(path, UploadPageKind::Order, qualified);
        ASSERT_TRUE(video.file) << seconds;
        const auto row = OrderRecord(*video.file, "FILE", qualified);
        EXPECT_EQ(row[kOrderLength], length) << seconds;
        EXPECT_EQ(row[kOrderMetaTypeId], "16");
        // The length of message keeps the real duration as hours, minutes, seconds and frames: 61
        // seconds read "00:01:01:00", while the length column of the same row says "60".
        if (seconds == 61) {
            EXPECT_EQ(row[kOrderLengthOfMessage], "00:01:01:00");
        }
    }
}

// Two independent groups of settings are switched on together: the ad_ values must reach the order
// row and the music_ values the release row, whether the file is audio, video, document or image.
TEST(AddFilesTest, AutofillReplacesTheFileValuesForEveryKind)
{
    TempDir dir;
    const std::string wav = Sox(dir / "a.wav", "-r 44100 -c 2 -b 16", 35);
    const std::string video = Video(dir / "v.mp4", "320x240", "25", 2);
    const std::string pdf = Pdf(dir / "d.pdf");
    Make("ffmpeg -nostdin -f lavfi -i color=size=32x32 -frames:v 1 '" + dir / "i.png" + "'");
    AgentSettings settings = Settings();
    settings.ad_autoFill = 1;
    settings.ad_autofill_som = "00:00:00:00";
    settings.ad_autofill_eom = "00:00:30:00";
    // For the WAV this has to win over a value from the file: without autofill a 35-second tone
    // puts "00:35" in that column.
    settings.ad_autofill_lom = "00:00:30:00";
    settings.ad_autofill_prodhouse = "Prod House";
    settings.ad_autofill_language = "French";
    settings.ad_autofill_producer = "Producer";
    settings.ad_autofill_distributor = "Distributor";
    settings.music_autoFill = 1;
    settings.music_autoFill_publisher = "Music Pub";
    settings.music_autoFill_rights_society = 3;
    for (const std::string& path : {wav, video, pdf, dir / "i.png"}) {
        const Inspection inspection = Inspect(path, UploadPageKind::Order, settings);
        ASSERT_TRUE(inspection.file) << path;
        const auto row = OrderRecord(*inspection.file, "FILE", settings);
        const std::map<int, std::string> filled{{kOrderStartOfMessage, "00:00:00:00"},
                                                {kOrderEndOfMessage, "00:00:30:00"},
                                                {kOrderLengthOfMessage, "00:00:30:00"},
                                                {kOrderProductionHouse, "Prod House"},
                                                {kOrderLanguage, "French"},
                                                {kOrderProducer, "Producer"},
                                                {kOrderDistributor, "Distributor"}};
        for (const auto& [column, value] : filled) EXPECT_EQ(row[column], value) << path << " " << column;
        // The inspection made for the order page also feeds the release writer, so one result has
        // to serve both.
        const auto release = ReleaseRecord(*inspection.file, "FILE", settings);
        EXPECT_EQ(release[kUploadPublisher], "Music Pub") << path;
        // The setting is a number, the row holds text.
        EXPECT_EQ(release[kUploadRightsSociety], "3") << path;
    }
}

// Every file breaks one rule and passes the others that could speak first; the whole message list
// is compared, so an extra question or a second refusal fails as well.
TEST(AddFilesTest, RefusalsShowExactlyTheirMessage)
{
    TempDir dir;
    // 22050 Hz is refused, where the golden rows accept 44100 and 48000. At 35 seconds the
    // short-file question stays out of the way.
    const std::string low = Sox(dir / "low.wav", "-r 22050 -c 2 -b 16", 35);
    const std::string vbr = Mp3(dir, "vbr", 35, "-V 2");
    WriteFile(dir / "clip.xyz", "x");
    // One byte more than the maximum. truncate makes a sparse file, so it takes up hardly any disk
    // space. It has no WAV header either, and still the message is about size, so the size has to
    // be judged before the contents.
    Make("truncate -s 5368709121 '" + dir / "big.wav" + "'");
    // 4000 * 4000 * 6 bytes is 96,000,000, twice the image data of the accepted picture. A single
    // colour compresses to a small file, so it is not the file size that is refused.
    Make("ffmpeg -nostdin -f lavfi -i color=size=4000x4000 -frames:v 1 -pix_fmt rgb48be '" + dir / "deep.png" + "'");
    // With no dot in the name the extension is empty, and the message shows it as a pair of quotes
    // with nothing between them.
    WriteFile(dir / "noext", "x");
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {low, "PLENK does not support the Sample Rate of this WAV: low"},
        {vbr, "PLENK does not support this MP3 Codec: vbr"},
        {dir / "clip.xyz", "'xyz' is an unsupported file type and cannot be uploaded to PLENK."},
        {dir / "noext", "'' is an unsupported file type and cannot be uploaded to PLENK."},
        {dir / "big.wav",
         "You cannot add this file as it is larger than the maximum allowed upload size of 5242880 KB"},
        {dir / "deep.png",
         "The image you are trying to upload exceeds the maximum size available for upload on PLENK. Please reduce the "
         "size of the image utilizing a third party utility and try uploading again."},
    };
    const AgentSettings settings = Settings();
    for (const Case& c : cases) {
        // The refusals must be the same on both pages.
        for (UploadPageKind page : {UploadPageKind::Release, UploadPageKind::Order}) {
            const Inspection inspection = Inspect(c.path, page, settings);
            EXPECT_FALSE(inspection.file) << c.path;
            EXPECT_EQ(inspection.messages, std::vector<std::string>{c.message}) << c.path;
        }
    }
}

// At 25 seconds the file is below the limit of 30 but otherwise acceptable, so the answer alone
// decides whether it is kept.
TEST(AddFilesTest, AShortFileAsksAndCancelDropsItSilently)
{
    TempDir dir;
    const std::string shortMp3 = Mp3(dir, "short", 25);
    const std::string question =
        "This file is less than 30 seconds and may not be watermarked correctly when downloaded by a user. You may "
        "click OK to continue or click cancel and contact PLENK Support for alternative solutions.";
    const Inspection cancelled = Inspect(shortMp3, UploadPageKind::Release, Settings(), false);
    EXPECT_FALSE(cancelled.file);
    // The question is the sole message: after a cancel no refusal follows it.
    EXPECT_EQ(cancelled.messages, std::vector<std::string>{question});
    const Inspection accepted = Inspect(shortMp3, UploadPageKind::Release, Settings(), true);
    EXPECT_TRUE(accepted.file);
    EXPECT_EQ(accepted.messages, std::vector<std::string>{question});
}

TEST(AddFilesTest, GenreAndTrackTexts)
{
    // Codes work with or without brackets, and 147 is the last one with a name: (148) and 999 give
    // an empty text, not the number. Text that is no code passes through unchanged. The names are
    // compared exactly, including the space at the end of "Christian Rock ".
    const std::pair<const char*, const char*> genres[] = {
        {"(17)", "Rock"},
        {"17", "Rock"},
        {"Rock", "Rock"},
        {"(0)", "Blues"},
        {"141", "Christian Rock "},
        {"144", "Trash Metal"},
        {"(147)", "Synthpop"},
        {"(148)", ""},
        {"999", ""},
        {"Lo-Fi House", "Lo-Fi House"},
        {"", ""},
    };
    for (auto [tcon, genre] : genres) EXPECT_EQ(GenreName(tcon), genre) << tcon;
    // A single digit is padded to two and the total after the slash is kept: "7/12" becomes
    // "07/12". "A1" does not start with a digit and stays as it is.
    for (auto [trck, text] : {std::pair{"7", "07"}, {"7/12", "07/12"}, {"10", "10"}, {"12/12", "12/12"}, {"A1", "A1"}})
        EXPECT_EQ(TrackNumberText(trck), text) << trck;
}

TEST(AddFilesWorkerTest, ABatchStopsAtTheRowLimitAndAFailedFileDoesNotStopIt)
{
    TempDir dir;
    // 31 seconds is just long enough to avoid the question, so the copies in the batch add no
    // messages.
    const std::string wav = Sox(dir / "a.wav", "-r 44100 -c 2 -b 16", 31);
    WriteFile(dir / "bad.wav", "RIFF");  // truncated: refused, the batch goes on
    RecordingAddFilesUi ui;
    // Starts with 97 rows in place, so the expected 99 leaves room for two more. Of the 150 copies
    // queued below, 148 must not be added.
    ui.rows.resize(97);
    AcceptEveryVideo videoCheck;
    {
        AddFilesWorker worker(UploadPageKind::Release, ui, videoCheck, PLENK_CHECKER_FOLDER);
        // The bad file goes first, so the good ones are reached only if the batch carries on after
        // it. It takes up no row, which is why row 97 is already a good file.
        std::vector<std::string> paths{dir / "bad.wav"};
        for (int i = 0; i < 150; ++i) paths.push_back(wav);
        worker.Add(paths, "FILE", Settings());
        // The rows and messages are read after this; without the wait the batch could still be
        // adding to them.
        worker.Wait();
    }
    EXPECT_EQ(ui.rows.size(), 99u);
    EXPECT_EQ(ui.rows[97][kUploadOrigin], "FILE");
    EXPECT_GE(ui.stops, 1);
    // The 151 paths passed in one Add() count as a single batch, even though it ends early at the
    // limit.
    EXPECT_EQ(ui.batches, 1);
    // An unreadable WAV reads 0 seconds: the short-file question, then its refusal.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1], "PLENK does not support the Sample Rate of this WAV: bad");
}

// A pipe, a folder, a link to /dev/zero and a socket with an audio or video
// name: each is refused with the unsupported-type message without being
// opened, so no batch hangs on one and the page's end (log-off) is immediate.
TEST(AddFilesWorkerTest, FilesThatAreNoRegularFilesAreRefusedWithoutBlocking)
{
    TempDir dir;
    // Tries an audio and a video extension, since a name of either kind would otherwise lead on to
    // reading the file.
    for (const char* extension : {"wav", "mp4"}) {
        const std::vector<SpecialFile> specials = MakeSpecialFiles(dir, extension);
        const std::string message =
            std::string("'") + extension + "' is an unsupported file type and cannot be uploaded to PLENK.";
        RecordingAddFilesUi ui;
        AcceptEveryVideo videoCheck;
        const auto start = std::chrono::steady_clock::now();
        {
            // The inner block destroys the worker before the clock is read, so the measured time
            // includes waiting for the batch. ui and videoCheck are declared outside it and
            // outlive the worker.
            AddFilesWorker worker(UploadPageKind::Release, ui, videoCheck, PLENK_CHECKER_FOLDER);
            std::vector<std::string> paths;
            for (const SpecialFile& special : specials) paths.push_back(special.path);
            worker.Add(paths, "FILE", Settings());
            // The page ends while the batch may still run: it waits for it.
        }
        // Reading /dev/zero has no end and opening a pipe without a writer blocks, so a file that
        // was opened after all would go far past five seconds or never get here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << extension;
        EXPECT_TRUE(ui.rows.empty()) << extension;
        // One identical message per special file: none is passed over silently, and none gets the
        // short-file question first.
        EXPECT_EQ(ui.messages, std::vector<std::string>(specials.size(), message)) << extension;
        for (const SpecialFile& special : specials) std::filesystem::remove(special.path);
    }
}
