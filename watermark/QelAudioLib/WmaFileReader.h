#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <memory>
#include <vector>

namespace qelaudio {

struct WmaSource;

// Reads the audio of an ASF/WMA file as 16-bit PCM through FFmpeg.
class WmaFileReader final : public IAudioFileReader {
public:
    WmaFileReader();
    ~WmaFileReader() override;
    AudioResult Init(const char* pluginFolder) override;
    AudioResult Open(const char* path) override;
    AudioResult GetData(std::uint32_t id, void* buffer, std::uint32_t* size) override;
    AudioResult GetDataSize(std::int64_t* size) override;
    AudioResult GetDuration(std::int32_t* seconds) override;
    AudioResult Read(void* buffer, std::uint32_t bytes, std::uint32_t* delivered) override;
    AudioResult Close() override;
    AudioResult SetReadBufferSize(std::uint32_t bytes) override;
    AudioResult SetOutputBufferSize(std::uint32_t bytes) override;
    AudioResult Uninit() override;

private:
    // Decodes the next frame onto the carry-over; `produced` is false at the end.
    AudioResult DecodeMore(bool& produced);

    bool m_initialised = false;
    std::unique_ptr<WmaSource> m_source;
    std::uint32_t m_largestRequest = 32768;
    std::vector<std::uint8_t> m_carry;
    std::size_t m_carryFill = 0;
    bool m_noMoreSamples = false;
    AudioStreamFormat m_format{};
    std::int64_t m_dataSize = 0;
    std::int32_t m_duration = 0;
};

}  // namespace qelaudio
