// The factory's exports and one table of the refusals every object makes.
#include "tests/watermark/QelAudioLib/AudioFixtures.h"

#include <functional>
#include <gtest/gtest.h>

using namespace plenk::test;

namespace {

// Leaves the last field, vbrHeader, at 0; the table below varies only the other four.
AudioStreamFormat Format(int rate, int bits, int channels, int kbps)
{
    return AudioStreamFormat{rate, bits, channels, kbps, 0};
}

// Takes ownership of a raw pointer from a factory's Create call, with the type deduced, so that a
// table row can build, use and destroy an object in one expression.
template <class T>
std::unique_ptr<T> Make(T* object)
{
    return std::unique_ptr<T>(object);
}

// An encoder of `type`, initialised from the install folder and started.
AudioResult EncoderSetParams(AudioFactoryType type, AudioStreamFormat format)
{
    auto factory = MakeFactory(type);
    auto encoder = Make(factory->CreateEncoder());
    // 12345 marks a failed preparation, so that an error from Init or Start is not taken for the
    // answer of SetParams.
    if (encoder->Init(".") != 0 || encoder->Start(16384) != 0) return 12345;
    return encoder->SetParams(StreamFormat, &format, sizeof format);
}

// Opens a real output file first and then returns the writer's answer to the format alone.
AudioResult WavWriterSetFormat(AudioStreamFormat format)
{
    // Declared before the writer, so it is destroyed after it: the writer is gone before the
    // folder is.
    TempDir dir;
    auto writer = Make(MakeFactory(AudioFactoryWav)->CreateWriter());
    writer->Init(".");
    if (writer->Open((dir / "out.wav").c_str()) != 0) return 12345;
    return writer->SetData(StreamFormat, &format, sizeof format);
}

// Returns what Start says to a buffer size; the table uses it for both ends of the accepted range.
AudioResult DecoderStart(std::uint32_t size)
{
    auto decoder = Make(MakeFactory(AudioFactoryMp3)->CreateDecoder());
    if (decoder->Init(".") != 0) return 12345;
    return decoder->Start(size);
}

// Returns Init's answer for a decoder or an encoder with the given plug-in folder.
AudioResult CodecInit(AudioFactoryType type, bool decoder, const std::string& folder)
{
    auto factory = MakeFactory(type);
    // The two Create calls return different pointer types; the cast to the shared base gives the
    // conditional expression one type.
    std::unique_ptr<IAudioCodec> codec(decoder ? static_cast<IAudioCodec*>(factory->CreateDecoder())
                                               : factory->CreateEncoder());
    return codec->Init(folder.c_str());
}

}  // namespace

TEST(AudioFactory, InterfaceIdIsComparedExactlyUpToItsTerminator)
{
    EXPECT_NE(MakeFactory(AudioFactoryWav), nullptr);
    EXPECT_NE(MakeFactory(AudioFactoryWma), nullptr);
    // The right id is not enough: 4 is not a factory type, and the answer is null rather than an
    // object of some default kind.
    EXPECT_EQ(CreateAudioFactory(AUDIO_FACTORY_INTERFACE_ID, 4), nullptr);
    // The id with its letters in lower case is refused, so the compare is case-sensitive.
    EXPECT_EQ(CreateAudioFactory("5e5a9b71-2e97-484c-be91-a48c1c9032ea", 1), nullptr);
    EXPECT_EQ(CreateAudioFactory(nullptr, 1), nullptr);
    // A short text sits at the end of a readable page here; the compare must
    // stop at its terminator (the fuzz build runs this under ASan).
    const std::string shortId = "5E5A";
    EXPECT_EQ(CreateAudioFactory(shortId.c_str(), 1), nullptr);
    // The full id with one more character. A compare that stopped at the length of the real id
    // would accept it.
    const std::string longer = std::string(AUDIO_FACTORY_INTERFACE_ID) + "X";
    EXPECT_EQ(CreateAudioFactory(longer.c_str(), 1), nullptr);
    // Destroying null must do nothing; the check is that the test gets past this line.
    DestroyAudioFactory(nullptr);
}

TEST(AudioFactory, EachKindHandsOutItsObjects)
{
    auto wav = MakeFactory(AudioFactoryWav);
    auto wma = MakeFactory(AudioFactoryWma);
    // These kinds deal in files only, so they have no codec to hand out. A null pointer says so,
    // and a caller has to test for it.
    EXPECT_EQ(wav->CreateDecoder(), nullptr);
    EXPECT_EQ(wav->CreateEncoder(), nullptr);
    EXPECT_EQ(wma->CreateDecoder(), nullptr);
    EXPECT_EQ(wma->CreateEncoder(), nullptr);

    auto aac = MakeFactory(AudioFactoryAac);
    auto reader = Make(aac->CreateReader());
    auto writer = Make(aac->CreateWriter());
    std::uint8_t buffer[64];
    // Preset to 7 so that the check after Read can tell an untouched count from one that was set
    // to 0.
    std::uint32_t count = 7;
    std::int64_t size = 0;
    // The AAC reader and writer accept everything and do nothing.
    EXPECT_EQ(reader->Init(nullptr), 0);
    EXPECT_EQ(reader->Open("/nonexistent"), 0);
    EXPECT_EQ(reader->Read(buffer, 64, &count), 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(reader->GetDataSize(&size), 0);
    // A null buffer with a length of 99 still gives 0, so the arguments are not looked at.
    EXPECT_EQ(writer->Write(nullptr, 99, nullptr), 0);
    EXPECT_EQ(writer->Close(), 0);

    // Objects outlive their factory.
    auto mp3 = MakeFactory(AudioFactoryMp3);
    auto decoder = Make(mp3->CreateDecoder());
    // The factory goes before the decoder has done anything. Helpers that create an object from a
    // temporary factory depend on Init still working afterwards.
    mp3.reset();
    EXPECT_EQ(decoder->Init("."), 0);
}

TEST(AudioLibErrors, EdgeCasesGiveTheirCodes)
{
    // One row of the table: a name for the failure message, the steps to run and the code they
    // must return.
    struct Case {
        const char* what;
        // The steps run when the loop calls them, not when the table is built, so each row works
        // on fresh objects.
        std::function<AudioResult()> run;
        AudioResult expected;
    };
    // Has to live as long as the table, because the rows for missing plug-ins capture it by
    // reference.
    const std::string missing = TempDir().path();  // removed again at once: an empty place
    // Sizes are checked on both sides of each limit: 4608 and 10485760 are accepted, one less or
    // one more is not. Most MP3 refusals change one value of a good format, so the code can be
    // traced to that value. Six channels pass the general check, which refuses 0 and 12, and fail
    // only at the MP3 codec. 320 kbit/s fails there too at 22050 Hz, although it works at 44100.
    const Case cases[] = {
        {"buffer 4607", [] { return DecoderStart(4607); }, AudioStatus::BufferTooSmall},
        {"buffer 10485761", [] { return DecoderStart(10485761); }, AudioStatus::BufferTooLarge},
        {"buffer 4608", [] { return DecoderStart(4608); }, 0},
        {"buffer 10485760", [] { return DecoderStart(10485760); }, 0},
        {"MP3 encoder 24-bit", [] { return EncoderSetParams(AudioFactoryMp3, Format(44100, 24, 2, 128)); },
         AudioStatus::BadBitsPerSample},
        {"MP3 encoder 12 channels", [] { return EncoderSetParams(AudioFactoryMp3, Format(44100, 16, 12, 128)); },
         AudioStatus::BadChannelCount},
        {"MP3 encoder 33 kbit/s", [] { return EncoderSetParams(AudioFactoryMp3, Format(44100, 16, 2, 33)); },
         AudioStatus::BadBitRate},
        {"MP3 encoder 44056 Hz", [] { return EncoderSetParams(AudioFactoryMp3, Format(44056, 16, 2, 128)); },
         AudioStatus::BadSampleRate},
        {"MP3 encoder 0 channels", [] { return EncoderSetParams(AudioFactoryMp3, Format(44100, 16, 0, 128)); },
         AudioStatus::BadChannelCount},
        {"MP3 encoder 6 channels (LAME: stereo at most)",
         [] { return EncoderSetParams(AudioFactoryMp3, Format(44100, 16, 6, 128)); }, AudioStatus::Mp3ParamsRefused},
        {"MP3 encoder 320 kbit/s at 22050 Hz",
         [] { return EncoderSetParams(AudioFactoryMp3, Format(22050, 16, 2, 320)); }, AudioStatus::Mp3ParamsRefused},
        {"AAC encoder 24-bit", [] { return EncoderSetParams(AudioFactoryAac, Format(48000, 24, 2, 128)); },
         AudioStatus::BadBitsPerSample},
        {"AAC encoder 12 channels", [] { return EncoderSetParams(AudioFactoryAac, Format(48000, 16, 12, 128)); },
         AudioStatus::BadChannelCount},
        {"WAV writer 24-bit", [] { return WavWriterSetFormat(Format(44100, 24, 2, 0)); },
         AudioStatus::BadBitsPerSample},
        {"WAV writer 12 channels", [] { return WavWriterSetFormat(Format(44100, 16, 12, 0)); },
         AudioStatus::BadChannelCount},
        {"WAV writer 44056 Hz", [] { return WavWriterSetFormat(Format(44056, 16, 2, 0)); }, AudioStatus::BadSampleRate},
        {"WAV writer 8-bit mono 8000 Hz", [] { return WavWriterSetFormat(Format(8000, 8, 1, 0)); }, 0},
        {"MP3 decoder, missing plug-in", [&] { return CodecInit(AudioFactoryMp3, true, missing); },
         AudioStatus::Mp3PluginMissing},
        {"MP3 encoder, missing plug-in", [&] { return CodecInit(AudioFactoryMp3, false, missing); },
         AudioStatus::Mp3PluginMissing},
        {"AAC decoder, missing plug-in", [&] { return CodecInit(AudioFactoryAac, true, missing); },
         AudioStatus::AacPluginMissing},
        {"MP3 decoder, wrong category", [] { return CodecInit(AudioFactoryMp3, true, WRONG_CATEGORY_DIR); },
         AudioStatus::Mp3PluginMissing},
        {"AAC decoder, wrong category", [] { return CodecInit(AudioFactoryAac, true, WRONG_CATEGORY_DIR); },
         AudioStatus::AacPluginMissing},
        {"folder with a trailing slash", [] { return CodecInit(AudioFactoryMp3, true, PLENK_BINARY_DIR "/bin/"); }, 0},
        {"folder with a trailing backslash", [] { return CodecInit(AudioFactoryMp3, true, PLENK_BINARY_DIR "/bin\\"); },
         0},
        {"empty folder text: the install folder", [] { return CodecInit(AudioFactoryMp3, true, std::string()); }, 0},
        {"null folder", [] { return Make(MakeFactory(AudioFactoryMp3)->CreateEncoder())->Init(nullptr); },
         AudioStatus::NullPointer},
        {"PutInput before Start",
         [] {
             auto decoder = Make(MakeFactory(AudioFactoryMp3)->CreateDecoder());
             decoder->Init(".");
             const std::uint8_t byte = 0;
             // Init alone does not open the queue; a decoder takes input only after Start has set
             // the buffer size.
             return decoder->PutInput(&byte, 1, 0);
         },
         AudioStatus::NotStarted},
        {"encoder PutInput before SetParams",
         [] {
             auto encoder = Make(MakeFactory(AudioFactoryMp3)->CreateEncoder());
             encoder->Init(".");
             encoder->Start(16384);
             const std::uint8_t byte = 0;
             // An encoder needs one step more than a decoder: after Start it still refuses input
             // until SetParams has given the format.
             return encoder->PutInput(&byte, 1, 0);
         },
         AudioStatus::NoFormat},
        {"Init twice",
         [] {
             auto encoder = Make(MakeFactory(AudioFactoryAac)->CreateEncoder());
             encoder->Init(".");
             // The first Init stands and the second is refused. To use a codec again, call Reset
             // and Start, not Init.
             return encoder->Init(".");
         },
         AudioStatus::AlreadyInitialised},
        {"MP3 reader buffer size before Init",
         [] { return Make(MakeFactory(AudioFactoryMp3)->CreateReader())->SetReadBufferSize(8192); },
         AudioStatus::NotInitialised},
        {"MP3 writer input size 4607",
         [] {
             auto writer = Make(MakeFactory(AudioFactoryMp3)->CreateWriter());
             writer->Init(".");
             // The writer's input buffer has the same lower limit as a codec's Start, where 4607
             // is refused as well.
             return writer->SetInputBufferSize(4607);
         },
         AudioStatus::BufferTooSmall},
        {"MP3 reader Open of a missing file",
         [] {
             auto reader = Make(MakeFactory(AudioFactoryMp3)->CreateReader());
             reader->Init(".");
             // Init has succeeded on a usable folder, so the code is about the file and not about
             // the plug-in.
             return reader->Open("/nonexistent/a.mp3");
         },
         AudioStatus::OpenFailed},
        {"WAV reader Read without a file",
         [] {
             auto reader = Make(MakeFactory(AudioFactoryWav)->CreateReader());
             std::uint8_t buffer[16];
             std::uint32_t got = 0;
             // Neither Init nor Open has been called. The answer names the missing file, unlike
             // SetReadBufferSize on the MP3 reader, which reports the missing Init.
             return reader->Read(buffer, 16, &got);
         },
         AudioStatus::NoFile},
    };
    // EXPECT lets the remaining rows run after a failure, and c.what names the row that failed.
    for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}
