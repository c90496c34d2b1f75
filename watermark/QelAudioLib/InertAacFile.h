/*
 * Gives the AAC factory a reader and a writer to return, so that its callers get objects there as
 * they do for the other formats. Neither class holds any state, so no call depends on an earlier
 * one.
 */
#pragma once
#include "watermark/QelAudioLib/QelAudioLib.h"

namespace qelaudio {

// The AAC factory has no file formats: its reader and writer accept every
// call and do nothing.
class InertAacReader final : public IAudioFileReader {
public:
    AudioResult Init(const char*) override { return 0; }
    AudioResult Open(const char*) override { return 0; }
    // The size is left untouched, here and in the calls below that report a size, duration or byte
    // count. A caller sees whatever it stored there itself, so it should set the variable before
    // the call.
    AudioResult GetData(std::uint32_t, void*, std::uint32_t*) override { return 0; }
    AudioResult GetDataSize(std::int64_t*) override { return 0; }
    AudioResult GetDuration(std::int32_t*) override { return 0; }
    AudioResult Read(void*, std::uint32_t, std::uint32_t*) override { return 0; }
    AudioResult Close() override { return 0; }
    AudioResult SetReadBufferSize(std::uint32_t) override { return 0; }
    AudioResult SetOutputBufferSize(std::uint32_t) override { return 0; }
    AudioResult Uninit() override { return 0; }
};

class InertAacWriter final : public IAudioFileWriter {
public:
    AudioResult Init(const char*) override { return 0; }
    AudioResult Open(const char*) override { return 0; }
    AudioResult SetData(std::uint32_t, const void*, std::uint32_t) override { return 0; }
    // Accepts the data without storing it, and the count of bytes written is not set.
    AudioResult Write(const void*, std::uint32_t, std::uint32_t*) override { return 0; }
    AudioResult Close() override { return 0; }
    AudioResult SetOutputBufferSize(std::uint32_t) override { return 0; }
    AudioResult SetInputBufferSize(std::uint32_t) override { return 0; }
    AudioResult Uninit() override { return 0; }
};

}  // namespace qelaudio
