// The MP3 reader and writer against lame, mpg123, eyeD3 and mediainfo.
#include "tests/support/FileSizeCap.h"
#include "tests/watermark/QelAudioLib/AudioFixtures.h"
#include "watermark/QelMP3Checker/QelMP3Checker.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

// An initialised reader with no file open. The temporary factory is gone by the next statement,
// and the reader does not need it.
std::unique_ptr<IAudioFileReader> NewReader(AudioFactoryType type)
{
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(type)->CreateReader());
    EXPECT_EQ(reader->Init("."), 0);
    return reader;
}

// 16-bit PCM of a WAV file, through the library's own WAV reader.
std::vector<std::uint8_t> WavSamples(const std::string& path)
{
    auto reader = NewReader(AudioFactoryWav);
    EXPECT_EQ(reader->Open(path.c_str()), 0);
    return ReadAll(*reader);
}

// Largest distance between two 16-bit recordings, sample by sample. It covers only the length they
// share and so says nothing about missing or extra samples; compare the sizes as well.
int MaxDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int worst = 0;
    // The i + 1 bound leaves out an odd last byte, which is not a whole sample.
    for (std::size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
        // Joins low and high byte, and the cast restores the sign: C0 E0 becomes 0xE0C0, which is
        // -8000. The values are held as int so that the difference of two extremes, up to 65535,
        // does not overflow.
        const int x = static_cast<std::int16_t>(a[i] | a[i + 1] << 8);
        const int y = static_cast<std::int16_t>(b[i] | b[i + 1] << 8);
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

// Gives each test its own folder with a two-second 44.1 kHz stereo tone and the same tone as a 128
// kbit/s MP3 made by lame. Tests may change these files freely, as SetUp makes them again for the
// next test.
class Mp3File : public ::testing::Test {
protected:
    void SetUp() override
    {
        wav = MakeSineWav(dir, "sine.wav", 2.0);
        mp3 = dir / "sine.mp3";
        Tool("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'");
    }
    TempDir dir;
    std::string wav;
    std::string mp3;
};

}  // namespace

// Decoder-delay policy: as mpg123 does, the encoder delay and padding that the
// LAME/Info frame names are removed (gapless); a file without that frame is
// decoded whole.
TEST_F(Mp3File, DecodesToTheSamplesOfMpg123)
{
    // -t leaves out the Info frame, so the delay is unknown and the file has to be decoded whole.
    Tool("lame --quiet -t -b 128 '" + wav + "' '" + dir / "notag.mp3" + "'");
    // 22050 Hz mono is MPEG-2 audio, whose frames hold 576 samples instead of 1,152, so this file
    // takes a different path through frame sizes.
    Tool("sox -n -r 22050 -c 1 -b 16 '" + dir / "mono.wav" + "' synth 1.3 sine 300");
    Tool("lame --quiet -b 64 '" + dir / "mono.wav" + "' '" + dir / "mono.mp3" + "'");
    for (const std::string& file : {mp3, dir / "notag.mp3", dir / "mono.mp3"}) {
        Tool("mpg123 -q -w '" + dir / "ref.wav" + "' '" + file + "'");
        const auto reference = WavSamples(dir / "ref.wav");
        // The result must not depend on how much is asked for at a time. None of these sizes is a
        // multiple of a decoded stereo frame of 4,608 bytes, so reads end inside frames; 16384 is
        // also the most that one Read accepts.
        for (std::uint32_t chunk : {4096u, 5000u, 16384u}) {
            auto reader = NewReader(AudioFactoryMp3);
            ASSERT_EQ(reader->Open(file.c_str()), 0) << file;
            const auto decoded = ReadAll(*reader, chunk);
            // This is the check on delay and padding, since MaxDifference ignores a difference in
            // length.
            EXPECT_EQ(decoded.size(), reference.size()) << file << " chunk " << chunk;
            // Two decoders may round differently, so one step of the 16-bit scale is allowed.
            EXPECT_LE(MaxDifference(decoded, reference), 1) << file;
            std::uint8_t buffer[16];
            // Preset to 5 to show that Read sets the count to 0 at the end of the stream.
            std::uint32_t got = 5;
            EXPECT_EQ(reader->Read(buffer, 16, &got), AudioStatus::EndOfStream);
            EXPECT_EQ(got, 0u);
        }
    }
    auto reader = NewReader(AudioFactoryMp3);
    ASSERT_EQ(reader->Open(mp3.c_str()), 0);
    // One byte above the limit. The buffer really is that large, so the refusal concerns the
    // request and not the memory.
    std::vector<std::uint8_t> big(16385);
    std::uint32_t got = 0;
    EXPECT_EQ(reader->Read(big.data(), 16385, &got), AudioStatus::RequestTooLarge);
}

TEST_F(Mp3File, ReportsFormatTagsAndSize)
{
    struct Case {
        const char* what;
        std::string lameOptions;
        // Tells whether the file has the tag frame, not whether its rate varies: both files here
        // are 128 kbit/s CBR, yet the first expects 1.
        int vbrHeader;
    };
    for (const Case& c : {Case{"Info frame", "", 1}, Case{"no Info frame", "-t", 0}}) {
        const std::string file = dir / "f.mp3";
        Tool("lame --quiet " + c.lameOptions + " -b 128 '" + wav + "' '" + file + "'");
        auto reader = NewReader(AudioFactoryMp3);
        ASSERT_EQ(reader->Open(file.c_str()), 0);
        AudioStreamFormat format{};
        std::uint32_t size = 0;
        ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
        EXPECT_EQ(format.sampleRate, 44100);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.channels, 2);
        EXPECT_EQ(format.bitRate, 128);
        EXPECT_EQ(format.vbrHeader, c.vbrHeader) << c.what;
        // A null buffer asks only for the length; for a tag the file does not have, the answer is
        // ItemAbsent rather than a length of 0.
        EXPECT_EQ(reader->GetData(Id3v1Tag, nullptr, &size), AudioStatus::ItemAbsent);
        EXPECT_EQ(reader->GetData(Id3v2Tag, nullptr, &size), AudioStatus::ItemAbsent);
    }

    // The two runs leave the file with both kinds of tag: ID3v2 in front of the audio and 128
    // bytes of ID3v1 at the end.
    Tool("eyeD3 -Q -a Artist -t Title '" + mp3 + "'");
    Tool("eyeD3 -Q --v1 -a Artist -t Title '" + mp3 + "'");
    const std::string bytes = ReadFile(mp3);
    auto reader = NewReader(AudioFactoryMp3);
    ASSERT_EQ(reader->Open(mp3.c_str()), 0);
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(Id3v1Tag, nullptr, &size), 0);
    EXPECT_EQ(size, 128u);
    // Variable-length items take two calls: the first with null to learn the length, the second
    // with a buffer of that length.
    ASSERT_EQ(reader->GetData(Id3v2Tag, nullptr, &size), 0);
    std::string v2(size, '\0');
    ASSERT_EQ(reader->GetData(Id3v2Tag, v2.data(), &size), 0);
    // The item is the whole tag as it stands in the file, header included, starting at byte 0.
    EXPECT_EQ(v2, bytes.substr(0, size));
    std::int64_t dataSize = 0;
    ASSERT_EQ(reader->GetDataSize(&dataSize), 0);
    // The data size counts audio alone: the file less the tag at each end.
    EXPECT_EQ(dataSize, static_cast<std::int64_t>(bytes.size() - 128 - size));
    EXPECT_EQ(reader->Close(), 0);
    EXPECT_EQ(reader->Close(), AudioStatus::NoFile);
    EXPECT_EQ(reader->Open(mp3.c_str()), 0) << "a closed reader opens the next file";
}

TEST_F(Mp3File, FindsTheFirstRealFrame)
{
    // The false header in junk.mp3 describes a 128 kbit/s frame at 44.1 kHz, 417 bytes long. Byte
    // 417 falls among the 700 letters, where no second header is found, so the reader has to go on
    // searching.
    const std::string audio = ReadFile(mp3);
    // A sync-like header whose frame length leads nowhere, then junk.
    WriteFile(dir / "junk.mp3", std::string("\xFF\xFB\x90\x64", 4) + std::string(700, 'j') + audio);
    // The same good audio follows 4,000 zero bytes here, and Open gives up before reaching it: the
    // search for a first frame is limited.
    WriteFile(dir / "nosync.mp3", std::string(4000, '\0') + audio);
    auto reader = NewReader(AudioFactoryMp3);
    ASSERT_EQ(reader->Open((dir / "junk.mp3").c_str()), 0);
    // 44100 * 4 bytes are one second of the two, enough to show that the real audio was found
    // behind the junk.
    EXPECT_GT(ReadAll(*reader).size(), 44100u * 4);
    reader->Close();
    EXPECT_EQ(reader->Open((dir / "nosync.mp3").c_str()), AudioStatus::NoFrameSync);
    EXPECT_EQ(reader->Close(), AudioStatus::NoFile) << "a failed open leaves no file open";
}

TEST_F(Mp3File, DurationOfThreeMinutes)
{
    const std::string longWav = MakeSineWav(dir, "long.wav", 180.0, 44100, 2);
    // Without the Info frame no header gives the length, so the reader has to get it from the
    // stream itself. -q 9 is lame's fastest setting, which keeps the three minutes cheap to
    // encode.
    Tool("lame --quiet -t -q 9 -b 128 '" + longWav + "' '" + dir / "long.mp3" + "'");
    auto reader = NewReader(AudioFactoryMp3);
    ASSERT_EQ(reader->Open((dir / "long.mp3").c_str()), 0);
    std::int32_t seconds = 0;
    ASSERT_EQ(reader->GetDuration(&seconds), 0);
    // The encoder's extra frames last about 26 ms each, too little to change the whole seconds.
    EXPECT_EQ(seconds, 180);
}

TEST_F(Mp3File, VbrDurationAndRateComeFromTheWholeStreamNotTheFirstFrame)
{
    // Pink noise: V0 averages far above the rate of lame's tag frame, V9 far below it.
    const std::string noise = dir / "noise.wav";
    // -R makes sox use the same random numbers on each run, so the noise and the rates that follow
    // from it stay the same.
    Tool("sox -R -n -r 44100 -c 2 -b 16 '" + noise + "' synth 40 pinknoise vol 0.3");
    // The second text only labels the trace: with a tag frame the figures can come from the
    // header, and with -t the frames have to be counted. The last row is CBR without a tag.
    const std::pair<const char*, const char*> cases[] = {
        {"-V0", "header"},
        {"-V9", "header"},
        {"-V9 -t", "counted frames"},
        {"-b 128 -t", "counted frames"},
    };
    for (const auto& [options, source] : cases) {
        SCOPED_TRACE(std::string(options) + ", " + source);
        const std::string path = dir / "noise.mp3";
        Tool("lame --quiet " + std::string(options) + " '" + noise + "' '" + path + "'");
        auto reader = NewReader(AudioFactoryMp3);
        ASSERT_EQ(reader->Open(path.c_str()), 0);
        std::int32_t seconds = 0;
        ASSERT_EQ(reader->GetDuration(&seconds), 0);
        EXPECT_EQ(seconds, 40);
        AudioStreamFormat format{};
        std::uint32_t size = sizeof format;
        ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
        // Bytes times 8, over 40 seconds, over 1000 gives kbit/s: a file of 640,000 bytes would
        // average 128.
        const double average = static_cast<double>(ReadFile(path).size()) * 8 / 40 / 1000;
        EXPECT_NEAR(format.bitRate, average, 32) << "average " << average;
    }
}

TEST_F(Mp3File, WriterKeepsTagsAndWritesCbrAtTheInputRate)
{
    Tool("eyeD3 -Q -a Artist -t Title -A Album '" + mp3 + "'");
    Tool("eyeD3 -Q --v1 -a Artist -t Title '" + mp3 + "'");
    // Read after both eyeD3 runs, so it holds the tags that the copy is compared with.
    const std::string source = ReadFile(mp3);

    auto reader = NewReader(AudioFactoryMp3);
    ASSERT_EQ(reader->Open(mp3.c_str()), 0);
    AudioStreamFormat format{};
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
    std::string v1(128, '\0');
    ASSERT_EQ(reader->GetData(Id3v1Tag, v1.data(), &size), 0);
    ASSERT_EQ(reader->GetData(Id3v2Tag, nullptr, &size), 0);
    std::string v2(size, '\0');
    ASSERT_EQ(reader->GetData(Id3v2Tag, v2.data(), &size), 0);
    // The tags and the samples are all in memory before the writer starts, so the copy depends on
    // nothing but these values.
    const auto pcm = ReadAll(*reader);

    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryMp3)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    const std::string out = dir / "out.mp3";
    ASSERT_EQ(writer->Open(out.c_str()), 0);
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    ASSERT_EQ(writer->SetData(Id3v2Tag, v2.data(), static_cast<std::uint32_t>(v2.size())), 0);
    // ID3v1 is handed over before the audio although it belongs at the end of the file; the writer
    // has to keep it until then.
    ASSERT_EQ(writer->SetData(Id3v1Tag, v1.data(), 128), 0);
    for (std::size_t at = 0; at < pcm.size(); at += 16384) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(16384, pcm.size() - at));
        std::uint32_t accepted = 0;
        ASSERT_EQ(writer->Write(pcm.data() + at, n, &accepted), 0);
        // The writer takes a block whole, so the loop can move on by n without looking at a
        // remainder.
        EXPECT_EQ(accepted, n);
    }
    // ID3v2 stands at the front of the file, so it is refused once audio has been written.
    EXPECT_EQ(writer->SetData(Id3v2Tag, v2.data(), static_cast<std::uint32_t>(v2.size())),
              AudioStatus::Id3v2NotAtStart);
    const std::uint8_t none = 0;
    // A write of length 0 ends the audio and brings out the encoder's last frames. The count
    // pointer may be null.
    ASSERT_EQ(writer->Write(&none, 0, nullptr), 0);
    ASSERT_EQ(writer->Close(), 0);

    const std::string written = ReadFile(out);
    EXPECT_EQ(written.substr(0, v2.size()), source.substr(0, v2.size())) << "ID3v2 byte for byte";
    EXPECT_EQ(written.substr(written.size() - 128), source.substr(source.size() - 128)) << "ID3v1 byte for byte";
    // mediainfo reads the copy independently: constant rate, at the 128 kbit/s that the reader
    // reported for the source.
    EXPECT_EQ(RunCommand("mediainfo --Inform='Audio;%BitRate_Mode% %SamplingRate% %BitRate%' '" + out + "'"),
              "CBR 44100 128000\n");

    MP3CheckerHandle handle = 0;
    ASSERT_EQ(Initialize(&handle), 0);
    std::int32_t valid = 0;
    // Success here is 0 or above, unlike the audio library's calls, where it is exactly 0; the
    // verdict itself comes back in `valid`.
    EXPECT_GE(IsValidMP3File(&handle, out.c_str(), &valid), 0);
    EXPECT_EQ(valid, 1);
    Uninitialize(&handle);
}

TEST_F(Mp3File, WriterFlushKeepsEverySampleAndAddsNone)
{
    // The decoded copy holds every input sample and no more: its Info frame
    // names the codec's delay and padding, which a decoder leaves out. A
    // 32 kbit/s frame at 44.1 kHz (104 bytes) is too small for the frame:
    // there the copy plays the delay (576 encoder + 529 decoder samples) and
    // at most a frame of padding, and no silence besides.
    const auto stereo = WavSamples(wav);
    // Four bytes make one stereo sample of 16 bits, so two seconds give 88,200.
    const std::size_t samples = stereo.size() / 4;
    // The flag says whether the rate leaves room for the Info frame: 32 kbit/s does not, the other
    // two do.
    for (const auto& [kbps, header] : {std::pair{32, false}, std::pair{128, true}, std::pair{320, true}}) {
        std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryMp3)->CreateWriter());
        ASSERT_EQ(writer->Init("."), 0);
        const std::string out = dir / "flush.mp3";
        ASSERT_EQ(writer->Open(out.c_str()), 0);
        const AudioStreamFormat format{44100, 16, 2, kbps, 0};
        ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
        for (std::size_t at = 0; at < stereo.size(); at += 16384) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(16384, stereo.size() - at));
            ASSERT_EQ(writer->Write(stereo.data() + at, n, nullptr), 0);
        }
        // Length 0 marks the end of the audio; the pointer only has to be non-null.
        ASSERT_EQ(writer->Write(stereo.data(), 0, nullptr), 0);
        ASSERT_EQ(writer->Close(), 0);
        Tool("mpg123 -q -w '" + dir / "flush.wav" + "' '" + out + "'");
        const auto back = WavSamples(dir / "flush.wav");
        // 576 + 529 = 1105 samples of delay, which a decoder can leave out only when the Info
        // frame names them.
        const std::size_t delay = header ? 0 : 1105;
        if (header) {
            EXPECT_EQ(back.size() / 4, samples) << kbps;
        }
        if (!header) {
            // Centre and tolerance together allow from the delay alone up to the delay plus one
            // frame of 1,152 samples: for 88,200 samples in, 89,305 to 90,457 out.
            EXPECT_NEAR(back.size() / 4, samples + delay + 576, 576) << kbps;
        }
        // and the tone is still there in the last input frame
        const std::size_t tail = (samples + delay - 500) * 4;
        ASSERT_GT(back.size(), tail + 4);
        int peak = 0;
        // Looks at both channels over 400 samples, starting 500 before the end of the input:
        // 87,700 to 88,100 when no delay is left in.
        for (std::size_t i = tail; i < tail + 400 * 4; i += 2)
            peak = std::max(peak, std::abs(static_cast<std::int16_t>(back[i] | back[i + 1] << 8)));
        // Had the last frames been lost and replaced by silence, the peak would be close to 0.
        EXPECT_GT(peak, 4000) << kbps;
    }
}

TEST_F(Mp3File, WriterClosedWithoutTheFinalWriteLosesOnlyTheTail)
{
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryMp3)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    // No file is open yet, but the null pointer is reported first.
    ASSERT_EQ(writer->Write(nullptr, 0, nullptr), AudioStatus::NullPointer);
    ASSERT_EQ(writer->Open((dir / "open.mp3").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 128, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const auto pcm = WavSamples(wav);
    // Only whole blocks are written: 21 of them make 344,064 of the 352,800 bytes, and the last
    // 8,736 are left out.
    for (std::size_t at = 0; at + 16384 <= pcm.size(); at += 16384)
        ASSERT_EQ(writer->Write(pcm.data() + at, 16384, nullptr), 0);
    // Close succeeds without the write of length 0, and the file can still be decoded.
    ASSERT_EQ(writer->Close(), 0);
    Tool("mpg123 -q -w '" + dir / "open.wav" + "' '" + dir / "open.mp3" + "'");
    const auto back = WavSamples(dir / "open.wav");
    EXPECT_GT(back.size(), 0u);
    // Shorter for two reasons: the remainder was not written, and the encoder was not told to
    // bring out its last frames.
    EXPECT_LT(back.size(), pcm.size());
}

TEST_F(Mp3File, AnId3v2SizeBeyondTheFileIsRefusedBeforeAnyAllocation)
{
    // 0x0FFFFFFF + 10 bytes claimed by a file of a few kilobytes.
    WriteFile(dir / "huge.mp3", std::string("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10) + ReadFile(mp3));
    // ID3v2 sizes carry seven bits in each byte, so four bytes of 7F make 28 set bits, the largest
    // size a header can state.
    auto reader = NewReader(AudioFactoryMp3);
    EXPECT_EQ(reader->Open((dir / "huge.mp3").c_str()), AudioStatus::ReadFailed);
    EXPECT_EQ(reader->Open(mp3.c_str()), 0);  // the reader stays usable
}

// An ID3v2.4 tag may end in a 10-byte footer: it belongs to the tag, not to the audio.
TEST_F(Mp3File, AnId3v2FooterIsPartOfTheTag)
{
    // The frame has a 10-byte header, one byte for the text encoding and five letters, so its size
    // field says 6. The explicit length 11 is needed because the literal contains zero bytes.
    const std::string frame = std::string("TIT2\0\0\0\x06\0\0\x03", 11) + "Title";
    // The tag's size field counts the 16 bytes of the frame and neither the header nor the footer.
    const std::string size("\0\0\0\x10", 4);
    // Flag 0x10 announces the footer, which repeats the header under the letters 3DI. The tag is
    // thus 10 + 16 + 10 = 36 bytes, 20 more than its size field says.
    const std::string tag = std::string("ID3\x04\0\x10", 6) + size + frame + std::string("3DI\x04\0\x10", 6) + size;
    const std::string audio = ReadFile(mp3);
    WriteFile(dir / "footer.mp3", tag + audio);
    auto reader = NewReader(AudioFactoryMp3);
    ASSERT_EQ(reader->Open((dir / "footer.mp3").c_str()), 0);
    std::uint32_t length = 0;
    ASSERT_EQ(reader->GetData(Id3v2Tag, nullptr, &length), 0);
    std::string kept(length, '\0');
    ASSERT_EQ(reader->GetData(Id3v2Tag, kept.data(), &length), 0);
    EXPECT_EQ(kept, tag);
    std::int64_t dataSize = 0;
    ASSERT_EQ(reader->GetDataSize(&dataSize), 0);
    // A reader that went by the size field and the header alone would count the 10 footer bytes as
    // audio.
    EXPECT_EQ(dataSize, static_cast<std::int64_t>(audio.size()));
}

TEST_F(Mp3File, WriterCloseOnAFullDiskFails)
{
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryMp3)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    // Hides the fixture's folder of the same name, so the output goes to an empty one.
    TempDir dir;
    // Set only now, after SetUp has written its files. With a cap of 0 a file can still be
    // created, so Open succeeds and the first bytes that reach the file fail.
    const FileSizeCap full(0);
    ASSERT_EQ(writer->Open((dir / "out.mp3").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 128, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm(8192, 0);
    std::uint32_t accepted = 0;
    writer->Write(pcm.data(), static_cast<std::uint32_t>(pcm.size()), &accepted);  // buffered
    const std::uint8_t none = 0;
    // Makes the encoder bring out its last frames. The results of both writes are left open,
    // because buffering decides when the failure first shows.
    writer->Write(&none, 0, &accepted);
    // Close is the last chance to report lost data, so it must return the write error and not 0.
    EXPECT_EQ(writer->Close(), AudioStatus::WriteFailed);
}
