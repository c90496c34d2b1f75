#pragma once
#include "tests/e2e/sender/ScenarioRunner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace plenk {
class CDlgUploadPage;
class UploadProgressWindow;
}  // namespace plenk

namespace plenk::e2e {

class MessageBoxAnswerer;

// What a user does who cancels an upload part-way and sends the rest later:
// "Cancel all uploads" (answered yes) once the transfer window's chosen row
// starts, then Upload again for the rows left listed. The result file gets
// the rows listed after each upload and both results. The program's next
// start in the same home (the route "next-log-in") then shows what the
// log-in offers of incomplete uploads: each offer is answered yes and the
// resumed window's result kept.
class CancelAgainSteps final : public QObject {
public:
    struct Controls {
        std::function<CDlgUploadPage*()> page;
        std::function<QWidget*()> uploadButton;
        const MessageBoxAnswerer* answerer = nullptr;
    };
    // `cancelAtRow`: 1 for the first row of the transfer window.
    CancelAgainSteps(int cancelAtRow, Controls controls);

    // From the step named `waitStep` on (the route's wait for its upload's
    // end), the route's own checks of the list give way to these steps.
    void Adapt(std::vector<Step>& steps, const std::string& waitStep);
    // The step of the route "next-log-in", after its log-in.
    Step OfferAfterLogIn();
    void Record(nlohmann::json& extra) const;

private:
    void Watch();
    Step RowsLeft();
    Step UploadAgain();
    Step WaitForSecondEnd();
    Step RowsAfterAgain();
    // The transfer window that shows now (either kind), and its dialog.
    UploadProgressWindow* ShownTransfer(QDialog** dialog = nullptr) const;
    bool OfferShown() const;
    nlohmann::json ListedRows() const;

    const int m_cancelAtRow;
    Controls m_controls;
    QTimer m_watch;
    QPointer<QDialog> m_first;
    bool m_cancelAsked = false;
    std::vector<std::string> m_rowTextsAtCancel;
    nlohmann::json m_rowsLeft = nlohmann::json::array();
    nlohmann::json m_rowsAfterAgain = nlohmann::json::array();
    QPointer<QDialog> m_second;
    bool m_secondSeen = false;
    std::optional<int> m_againResult;
    std::vector<int> m_againFileResults;
    std::size_t m_messagesBefore = 0;
    std::chrono::steady_clock::time_point m_offerWatchStart;
    bool m_offerSeen = false;
    std::optional<int> m_resumeResult;
    int m_resumeRows = 0;
};

}  // namespace plenk::e2e
