#pragma once
// Burn sources made at test time, and the page model's view for tests.
#include "tests/support/TempDir.h"
#include "tools/burn/BurnPageModel.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace plenk::test {

// A sine WAV of `seconds` (44.1 kHz stereo 16-bit unless told), folders made.
std::string MakeWav(const TempDir& dir, const std::string& relativePath, double seconds, int rate = 44100,
                    int channels = 2);
// A 44.1 kHz stereo 16-bit WAV whose `dataBytes` of samples are a hole: a
// large file that takes no room until it is copied.
std::string MakeSparseWav(const TempDir& dir, const std::string& name, std::uint32_t dataBytes);
// An MP3 made by lame from a short WAV; tagged by eyeD3 when a title or artist is given.
std::string MakeMp3(const TempDir& dir, const std::string& name, const std::string& title = {},
                    const std::string& artist = {});
// A WMA made by ffmpeg with its title and artist metadata (none when empty).
std::string MakeWma(const TempDir& dir, const std::string& name, const std::string& title = {},
                    const std::string& artist = {});

class CountingPageView final : public BurnPageView {
public:
    void ShowWait(const std::string& text) override
    {
        lastWait = text;
        ++waits;
    }
    void HideWait() override { ++hides; }
    void PageChanged() override { ++changes; }
    std::string lastWait;
    std::atomic<int> waits{0};
    std::atomic<int> hides{0};
    std::atomic<int> changes{0};
};

}  // namespace plenk::test
