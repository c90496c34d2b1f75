#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/engine/WatermarkEngine.h"
#include "watermark/QelDll/library/BlockStream.h"
#include "watermark/QelDll/library/MessageLayer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class WatermarkCodecManager;
class Mp3BlockCodec;

// The arguments of one file job, copied when it starts.
struct WatermarkJobRecord {
    WatermarkCodecManager* codec = nullptr;
    NotifyTarget notify;
    std::string inputPath;
    std::string outputPath;
    char* payload = nullptr;  // QEL_TEXT_LIMIT bytes: the text to embed, or the detected text
    int payloadLength = 0;
    int sampleRate = 0;
    int channels = 0;
    std::atomic<std::uint16_t>* progress = nullptr;
    std::atomic<std::int16_t>* runStatus = nullptr;
    std::atomic<std::uint16_t>* detected = nullptr;
    // errno of the output's failure, when the job's status came from it.
    std::atomic<std::int32_t>* outputError = nullptr;
    // Called just before the end message: from then on the job touches
    // nothing of the library, and the host may start the next one.
    std::function<void()> onEnd;
};

// The library's one codec: the file jobs, the block codecs' state, and the
// binding to the audio library (MP3 jobs and block codec 2).
class WatermarkCodecManager final {
public:
    WatermarkCodecManager();
    ~WatermarkCodecManager();
    WatermarkCodecManager(const WatermarkCodecManager&) = delete;
    WatermarkCodecManager& operator=(const WatermarkCodecManager&) = delete;

    // Loads libQelAudioLib.so from this library's own folder and makes its
    // MP3 reader, writer, decoder and encoder. False (nothing kept) on failure.
    bool BindAudioLibrary();
    // Binds the audio library unless it is bound: the first job that needs
    // it (MP3) pays for loading it, WAV and PCM jobs never do.
    bool EnsureAudioLibrary() { return m_bound || BindAudioLibrary(); }
    void ReleaseAudioLibrary();
    bool bound() const { return m_bound; }

    void EmbedWavFile(WatermarkJobRecord& job);
    void DetectWavFile(WatermarkJobRecord& job);
    void EmbedPcmFile(WatermarkJobRecord& job);
    void DetectPcmFile(WatermarkJobRecord& job);
    void EmbedMp3File(WatermarkJobRecord& job);
    void DetectMp3File(WatermarkJobRecord& job);

    // Block codec state (codecs 1 and 3 in bytes; codec 2 in PCM bytes).
    std::unique_ptr<BlockStream> block;
    int blockKind = 0;  // 1, 2 or 3
    int bytesPerSample = 2;
    int payloadLength = 0;
    std::string detectedText;
    // Codec 2, and the MP3 bytes of its last encode call.
    std::unique_ptr<Mp3BlockCodec> mp3;
    std::vector<std::uint8_t> mp3Output;
    std::size_t mp3LargestInput = 0;
    bool mp3Embed = false;
    std::string mp3Payload;

    IAudioFileReader* reader() { return m_reader; }
    IAudioFileWriter* writer() { return m_writer; }
    IAudioDecoder* decoder() { return m_decoder; }
    IAudioEncoder* encoder() { return m_encoder; }
    // A second MP3 decoder, through which block codec 2 reads its copy back
    // while the first decodes the source: made at the first call, so the
    // file jobs never load it. Null when unbound or when it cannot be made.
    IAudioDecoder* ReadBackDecoder();

private:
    void* m_library = nullptr;
    void (*m_destroyFactory)(IAudioFactory*) = nullptr;
    IAudioFactory* m_factory = nullptr;
    IAudioFileReader* m_reader = nullptr;
    IAudioFileWriter* m_writer = nullptr;
    IAudioDecoder* m_decoder = nullptr;
    IAudioEncoder* m_encoder = nullptr;
    IAudioDecoder* m_readBackDecoder = nullptr;
    bool m_bound = false;
};

}  // namespace qel
