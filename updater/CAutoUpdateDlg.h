#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "updater/logic/AutoUpdateRun.h"

#include <string>

class QLabel;

namespace plenk {

// The updater's main window: one status line beside an information sign,
// over the run of the update (AutoUpdateRun), which it starts once shown and
// ends with.
class CAutoUpdateDlg final : public CDialogSK, public PlenkBkgroundClr, private AutoUpdateView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 149;
    static constexpr int kStatus = 1011;
    static constexpr int kPicture = 1012;

    explicit CAutoUpdateDlg(UpdaterArguments arguments = {}, QWidget* parent = nullptr);

    // Shows the window, runs the whole pass and returns 0 when it is over.
    int RunModal();

    void SetStatusText(const std::string& text) override;
    QString StatusText() const;

protected:
    void OnInitDialog() override;

private:
    void Pause(int milliseconds) override;
    void ShowWindow(bool visible) override;
    void RunBlocking(const std::function<void()>& work) override;
    void ShowError(const std::string& text) override;
    int RunDownloadWindow(const UpdateDictionary& dictionary, const UpdateConnection& connection,
                          std::string& failure) override;
    bool AskQuestion(const std::string& text) override;
    bool DownloadInstaller(const UpdateConnection& connection, const std::string& path) override;

    QLabel* m_stcPicture;
    QLabel* m_stcStatus;
    AutoUpdateRun m_run;
};

}  // namespace plenk
