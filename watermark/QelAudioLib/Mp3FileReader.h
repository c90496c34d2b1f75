#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace qelaudio {

// Reads an MP3 file as 16-bit PCM through the MP3 decoder; keeps the ID3 tags.
class Mp3FileReader final : public IAudioFileReader {
public:
    ~Mp3FileReader() override;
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
    AudioResult ReadTagsAndFormat(std::int64_t& firstFrame);
    // Why no stream starts: MPEG audio this reader does not decode, or none.
    AudioResult NoStreamCause(std::int64_t audioStart);
    // Duration and average bit rate of the frames from firstFrame to audioEnd.
    AudioResult MeasureStream(std::int64_t firstFrame, std::int64_t audioEnd);
    AudioResult FeedDecoder();

    bool m_initialised = false;
    std::unique_ptr<IAudioDecoder> m_decoder;
    std::FILE* m_file = nullptr;
    std::uint32_t m_readSize = 8192;
    std::uint32_t m_largestRequest = 16384;
    std::vector<std::uint8_t> m_readBuffer;
    std::vector<std::uint8_t> m_carry;
    std::size_t m_carryFill = 0;
    bool m_inputEnded = false;
    bool m_decoderEnded = false;
    AudioStreamFormat m_format{};
    std::int64_t m_dataSize = 0;
    std::int32_t m_duration = 0;
    std::vector<std::uint8_t> m_id3v1;
    std::vector<std::uint8_t> m_id3v2;
    std::vector<std::uint8_t> m_tagsAfterAudio;  // APEv2 and Lyrics3 tags, before the ID3v1 tag
    std::int64_t m_audioEnd = 0;                  // where those tags (or the ID3v1 tag) begin
};

}  // namespace qelaudio
