#pragma once
#include "core/settings/AgentSettings.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/DeliveryProcessor.h"
#include "download/processing/ProcessingObserver.h"
#include "download/processing/UserCopyMoveRules.h"
#include "tests/download/processing/ScriptedWatermarkEngine.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace plenk::test {

// Keeps everything the worker tells the window.
class RecordingObserver final : public ProcessingObserver {
public:
    void OnItemState(int row, int state) override;
    void SetProgressText(int row, const std::string& text) override;
    void SetProgressPos(int row, int value) override;
    void StartProcessingAnimation() override {}
    void StopProcessingAnimation() override {}
    void ShowDownloadCompleteBalloon(const std::string& text) override;
    void ShowWarningBalloon(const std::string& text) override;

    std::vector<int> states() const;
    std::vector<std::string> texts() const;
    std::vector<int> bars() const;
    std::vector<std::string> balloons() const;
    std::vector<std::string> warnings() const;
    void clear();

private:
    template <typename T>
    void Record(std::vector<T>& list, const T& value)
    {
        std::lock_guard lock(m_mutex);
        list.push_back(value);
    }
    template <typename T>
    std::vector<T> Snapshot(const std::vector<T>& list) const
    {
        std::lock_guard lock(m_mutex);
        return list;
    }

    mutable std::mutex m_mutex;
    std::vector<int> m_states;
    std::vector<std::string> m_texts;
    std::vector<int> m_bars;
    std::vector<std::string> m_balloons;
    std::vector<std::string> m_warnings;
};

// Audio made by the real tools.
std::string MakeWav(const std::string& path, double seconds);
std::string MakeMp3(const std::string& path, double seconds);  // lame, 128 kbit/s
std::string MakeJpeg(const std::string& path);
// A small video of `seconds` from one of ffmpeg's test sources ("testsrc", "smptebars" ...).
std::string MakeVideo(const std::string& path, double seconds, const std::string& pattern = "testsrc");
// MPEG audio (layer II, ffmpeg) alone, as a ".mp2" video delivery may hold it.
std::string MakeMpegAudio(const std::string& path, double seconds);
// The service's encryption: 16-byte IV, then AES-128-CBC keyed by SHA-256 of the phrase.
std::string Encrypt(const std::string& plainPath, const std::string& outPath, const std::string& passPhrase);

// True when `cmp` finds the two files equal.
bool SameBytes(const std::string& a, const std::string& b);
// The text `xmllint --xpath` gives for an expression, without its last line end.
std::string XPathText(const std::string& file, const std::string& expression);

// Every regular file below a folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

// What may stand at a name instead of a regular file: MakeSpecialFiles's
// kinds and a link to nowhere, with the words the log names each by.
struct NoRegularFile {
    std::string kind;   // MakeSpecialFiles's word, or "link to nowhere"
    std::string words;  // "a FIFO", "a folder", "a device", "a socket", "a link to nowhere"
    std::string path;   // where it was made, to be moved to the name tried
};
std::vector<NoRegularFile> MakeNoRegularFiles(const TempDir& dir);

// The file type at `path` itself (lstat), 0 where nothing is.
mode_t EntryType(const std::string& path);

// Runs `call` on a thread of its own; true once it returned. A call still
// running at the hang guard is taken to wait in an open of the FIFO at
// `fifo`: a writer comes and goes to free it, and the answer is false.
bool ReturnsWithoutAWriter(const std::function<void()>& call, const std::string& fifo);

// One active rule: every WAV of an audio delivery copied into `folder`, which is made.
void UseOneWavCopyRule(AgentSettings& settings, const std::string& folder);

inline const std::string kAgentToken = "AB12CD34-5678-90EF-ABCD-1234567890AB";
inline const std::string kPassPhrase = "local test phrase";

// A home folder with data/tmp and an audio download folder, the local
// service (its socket server serving `served`), the scripted engine.
class ProcessingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The item the transfer hands over: `source` copied to
    // data/tmp/<serverName>_<GUID>, digest and names filled.
    DownloadItem Delivery(const std::string& source, const std::string& serverName, const std::string& extension);
    void Process(DownloadItem& item, int row = 0);

    // The watermark text the local service gives a media value.
    static std::string WatermarkFor(int mediaValueId);
    std::string Tmp() const { return home / "data/tmp"; }
    std::string Audio() const { return home / "audio"; }
    std::string Video() const { return home / "video"; }

    // A video item (kind 1) placed below Video() as `fileName`.
    DownloadItem VideoDelivery(const std::string& source, const std::string& serverName, const std::string& fileName,
                               int format);

    TempDir home;
    TempDir work;
    TempDir served;
    LocalService service{served.path()};
    LogCapture log;
    AgentSettings settings;
    ScriptedWatermarkEngine engine;
    RecordingObserver observer;
    UserCopyMoveRules rules;
    ProcessingOptions options;
};

}  // namespace plenk::test
