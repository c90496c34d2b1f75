// The WMA reader and writer over FFmpeg, on files made by ffmpeg.
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

std::string MakeWma(const TempDir& dir, const std::string& name, int seconds)
{
    const std::string path = dir / name;
    Tool("ffmpeg -v error -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
         "' -ac 2 -c:a wmav2 -b:a 128k -metadata title='Wma Title' -metadata artist='Wma Artist' '" + path + "'");
    return path;
}

}  // namespace

TEST(WmaFile, ReportsTheDurationAndDecodesThePcm)
{
    TempDir dir;
    const std::string wma = MakeWma(dir, "long.wma", 250);
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(AudioFactoryWma)->CreateReader());
    ASSERT_EQ(reader->Init("."), 0);
    ASSERT_EQ(reader->Open(wma.c_str()), 0);
    std::int32_t seconds = 0;
    ASSERT_EQ(reader->GetDuration(&seconds), 0);
    EXPECT_EQ(seconds, 250);
    AudioStreamFormat format{};
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);
    EXPECT_EQ(format.sampleRate, 44100);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    std::int64_t dataSize = 0;
    ASSERT_EQ(reader->GetDataSize(&dataSize), 0);
    EXPECT_EQ(dataSize, static_cast<std::int64_t>(ReadFile(wma).size()));
    EXPECT_EQ(reader->SetOutputBufferSize(8192), AudioStatus::FileAlreadyOpen);
    const auto pcm = ReadAll(*reader, 32768);
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 4 / 44100, 250.0, 0.1);
}

TEST(WmaFile, WriterTakesTheSourceProfileAndMetadata)
{
    TempDir dir;
    const std::string wma = MakeWma(dir, "src.wma", 3);
    std::unique_ptr<IAudioFileReader> reader(MakeFactory(AudioFactoryWma)->CreateReader());
    ASSERT_EQ(reader->Init("."), 0);
    ASSERT_EQ(reader->Open(wma.c_str()), 0);
    std::uint32_t streams = 0;
    ASSERT_EQ(reader->GetData(WmaHeaderInfo, nullptr, &streams), 0);
    ASSERT_GE(streams, 1u);
    std::vector<std::uint16_t> numbers(streams);
    WmaHeaderInfoRecord header{0, 0, numbers.data(), nullptr, nullptr};
    std::uint32_t size = 0;
    ASSERT_EQ(reader->GetData(WmaHeaderInfo, &header, &size), 0);
    EXPECT_EQ(header.streamCount, static_cast<std::int32_t>(streams));
    std::uint8_t mediaType[32];
    ASSERT_EQ(reader->GetData(WmaMediaType, mediaType, &size), 0);
    EXPECT_EQ(size, 32u);
    AudioStreamFormat format{};
    ASSERT_EQ(reader->GetData(StreamFormat, &format, &size), 0);

    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    const std::string out = dir / "out.wma";
    ASSERT_EQ(writer->SetInputBufferSize(32768), 0);
    ASSERT_EQ(writer->Open(out.c_str()), 0);
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    ASSERT_EQ(writer->SetData(WmaHeaderInfo, &header, sizeof header), 0);
    ASSERT_EQ(writer->SetData(WmaMediaType, mediaType, 32), 0);
    std::vector<std::uint8_t> buffer(32768);
    for (;;) {
        std::uint32_t got = 0;
        const AudioResult result = reader->Read(buffer.data(), 32768, &got);
        if (result == AudioStatus::EndOfStream) break;
        ASSERT_EQ(result, 0);
        ASSERT_EQ(writer->Write(buffer.data(), got, nullptr), 0);
    }
    ASSERT_EQ(writer->Write(nullptr, 0, nullptr), 0);
    ASSERT_EQ(writer->Close(), 0);

    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
                         "-of csv=p=0 '" +
                         out + "'"),
              "wmav2,44100,2,128000\n");
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries format_tags=title,artist -of csv=p=0 '" + out + "'"),
              "Wma Title,Wma Artist\n");
    const double seconds =
        std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'"));
    EXPECT_NEAR(seconds, 3.0, 0.2);
}

TEST(WmaFile, WriterNeedsItsInputSizeAndAFinalWrite)
{
    TempDir dir;
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->Open((dir / "a.wma").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm(8192, 0);
    EXPECT_EQ(writer->Write(pcm.data(), 8192, nullptr), AudioStatus::RequestTooLarge);
    ASSERT_EQ(writer->Close(), 0);
    EXPECT_EQ(writer->Close(), AudioStatus::NoFile);

    // Without the final Write of 0 bytes the file stays unfinished.
    ASSERT_EQ(writer->Uninit(), 0);
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->SetInputBufferSize(8192), 0);
    ASSERT_EQ(writer->Open((dir / "b.wma").c_str()), 0);
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(writer->Write(pcm.data(), 8192, nullptr), 0);
    ASSERT_EQ(writer->Close(), 0);
    int status = 0;
    const std::string duration =
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + dir / "b.wma" + "'", &status);
    EXPECT_TRUE(status != 0 || duration == "N/A\n" || std::stod(duration) < 0.5) << duration;
}

TEST(WmaFile, WriterRefusesAPartialSampleFrame)
{
    TempDir dir;
    std::unique_ptr<IAudioFileWriter> writer(MakeFactory(AudioFactoryWma)->CreateWriter());
    ASSERT_EQ(writer->Init("."), 0);
    ASSERT_EQ(writer->SetInputBufferSize(8192), 0);
    ASSERT_EQ(writer->Open((dir / "a.wma").c_str()), 0);
    const AudioStreamFormat format{44100, 16, 2, 0, 0};
    ASSERT_EQ(writer->SetData(StreamFormat, &format, sizeof format), 0);
    const std::vector<std::uint8_t> pcm(8192, 0);
    std::uint32_t accepted = 99;
    EXPECT_EQ(writer->Write(pcm.data(), 4098, &accepted), AudioStatus::PartialSampleFrame);
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(writer->Write(pcm.data(), 4096, &accepted), 0);
    EXPECT_EQ(accepted, 4096u);
    EXPECT_EQ(writer->Write(pcm.data(), 0, &accepted), 0);
    EXPECT_EQ(writer->Close(), 0);
}
