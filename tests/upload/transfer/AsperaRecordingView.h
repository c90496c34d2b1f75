#pragma once
#include "upload/transfer/AsperaUploadProgress.h"
#include "upload/transfer/UploadProgressView.h"

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plenk::test {

// The accelerated upload window as its controller drives it: every call
// recorded in order as one line ("row 1: Uploading...", "overall 33" ...).
class AsperaRecordingView final : public UploadProgressView {
public:
    static constexpr int kNoResult = 1;

    void SetCaption(const std::string& text) override { Note("caption " + text); }
    void SetCurrentFileLabel(const std::string& text) override { Note("label " + text); }
    void SetFileBar(int position, const std::string& text) override { Note("file " + std::to_string(position)); }
    void SetOverallBar(int position, const std::string& text) override
    {
        Note("overall " + std::to_string(position) + " " + text);
    }
    void SetTimeText(const std::string& text) override { Note(text); }
    void SetRateText(const std::string& text) override { Note(text); }
    void InsertRow(int row, const std::string& text) override
    {
        rows[row] = text;
        Note("insert " + std::to_string(row) + ": " + text);
    }
    void SetRowText(int row, const std::string& text) override
    {
        rowTexts[row] = text;
        Note("row " + std::to_string(row) + ": " + text);
    }
    void SetRowBar(int row, int position) override {}
    void DeleteAllRows() override { rows.clear(); }
    void EnableCancel(bool enabled) override {}
    void StartTimer(int id, int periodMs) override { timers.insert(id); }
    void StopTimer(int id) override { timers.erase(id); }
    void StartTrayAnimation() override {}
    void SetTrayTooltip(const std::string& text) override { Note("tray " + text); }
    void RestoreTrayIcon() override {}
    void ShowBalloon(const std::string& text) override { balloons.push_back(text); }
    bool AskCancel(const std::string& question) override
    {
        questions.push_back(question);
        return answerYes;
    }
    void ShowMessage(const std::string& text) override { questions.push_back(text); }
    void OfferClose() override {}
    void HideWindow() override {}
    void EndWindow(int endResult, int delayMs) override
    {
        result = endResult;
        timers.clear();
    }
    void WakeWindow() override { woken = true; }

    void Note(const std::string& line) { events.push_back(line); }
    // The events that start with `prefix`, in order.
    std::vector<std::string> EventsStartingWith(const std::string& prefix) const;

    std::map<int, std::string> rows, rowTexts;
    std::set<int> timers;
    std::vector<std::string> events, balloons, questions;
    bool answerYes = true;
    std::atomic<bool> woken{false};
    int result = kNoResult;
};

// Runs an upload as the window would, ticking every running timer each
// `tickMs` with `whileRunning` called between ticks, until it ends or
// `seconds` pass; the window's result (kNoResult when it never ended).
int RunAsperaLoop(AsperaUploadProgress& progress, AsperaRecordingView& view,
                  const std::function<void(AsperaUploadProgress&)>& whileRunning = {}, int tickMs = 50,
                  int seconds = 300);

}  // namespace plenk::test
