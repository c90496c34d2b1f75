// The MP3 decoder of the audio library (mp3_dec behind its wrapper): fed the
// input in pieces, it never hands out more PCM than the frames its walk
// finds hold, and it always ends.
#include "tests/watermark/QelAudioLib/fuzz/WalkSteps.h"
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <climits>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The plug-ins stand beside the fuzz target.
std::string OwnFolder()
{
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string folder(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return folder.substr(0, folder.rfind('/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static IAudioFactory* factory = CreateAudioFactory(AUDIO_FACTORY_INTERFACE_ID, AudioFactoryMp3);
    static const std::string folder = OwnFolder();
    std::unique_ptr<IAudioDecoder> decoder(factory->CreateDecoder());
    if (decoder->Init(folder.c_str()) < 0 || decoder->Start(8192) < 0) std::abort();
    std::uint64_t samples = 0;
    const auto steps = WalkAll(data, size, 0, samples);
    int channels = 2;
    for (const WalkedStep& step : steps)
        if (step.kind == plenk::codecs::Mp3WalkStep::Frame) {
            channels = data[step.at + 3] >> 6 == 3 ? 1 : 2;
            break;
        }
    static const std::uint8_t kNothing = 0;
    std::uint64_t pcm = 0;
    std::size_t at = 0;
    bool handedIn = false;
    for (int idle = 0; idle < 1000;) {
        bool took = false;
        if (!handedIn) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(4096, size - at));
            const AudioResult put = decoder->PutInput(n ? data + at : &kNothing, n, at + n == size ? 1 : 0);
            if (put != 0 && put != AudioStatus::InputQueueFull) break;
            if (put == 0) {
                took = true;
                at += n;
                handedIn = at == size;
            }
        }
        bool gave = false;
        AudioResult got = 0;
        for (;;) {
            const std::uint8_t* out = nullptr;
            std::uint32_t bytes = 0;
            got = decoder->GetOutput(&out, &bytes);
            if (got != 0 || bytes == 0) break;
            pcm += bytes;
            gave = true;
        }
        if (got != 0) break;  // the end of the stream, a change of format or a codec error
        idle = gave || took ? 0 : idle + 1;  // the reader, too, stops when neither moves
    }
    if (pcm > samples * static_cast<std::uint64_t>(channels) * 2) std::abort();  // PCM of no walked frame
    decoder->Close();
    return 0;
}
