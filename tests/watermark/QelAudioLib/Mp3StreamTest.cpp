// What the MP3 reader believes of a stream: files joined end to end with
// another sample rate or channel count, and Xing/Info or VBRI headers whose
// counts do not fit the file.
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

std::unique_ptr<IAudioFileReader> NewMp3Reader()
{
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(AudioFactoryMp3)->CreateReader());
    EXPECT_EQ(reader->Init("."), 0);
    return reader;
}

// An MP3 by lame of `seconds` of sine at the given rate and channel count.
std::string Bytes(const TempDir& dir, const std::string& name, double seconds, int rate, int channels,
                  const std::string& options = "-b 192")
{
    const std::string mp3 = dir / (name + ".mp3");
    Tool("lame --quiet " + options + " '" + MakeSineWav(dir, name + ".wav", seconds, rate, channels) + "' '" + mp3 +
         "'");
    return ReadFile(mp3);
}

void StoreBe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace

TEST(Mp3Stream, AStreamWhoseRateOrChannelsChangePartWayIsRefusedAtOpening)
{
    TempDir dir;
    const std::string at48 = Bytes(dir, "a48", 3, 48000, 2);
    const std::string at44 = Bytes(dir, "a44", 3, 44100, 2);
    const std::string mono = Bytes(dir, "mono", 3, 44100, 1);
    const std::string tagged48 = Bytes(dir, "t48", 3, 48000, 2, "-b 192 --add-id3v2 --tt One");
    const std::string tagged44 = Bytes(dir, "t44", 3, 44100, 2, "-b 192 --add-id3v2 --tt Two");
    const std::pair<const char*, std::string> changing[] = {
        {"48 kHz, then 44.1 kHz", at48 + at44},
        {"mono, then stereo", mono + at44},
        {"stereo, then mono", at44 + mono},
        {"joined with their ID3 tags", tagged48 + tagged44},
        {"joined across bytes of no frame", at48 + std::string(3000, '\0') + at44},
    };
    auto reader = NewMp3Reader();
    for (const auto& [what, bytes] : changing) {
        SCOPED_TRACE(what);
        WriteFile(dir / "joined.mp3", bytes);
        EXPECT_EQ(reader->Open((dir / "joined.mp3").c_str()), AudioStatus::StreamFormatChanges);
        EXPECT_EQ(reader->Close(), AudioStatus::NoFile) << "a failed open leaves no file open";
    }
    // Joined files of one format, even across a tag, are one stream: all of it counts.
    WriteFile(dir / "same.mp3", at44 + tagged44);
    ASSERT_EQ(reader->Open((dir / "same.mp3").c_str()), 0);
    std::int32_t seconds = 0;
    ASSERT_EQ(reader->GetDuration(&seconds), 0);
    EXPECT_EQ(seconds, 6);
}

TEST(Mp3Stream, TheDecoderRefusesAChangeOfFormatItMeets)
{
    // Behind the reader's walk, the decoder itself stops at a change.
    TempDir dir;
    const std::string joined = Bytes(dir, "a48", 2, 48000, 2) + Bytes(dir, "mono", 2, 44100, 1);
    std::unique_ptr<IAudioDecoder> decoder(MakeFactory(AudioFactoryMp3)->CreateDecoder());
    ASSERT_EQ(decoder->Init("."), 0);
    ASSERT_EQ(decoder->Start(8192), 0);
    AudioResult last = 0;
    std::size_t pcm = 0;
    for (std::size_t at = 0; at < joined.size() && last >= 0;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, joined.size() - at));
        const AudioResult put = decoder->PutInput(joined.data() + at, n, at + n == joined.size() ? 1 : 0);
        if (put == 0) at += n;
        ASSERT_TRUE(put == 0 || put == AudioStatus::InputQueueFull) << std::hex << put;
        for (;;) {
            const std::uint8_t* data = nullptr;
            std::uint32_t bytes = 0;
            last = decoder->GetOutput(&data, &bytes);
            if (last != 0 || bytes == 0) break;
            pcm += bytes;
        }
    }
    EXPECT_EQ(last, AudioStatus::StreamFormatChanges);
    EXPECT_LE(pcm, 2u * 48000 * 4 + 2 * 4608) << "PCM of the second format was handed out";
}

TEST(Mp3Stream, HeaderCountsThatDoNotFitTheFileAreNotBelieved)
{
    // lame's Info frame (MPEG-1 stereo: its text 36 bytes into the frame,
    // then flags, frame count and byte count); a VBRI header stands at the
    // same place.
    TempDir dir;
    const std::string honest = Bytes(dir, "noise", 23, 44100, 2, "-b 128");
    ASSERT_EQ(honest.substr(36, 4), "Info");
    const auto frames = static_cast<std::uint32_t>(static_cast<unsigned char>(honest[44]) << 24 |
                                                   static_cast<unsigned char>(honest[45]) << 16 |
                                                   static_cast<unsigned char>(honest[46]) << 8 |
                                                   static_cast<unsigned char>(honest[47]));
    const auto size = static_cast<std::uint32_t>(honest.size());
    const auto info = [&](std::uint32_t frameCount, std::uint32_t byteCount) {
        std::string bytes = honest;
        StoreBe32(bytes, 44, frameCount);
        StoreBe32(bytes, 48, byteCount);
        return bytes;
    };
    const auto vbri = [&](std::uint32_t frameCount, std::uint32_t byteCount) {
        std::string bytes = honest;
        bytes.replace(36, 10, std::string("VBRI\0\x01\0\0\0\x4B", 10));
        StoreBe32(bytes, 46, byteCount);
        StoreBe32(bytes, 50, frameCount);
        return bytes;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"as lame wrote it", honest},
        {"Info: one frame", info(1, size)},
        {"Info: twice the frames", info(2 * frames, size)},
        {"Info: 0xFFFFFFFF bytes", info(frames, 0xFFFFFFFF)},
        {"Info: half the bytes", info(frames, size / 2)},
        {"VBRI as it should be", vbri(frames, size)},
        {"VBRI: one frame", vbri(1, size)},
        {"VBRI: 0xFFFFFFFF bytes", vbri(frames, 0xFFFFFFFF)},
    };
    auto reader = NewMp3Reader();
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        WriteFile(dir / "in.mp3", bytes);
        ASSERT_EQ(reader->Open((dir / "in.mp3").c_str()), 0);
        std::int32_t seconds = 0;
        ASSERT_EQ(reader->GetDuration(&seconds), 0);
        EXPECT_EQ(seconds, 23);
        AudioStreamFormat format{};
        std::uint32_t formatSize = sizeof format;
        ASSERT_EQ(reader->GetData(StreamFormat, &format, &formatSize), 0);
        EXPECT_EQ(format.bitRate, 128);
        reader->Close();
    }
}

TEST(Mp3Stream, JunkInsideAStreamIsJudgedByTheScanAndTheDecoderAlike)
{
    // 900 random bytes in the middle of a stream may hold a stray frame
    // header of another rate. The scan at opening and the decoder share one
    // rule: a file the scan takes decodes to its end, with the junk skipped;
    // the only refusal is a change of format, at opening.
    TempDir dir;
    const std::string clean = Bytes(dir, "noise", 25, 44100, 2, "-b 128");
    auto reader = NewMp3Reader();
    WriteFile(dir / "clean.mp3", clean);
    ASSERT_EQ(reader->Open((dir / "clean.mp3").c_str()), 0);
    const std::size_t cleanPcm = ReadAll(*reader).size();
    reader->Close();
    for (unsigned seed = 0; seed < 25; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string bytes = clean;
        bytes.insert(bytes.size() / 2, RandomBytes(900, seed));
        WriteFile(dir / "junk.mp3", bytes);
        const AudioResult opened = reader->Open((dir / "junk.mp3").c_str());
        if (opened == AudioStatus::StreamFormatChanges) continue;
        ASSERT_EQ(opened, 0) << std::hex << opened;
        const std::size_t pcm = ReadAll(*reader).size();
        // The frames the junk overwrote none of, less at most the two it cut into.
        EXPECT_GE(pcm + 3 * 4608, cleanPcm);
        EXPECT_LE(pcm, cleanPcm + 4608);
        reader->Close();
    }
}
