#pragma once
#include "upload/files/AddFilesUi.h"
#include "upload/files/qa/VideoQATests.h"

#include <optional>

namespace plenk {

// What the video check asks of the page, from the add-files worker.
class VideoQAHost {
public:
    virtual ~VideoQAHost() = default;
    virtual void HideImport() = 0;
    // Shows the quality-check pop-up, runs the record's tests on the calling
    // thread and hides the pop-up again; nothing when there is no pop-up.
    virtual std::optional<VideoQAResults> RunAdvancedTests(const VideoQARecord& record) = 0;
    // The result page, modal: 1 accept, 0 reject, another value for any other end.
    virtual int ShowResultPage(const VideoQARecord& record) = 0;
};

// The add-files worker's video check: the record from the file's
// properties, the advanced tests when the settings ask for them, and the
// result page, whose reject refuses the file.
class VideoQualityGate final : public VideoQualityCheck {
public:
    explicit VideoQualityGate(VideoQAHost& host) : m_host(host) {}
    bool Accept(const std::string& path, const VideoFileProperties& properties, const AgentSettings& settings) override;

private:
    VideoQAHost& m_host;
};

}  // namespace plenk
