// The WAV reader and writer of the audio library.
#include "tests/support/FileSizeCap.h"
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

// Low byte first, as RIFF stores its numbers: Le(44100, 4) gives 44 AC 00 00. `bytes` must not
// exceed 4, since shifting a 32-bit value by 32 or more is undefined.
std::string Le(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// The size field counts the body alone, not the pad byte that brings an odd body to an even
// length: "123" is stored with size 3 and takes 4 bytes after the 8-byte head.
std::string Chunk(const std::string& id, const std::string& body, bool pad = true)
{
    std::string s = id + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
    if (pad && body.size() % 2) s += '\0';
    return s;
}

// The body is 16 bytes, so the chunk takes 24. Block align and byte rate follow from the
// arguments: 2 channels of 16 bits at 44100 Hz give 4 and 176400. The products are plain int, so a
// test that wants absurd values builds its chunk by hand.
std::string Fmt(int channels, int rate, int bits)
{
    const int align = channels * bits / 8;
    return Chunk("fmt ", Le(1, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * align, 4) + Le(align, 2) + Le(bits, 2));
}

// The size field leaves out the first 8 bytes, the id and the field itself, and so adds only the 4
// of "WAVE" to the chunks.
std::string Riff(const std::string& chunks)
{
    return "RIFF" + Le(static_cast<std::uint32_t>(chunks.size() + 4), 4) + "WAVE" + chunks;
}

struct Opened {
    std::unique_ptr<IAudioFileReader> reader;
    AudioResult open = 0;
};

Opened OpenWav(const std::string& path)
{
    Opened o{std::unique_ptr<IAudioFileReader>(MakeFactory(AudioFactoryWav)->CreateReader())};
    o.reader->Init(".");
    o.open = o.reader->Open(path.c_str());
    return o;
}

std::string AsText(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

// The 12 sample bytes are three stereo frames of 16 bits. A reader that ran past the data chunk
// would add bytes of what follows it, and one that forgot the pad byte would look for the next
// chunk one byte early.
TEST(WavFile, ReaderFindsDataAmongOtherChunksAndStopsAtItsEnd)
{
    TempDir dir;
    const std::string samples = "ABCDEFGHIJKL";
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"LIST between fmt and data, trailing chunk",
         Riff(Fmt(2, 44100, 16) + Chunk("LIST", "INFOabcd") + Chunk("data", samples) + Chunk("junk", "TRAILING"))},
        {"data before fmt", Riff(Chunk("data", samples) + Fmt(2, 44100, 16))},
        {"odd-sized chunk with its pad byte", Riff(Chunk("odd ", "123") + Fmt(2, 44100, 16) + Chunk("data", samples))},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "in.wav", c.file);
        Opened o = OpenWav(dir / "in.wav");
        ASSERT_EQ(o.open, 0) << c.what;
        EXPECT_EQ(AsText(ReadAll(*o.reader, 5)), samples) << c.what;
        AudioStreamFormat format{};
        std::uint32_t size = 0;
        EXPECT_EQ(o.reader->GetData(StreamFormat, &format, &size), 0);
        EXPECT_EQ(size, 20u);
        EXPECT_EQ(format.sampleRate, 44100) << c.what;
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bitRate, 1) << "format tag in the bit-rate place";
        std::int64_t dataSize = 0;
        EXPECT_EQ(o.reader->GetDataSize(&dataSize), 0);
        EXPECT_EQ(dataSize, 12);
    }
}

// The good file is 144 bytes: 12 of RIFF head, 24 of fmt chunk, 8 of data head and 100 of samples.
// The cut at 16 therefore leaves half of the fmt chunk's 8-byte head.
TEST(WavFile, ReaderRefusesWhatIsNotAWholeWave)
{
    TempDir dir;
    const std::string good = Riff(Fmt(1, 8000, 16) + Chunk("data", std::string(100, 'x')));
    struct Case {
        const char* what;
        std::string file;
        AudioResult open;
    };
    const Case cases[] = {
        {"not RIFF", "RIFX" + good.substr(4), AudioStatus::NotRiffWave},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12), AudioStatus::NotRiffWave},
        {"cut inside a chunk head", good.substr(0, 16), AudioStatus::ReadFailed},
        {"shorter than the RIFF head", "RIFF", AudioStatus::ReadFailed},
        {"fmt chunk too small", Riff(Chunk("fmt ", "1234") + Chunk("data", "xx")), AudioStatus::NotRiffWave},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "bad.wav", c.file);
        EXPECT_EQ(OpenWav(dir / "bad.wav").open, c.open) << c.what;
    }
    // Data cut short: read to its last whole sample frame (58 of 59 bytes), then the end.
    WriteFile(dir / "cut.wav", good.substr(0, good.size() - 41));
    // 144 - 41 leaves 103 bytes, 59 of them samples. A mono frame of 16 bits is 2 bytes, so the
    // odd last byte is dropped, and GetDataSize reports what is there, not the 100 the chunk
    // claims.
    Opened o = OpenWav(dir / "cut.wav");
    ASSERT_EQ(o.open, 0);
    std::int64_t dataSize = 0;
    EXPECT_EQ(o.reader->GetDataSize(&dataSize), 0);
    EXPECT_EQ(dataSize, 58);
    std::uint8_t buffer[100];
    std::uint32_t got = 0;
    EXPECT_EQ(o.reader->Read(buffer, 100, &got), 0);
    EXPECT_EQ(got, 58u);
    // The end is told by a call of its own: the short read before it still returns 0.
    EXPECT_EQ(o.reader->Read(buffer, 100, &got), AudioStatus::EndOfStream);
}

TEST(WavFile, WriterRoundTripsThroughSoxAndTheReader)
{
    TempDir dir;
    const std::string source = MakeSineWav(dir, "sine.wav", 0.5, 22050, 2);
    Opened in = OpenWav(source);
    ASSERT_EQ(in.open, 0);
    const auto pcm = ReadAll(*in.reader);
    std::uint8_t header[44];
    std::uint32_t size = 0;
    ASSERT_EQ(in.reader->GetData(WaveHeader, header, &size), 0);
    EXPECT_EQ(size, 44u);
    // Starts at -1 so that the expected 0 must come from the reader: half a second is less than
    // one whole second.
    std::int32_t seconds = -1;
    EXPECT_EQ(in.reader->GetDuration(&seconds), 0);
    EXPECT_EQ(seconds, 0);

    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWav)->CreateWriter());
    writer->Init(".");
    ASSERT_EQ(writer->Open((dir / "copy.wav").c_str()), 0);
    const AudioStreamFormat format{22050, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    std::uint32_t accepted = 0;
    ASSERT_EQ(writer->Write(pcm.data(), static_cast<std::uint32_t>(pcm.size()), &accepted), 0);
    EXPECT_EQ(accepted, pcm.size());
    ASSERT_EQ(writer->Close(), 0);

    const std::string copy = ReadFile(dir / "copy.wav");
    EXPECT_EQ(copy.substr(0, 44), std::string(reinterpret_cast<char*>(header), 44)) << "canonical header";
    // The / binds tighter than the +, so the path is put together first. soxi -s counts sample
    // frames, hence the division by 4 bytes.
    EXPECT_EQ(RunCommand("soxi -s '" + dir / "copy.wav" + "'"), std::to_string(pcm.size() / 4) + "\n");
}

// Fuzz find: 65535 channels of 65535 bits overflowed the block-align product.
// The same bytes are kept in tests/audiolib/fuzz/corpus/fuzz_riff/.
TEST(WavFile, HeaderOfAHostileFormatIsComputedWithoutOverflow)
{
    TempDir dir;
    // Byte rate and block align are 0 in the file, so the nonzero fields expected below must be
    // computed from channels, bits and rate.
    const std::string fmt = Chunk("fmt ", Le(1, 2) + Le(65535, 2) + Le(44100, 4) + Le(0, 4) + Le(0, 2) + Le(65535, 2));
    WriteFile(dir / "hostile.wav", Riff(fmt + Chunk("data", "abcd")));
    Opened in = OpenWav(dir / "hostile.wav");
    ASSERT_EQ(in.open, 0);
    std::uint8_t header[44];
    std::uint32_t size = 0;
    ASSERT_EQ(in.reader->GetData(WaveHeader, header, &size), 0);
    const std::string h(reinterpret_cast<const char*>(header), sizeof header);
    // The unsigned product 4294836225 still fits 32 bits, where a signed int would overflow.
    const std::uint32_t blockAlign = 65535u * 65535u / 8;  // 536854528, kept to 16 bits in the header
    // This product wraps modulo 2^32 to 1424949248, and the low 16 bits of the block align are
    // 49152.
    EXPECT_EQ(Le32(h, 28), 44100u * blockAlign);
    EXPECT_EQ(static_cast<std::uint8_t>(h[32]) | static_cast<std::uint8_t>(h[33]) << 8, blockAlign & 0xFFFF);
}

TEST(WavFile, WriterHeaderFields)
{
    TempDir dir;
    struct Case {
        AudioStreamFormat format;
        std::uint32_t bytes;
        std::uint32_t dataSize, byteRate, blockAlign;
    };
    // Ten bytes of 4-byte frames count as 8 in the header, though Write returns 0 for them. The
    // RIFF size is then 44: the 36 header bytes after its own field plus the data.
    const Case cases[] = {
        {{8000, 8, 1, 0, 0}, 8000, 8000, 8000, 1},
        {{44100, 16, 2, 0, 0}, 10, 8, 176400, 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWav)->CreateWriter());
        ASSERT_EQ(writer->Open((dir / "h.wav").c_str()), 0);
        ASSERT_EQ(writer->SetData(StreamFormat, &c.format, sizeof c.format), 0);
        const std::vector<std::uint8_t> data(c.bytes, 0x80);
        ASSERT_EQ(writer->Write(data.data(), c.bytes, nullptr), 0);
        ASSERT_EQ(writer->Close(), 0);
        const std::string h = ReadFile(dir / "h.wav");
        EXPECT_EQ(Le32(h, 40), c.dataSize);
        EXPECT_EQ(Le32(h, 4), c.dataSize + 36);
        EXPECT_EQ(Le32(h, 28), c.byteRate);
        EXPECT_EQ(static_cast<std::uint8_t>(h[32]), c.blockAlign);
    }
}

TEST(WavFile, WriterRefusesDataBeyondTheWaveSizeLimit)
{
    TempDir dir;  // a regular file: a writer takes no device
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWav)->CreateWriter());
    ASSERT_EQ(writer->Open((dir / "limit.wav").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> block(64u << 20, 0);  // 64 MiB
    std::uint32_t accepted = 0;
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(writer->Write(block.data(), static_cast<std::uint32_t>(block.size()), &accepted), 0);
    // 63 blocks and 64 MiB - 37 bytes reach the limit of a 32-bit RIFF size (4 GiB - 1) exactly.
    ASSERT_EQ(writer->Write(block.data(), static_cast<std::uint32_t>(block.size()) - 37, &accepted), 0);
    // A refused Write takes nothing, sets the count back to 0 from the block before, and leaves a
    // file that still closes without error.
    EXPECT_EQ(writer->Write(block.data(), 2, &accepted), AudioStatus::FileTooLarge);
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(writer->Close(), 0);
}

TEST(WavFile, WriterCloseOnAFullDiskFails)
{
    TempDir dir;
    const FileSizeCap full(0);
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWav)->CreateWriter());
    ASSERT_EQ(writer->Open((dir / "out.wav").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm(1000, 0);
    writer->Write(pcm.data(), 1000, nullptr);  // buffered: the disk is not touched yet
    // The failure shows only here, so a caller that skips this result would not learn that the
    // samples were lost.
    EXPECT_EQ(writer->Close(), AudioStatus::WriteFailed);
}
