/*
 * Checks the cart chunk writer and the background file removal that goes with it. WAV bytes are
 * put together by hand around real audio from sox, placed under a source name and passed to
 * WriteWavCartChunk, which returns 1 or 0 and in both cases leaves a file under the delivery name.
 * The results are read back by the small chunk walker here and by libsndfile. A replaced source is
 * dropped in the background, so a test waits for the removals before it looks whether that name is
 * gone. The last two tests call the removal functions directly, without a WAV.
 */
#include "core/settings/ConnectionSettings.h"
#include "download/media/PlenkCartChunk.h"
#include "platform/fs/BackgroundRemoval.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/TempFile.h"
#include "tests/support/FolderEvents.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

using namespace plenk;
using plenk::test::LogCapture;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

// Writes the low byte first whatever the host's byte order: 2048 (0x800) gives the bytes 00 08 00
// 00.
std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::uint32_t GetLe32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one. Without the
    // cast to unsigned char a byte such as 0x80 could be sign-extended over the bits already
    // gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

std::string Chunk(const std::string& id, const std::string& body)
{
    std::string c = id + Le32(static_cast<std::uint32_t>(body.size())) + body;
    // Chunks start at even offsets, so an odd body gets a pad byte that the size field leaves out:
    // "12345" is stored with size 5 but takes 8 + 6 = 14 bytes.
    if (body.size() % 2) c += '\0';
    return c;
}

std::string Riff(const std::string& chunks)
{
    // The size field counts what follows it: the 4 bytes of WAVE and the chunks, but not the 8
    // bytes of RIFF and the field itself.
    return "RIFF" + Le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}

// Real audio made by sox: a 44-byte-header PCM file. Its fmt body and samples
// are the parts the hand-built layouts are assembled from.
struct Pcm {
    std::string file, fmtBody, samples;
};

Pcm MakePcm(const TempDir& dir)
{
    std::string path = dir / "sox.wav";
    int status = -1;
    RunCommand("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.25 sine 440", &status);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(status, 0);
    Pcm pcm{ReadFile(path), {}, {}};
    // The fixed offsets hold for this layout only: the fmt header at 12, its 16-byte body at 20,
    // the data header at 36 and the samples from 44. These two checks report a sox that writes any
    // other.
    EXPECT_EQ(pcm.file.substr(12, 8), "fmt " + Le32(16));
    EXPECT_EQ(pcm.file.substr(36, 4), "data");
    pcm.fmtBody = pcm.file.substr(20, 16);
    pcm.samples = pcm.file.substr(44);
    return pcm;
}

// Lists the ids in file order, starting behind the 12-byte RIFF header and stopping when fewer
// than 8 bytes are left for a chunk header. The size & 1 steps over the pad byte; without it the
// walk would lose its place after an odd chunk.
std::vector<std::string> ChunkIds(const std::string& wav)
{
    std::vector<std::string> ids;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        ids.push_back(wav.substr(at, 4));
        std::uint32_t size = GetLe32(wav, at + 4);
        at += 8 + size + (size & 1);
    }
    return ids;
}

// A field that is full has no closing zero, so the read is bounded by the field's width: a
// 64-character title comes back whole.
std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// file is the delivery's final name, source the name its bytes wait under, and target the name the
// writer creates its output under.
struct CartFiles {
    std::string file, source, target;
};

// Writes only the source. Nothing exists under file yet, so whatever a test reads there later was
// put there by the writer.
CartFiles Place(const TempDir& dir, const std::string& bytes)
{
    CartFiles f{dir / "delivery.wav", dir / "tmp/20240102,030405,77_source", dir / "tmp/20240102,030405,77_dest"};
    WriteFile(f.source, bytes);  // the caller has moved the delivery here
    return f;
}

int Write(const CartFiles& f, const std::string& title = "Title")
{
    return WriteWavCartChunk("Artist", title, "Composer", "Writer", f.file, f.source, f.target);
}

}  // namespace

TEST(CartChunk, FieldsAsAReaderSeesThem)
{
    // The port is left out of the URL when it is the scheme's default, 443 for https, and written
    // otherwise. The second setting stays in force for the loop below, where the cart's url field
    // must show it.
    SetConnectionSettings(ConnectionSettings{"", "https", "plenk.example", "443", "", "", "", "", ""});
    EXPECT_EQ(CartChunkUrl(), "https://plenk.example/");
    SetConnectionSettings(ConnectionSettings{"", "http", "127.0.0.1", "8123", "", "", "", "", ""});
    EXPECT_EQ(CartChunkUrl(), "http://127.0.0.1:8123/");

    // A title of 64 characters fits, while one of 65 is cut to 61 plus "...", which makes 64
    // again. Songwriter and composer are joined in that order, and an equal or empty one leaves a
    // single name. Text arrives as UTF-8 and is stored as Windows-1252: the euro sign becomes byte
    // 80, and a character outside that set a question mark.
    struct Case {
        std::string artist, title, composer, songwriter;
        std::string wantArtist, wantTitle, wantClient;
    } cases[] = {
        {"Artist", "Short", "A", "B", "Artist", "Short", "B,A"},
        {"Artist", std::string(64, 't'), "A", "A", "Artist", std::string(64, 't'), "A"},
        {"Artist", std::string(65, 't'), "", "B", "Artist", std::string(61, 't') + "...", "B"},
        {"Bj\xC3\xB6rk \xE2\x82\xAC \xE4\xB8\xAD", "T", "C", "", "Bj\xF6rk \x80 ?", "T", "C"},
        {"", "", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        CartFiles f = Place(dir, MakePcm(dir).file);
        ASSERT_EQ(WriteWavCartChunk(c.artist, c.title, c.composer, c.songwriter, f.file, f.source, f.target), 1);

        // libsndfile expects the format field to be zero when a file is opened for reading, hence
        // the empty braces.
        SF_INFO info{};
        SNDFILE* sf = sf_open(f.file.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        SF_CART_INFO_VAR(1024) cart{};
        ASSERT_EQ(sf_command(sf, SFC_GET_CART_INFO, &cart, sizeof cart), SF_TRUE);
        // The command has filled the local cart struct, so the file can be closed before the
        // fields are checked.
        sf_close(sf);
        EXPECT_EQ(std::string(cart.version, 4), "0101");
        EXPECT_EQ(Field(cart.title, 64), c.wantTitle);
        EXPECT_EQ(Field(cart.artist, 64), c.wantArtist);
        EXPECT_EQ(Field(cart.client_id, 64), c.wantClient);
        for (const char* empty : {cart.cut_id, cart.category, cart.classification, cart.out_cue})
            EXPECT_EQ(Field(empty, 64), "");
        EXPECT_EQ(Field(cart.start_date, 10), "1900/01/01");
        EXPECT_EQ(Field(cart.start_time, 8), "00:00:00");
        EXPECT_EQ(Field(cart.end_date, 10), "9999/12/31");
        EXPECT_EQ(Field(cart.end_time, 8), "23:59:59");
        EXPECT_EQ(Field(cart.producer_app_id, 64), "PLENK");
        EXPECT_EQ(Field(cart.producer_app_version, 64), "5.0.7.03");
        EXPECT_EQ(Field(cart.user_def, 64), "Open");
        EXPECT_EQ(cart.level_reference, 0x8000);
        // The explicit length keeps the zero byte in the expected text; built from the plain
        // literal it would end after INT.
        EXPECT_EQ(std::string(cart.post_timers[0].usage, 4), std::string("INT\0", 4));
        for (const auto& timer : cart.post_timers) EXPECT_EQ(timer.value, 0);
        EXPECT_EQ(Field(cart.url, 1024), "http://127.0.0.1:8123/");

        // Post timers 2-8 and the reserved area are zero in the raw bytes.
        std::string raw = ReadFile(f.file).substr(36, kCartChunkSize);
        // The cart starts at 36, behind 12 bytes of RIFF header and 24 of fmt. Its size field
        // leaves out its own 8-byte header, so the whole chunk takes 2056 bytes.
        EXPECT_EQ(raw.substr(0, 8), "cart" + Le32(2048));
        // The first post timer ends at 700. Seven more of 8 bytes and 276 reserved bytes make the
        // 332 up to the url at 1032.
        EXPECT_EQ(raw.substr(700, 332), std::string(332, '\0'));
    }
}

// Each layout keeps every source chunk byte for byte; the cart goes after
// fmt, or after a fact chunk that follows fmt; an old cart chunk is replaced.
TEST(CartChunk, LayoutsKeepEveryByteAndPlaceTheCart)
{
    TempDir fixtures;
    Pcm pcm = MakePcm(fixtures);
    std::string fmt = Chunk("fmt ", pcm.fmtBody);
    // The two extra bytes are the length of an empty extension. They move the end of fmt from 36
    // to 38.
    std::string fmt18 = Chunk("fmt ", pcm.fmtBody + std::string(2, '\0'));
    // Holds the number of samples, which take two bytes each in 16-bit mono.
    std::string fact = Chunk("fact", Le32(static_cast<std::uint32_t>(pcm.samples.size() / 2)));
    std::string data = Chunk("data", pcm.samples);
    std::string odd = Chunk("odd ", "12345");
    std::string oldCart = Chunk("cart", std::string(2048, 'x'));
    // The body is 4 + 4 + 4 + 3 = 15 bytes long, so this also covers a padded chunk at the end of
    // the file.
    std::string tail = Chunk("LIST", "INFOISFT" + Le32(4) + "sox");

    // cartAt is worked out by hand: 12 + 24 = 36 behind a 16-byte fmt, 12 more for a fact chunk,
    // and 12 + 36 + 24 = 72 when the JUNK chunk comes first.
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> ids;
        std::string expectedWithoutCart;  // the output with its cart chunk cut out (RIFF size aside)
        std::size_t cartAt;
    } cases[] = {
        {"44-byte header", pcm.file, {"fmt ", "cart", "data"}, pcm.file, 36},
        {"fact after fmt", Riff(fmt + fact + data), {"fmt ", "fact", "cart", "data"}, Riff(fmt + fact + data), 48},
        {"18-byte fmt", Riff(fmt18 + data), {"fmt ", "cart", "data"}, Riff(fmt18 + data), 38},
        {"odd-sized chunk before data",
         Riff(fmt + odd + data),
         {"fmt ", "cart", "odd ", "data"},
         Riff(fmt + odd + data),
         36},
        {"chunks before fmt and after data",
         Riff(Chunk("JUNK", std::string(28, '\0')) + fmt + data + tail),
         {"JUNK", "fmt ", "cart", "data", "LIST"},
         Riff(Chunk("JUNK", std::string(28, '\0')) + fmt + data + tail),
         72},
        {"old cart chunk", Riff(fmt + oldCart + data), {"fmt ", "cart", "data"}, Riff(fmt + data), 36},
    };
    for (const auto& c : cases) {
        TempDir dir;
        CartFiles f = Place(dir, c.source);
        LogCapture log;
        ASSERT_EQ(Write(f), 1) << c.name << log.all();
        EXPECT_TRUE(log.lines().empty()) << log.all();
        platform::WaitForBackgroundRemovals();  // the old file is dropped beside the caller
        EXPECT_FALSE(std::filesystem::exists(f.source)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f.target)) << c.name;

        std::string out = ReadFile(f.file);
        // The RIFF size must grow with the cart, or readers would take the file to end too early.
        EXPECT_EQ(GetLe32(out, 4), out.size() - 8) << c.name;
        EXPECT_EQ(ChunkIds(out), c.ids) << c.name;
        ASSERT_EQ(out.substr(c.cartAt, 4), "cart") << c.name;
        std::string cut = out.substr(0, c.cartAt) + out.substr(c.cartAt + kCartChunkSize);
        std::string expected = c.expectedWithoutCart;
        // The RIFF size counts the cart and so must differ. Taking over the expected one lets all
        // other bytes be compared.
        cut.replace(4, 4, expected.substr(4, 4));
        // Compared inside EXPECT_TRUE, so a failure prints the case's name and not the audio
        // bytes.
        EXPECT_TRUE(cut == expected) << c.name;

        // An independent reader sees the cart chunk in its place and the same audio.
        std::string info = RunCommand("sndfile-info '" + f.file + "'");
        auto fmtAt = info.find("fmt  :"), cartAt = info.find("cart :"), dataAt = info.find("data :");
        // find gives npos, the largest value, for a missing label. That breaks the chain for fmt
        // or cart, but would satisfy it for data, which therefore has its own check.
        EXPECT_TRUE(fmtAt < cartAt && cartAt < dataAt && dataAt != std::string::npos) << c.name << "\n" << info;
        // Skips the 8-byte data header and takes only as many bytes as there are samples, so a
        // LIST chunk behind them stays out of the comparison.
        WriteFile(dir / "audio.out", out.substr(out.find("data", c.cartAt) + 8, pcm.samples.size()));
        WriteFile(dir / "audio.src", pcm.samples);
        int status = -1;
        RunCommand("cmp '" + (dir / "audio.out") + "' '" + (dir / "audio.src") + "'", &status);
        EXPECT_EQ(status, 0) << c.name;
    }
}

// A failed write returns 0 and still has to bring the source's bytes to the delivery name.
// Malformed input fails without a log line; only the target that cannot be created logs one.
TEST(CartChunk, FailureLeavesTheDeliveryByteIdentical)
{
    TempDir fixtures;
    Pcm pcm = MakePcm(fixtures);
    std::string fmt = Chunk("fmt ", pcm.fmtBody);
    // The overrunning chunk is made by cutting the file at 60: the LIST header at 36 promises 64
    // bytes, but only 16 follow it.
    struct Case {
        const char* name;
        std::string source;
        bool targetFolderMissing;
        std::string logLine;
    } cases[] = {
        {"empty file", "", false, ""},
        {"not RIFF", "RIFX" + pcm.file.substr(4), false, ""},
        {"not WAVE", pcm.file.substr(0, 8) + "AVI " + pcm.file.substr(12), false, ""},
        {"chunk runs past the end", Riff(fmt + Chunk("LIST", std::string(64, 'l'))).substr(0, 60), false, ""},
        {"no data chunk", Riff(fmt + Chunk("LIST", "abcd")), false, ""},
        {"no fmt chunk", Riff(Chunk("data", pcm.samples)), false, ""},
        {"data header only", Riff(fmt + "data" + Le32(0)), false, ""},
        {"target cannot be created", pcm.file, true, "ERROR Creating CartChunkSourceFile FAILED - 2"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        CartFiles f = Place(dir, c.source);
        if (c.targetFolderMissing) f.target = dir / "gone/x_dest";
        LogCapture log;
        EXPECT_EQ(Write(f), 0) << c.name;
        EXPECT_TRUE(ReadFile(f.file) == c.source) << c.name;
        // Checked without waiting for background removals: after a failure the source name must be
        // free once the call returns.
        EXPECT_FALSE(std::filesystem::exists(f.source)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f.target)) << c.name;
        if (c.logLine.empty()) {
            EXPECT_TRUE(log.lines().empty()) << c.name << log.all();
        } else {
            ASSERT_EQ(log.lines().size(), 1u) << log.all();
            // rfind from position 0 can match only at the start, so this tests a prefix and leaves
            // the line number behind it open.
            EXPECT_EQ(log.lines()[0].rfind(c.logLine + " @./PlenkCartChunk.cpp; line:", 0), 0u) << log.lines()[0];
        }
    }
}

// The source the cart writer leaves behind is dropped by name later: a file
// that took that name over by then stays, whoever is first.
TEST(CartChunk, ADroppedNameTakenOverKeepsTheNewFile)
{
    TempDir dir;
    const std::string name = dir / "source";
    // The rename races with the background removal, and many rounds give both orders a chance to
    // occur.
    for (int round = 0; round < 50; ++round) {
        WriteFile(name, "the old source");
        WriteFile(dir / "next", "the next delivery");
        platform::RemoveInBackground(name);
        std::filesystem::rename(dir / "next", name);
        // Without this wait the removal could still be under way when the file is read, and the
        // check would prove nothing.
        platform::WaitForBackgroundRemovals();
        ASSERT_EQ(ReadFile(name), "the next delivery") << round;
    }
    // Taken directly: only the file the identity was taken from goes.
    const platform::FileIdentity old = platform::IdentityOf(name);
    WriteFile(dir / "next", "another delivery");
    std::filesystem::rename(dir / "next", name);
    // old describes the file that the rename replaced, so nothing is removed. The identity taken
    // afresh on the next line matches, and the file goes.
    EXPECT_FALSE(platform::RemoveIfStill(name, old));
    EXPECT_TRUE(platform::RemoveIfStill(name, platform::IdentityOf(name)));
    EXPECT_FALSE(std::filesystem::exists(name));
}

// A file dropped in the background leaves its name at once for a fresh
// hidden one, which the start-up sweep knows. The hidden name is not made
// beforehand to be renamed over: a rename that replaces a file makes the file
// system write the dropped file's data first.
TEST(CartChunk, ADroppedFileTakesAFreshNameWithoutReplacingOne)
{
    TempDir dir;
    const std::string name = dir / "video.mov.plenk";
    WriteFile(name, "a large delivery, soon gone");
    // Watching starts after the file is written and before it is dropped, so that the rename falls
    // within the watch.
    test::FolderEvents events(dir.path());
    platform::RemoveInBackground(name);
    platform::WaitForBackgroundRemovals();

    const std::vector<test::FolderEvents::Rename> renames = events.Renames();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].from, "video.mov.plenk");
    EXPECT_TRUE(platform::IsTempLeftoverName(renames[0].to)) << renames[0].to;
    EXPECT_FALSE(renames[0].ontoMadeName) << renames[0].to << " was made first, then replaced";
    EXPECT_FALSE(std::filesystem::exists(name));
    // The rename only frees the name. The file must also be gone from its hidden name once the
    // wait has returned.
    EXPECT_FALSE(std::filesystem::exists(dir / renames[0].to));
}
