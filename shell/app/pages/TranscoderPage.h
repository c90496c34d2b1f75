/*
 * Fits the transcoder dialog to the interface the main window uses for its pages, by forwarding
 * page calls to the dialog's own.
 */
#pragma once
#include "shell/app/pages/MainWindowPage.h"
#include "tools/transcoder/ui/CDlgTranscoder.h"

namespace plenk {

// The transcoder page in the main window's page table.
class TranscoderPage final : public CDlgTranscoder, public MainWindowPage {
public:
    explicit TranscoderPage(QWidget* parent) : CDlgTranscoder(parent) {}

    void SetSettings(AgentSettings* settings) override
    {
        // The base keeps the pointer that Settings and SettingsSnapshot read; the dialog is told
        // separately.
        MainWindowPage::SetSettings(settings);
        SetAgentSettings(settings);
    }
    void OnMenuSlide(bool menuShown) override { SlideContentPage(menuShown); }
    void OnPageAction() override { OnStartTranscode(); }
    bool IsJobRunning() const override { return TranscodeRunning(); }
};

}  // namespace plenk
