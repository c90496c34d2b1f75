#pragma once
#include "upload/files/AddFilesUi.h"

#include <mutex>
#include <string>
#include <vector>

namespace plenk::test {

// The page side of the add-files worker without a window: keeps the rows and
// every message it was shown, and answers the questions as told.
class RecordingAddFilesUi final : public AddFilesUi {
public:
    explicit RecordingAddFilesUi(bool answerOk = true) : m_answerOk(answerOk) {}

    bool Ask(const std::string& text, int, int) override
    {
        std::lock_guard lock(m_mutex);
        messages.push_back(text);
        return m_answerOk;
    }
    void ShowImportText(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        popupTexts.push_back(text);
    }
    void HideImport() override {}
    int RowCount() override
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(rows.size());
    }
    void AppendRow(std::vector<std::string> texts) override
    {
        std::lock_guard lock(m_mutex);
        rows.push_back(std::move(texts));
    }
    void StopAdding() override
    {
        std::lock_guard lock(m_mutex);
        ++stops;
    }
    void FinishBatch() override
    {
        std::lock_guard lock(m_mutex);
        ++batches;
    }

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> messages;
    std::vector<std::string> popupTexts;
    int stops = 0;
    int batches = 0;

private:
    bool m_answerOk;
    std::mutex m_mutex;
};

// A video check that passes every video, for the tests of the other file kinds.
class AcceptEveryVideo final : public VideoQualityCheck {
public:
    bool Accept(const std::string&, const VideoFileProperties&, const AgentSettings&) override { return true; }
};

}  // namespace plenk::test
