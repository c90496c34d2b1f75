#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/PlenkBkgroundClr.h"

class QLabel;

namespace plenk {

class CExplorer1;
class CPlenkCBitmapButton;
struct VideoQARecord;

// The video check's result page: the service's page for the record inside
// the window, the file's name below it, and the accept and reject buttons.
// exec() gives kAccepted, kRejected, or kOtherEnd for any other end
// (Escape, the close box), which keeps the file as accept does.
class CDlgVideoQA final : public CDialogSK, public PlenkBkgroundClr {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 464;
    static constexpr int kBrowser = 1479;
    static constexpr int kAcceptPlaceholder = 1475;
    static constexpr int kRejectPlaceholder = 1476;
    static constexpr int kAcceptButton = 1477;
    static constexpr int kRejectButton = 1478;
    static constexpr int kFileLine = 1585;
    static constexpr int kAccepted = 1;
    static constexpr int kRejected = 0;
    static constexpr int kOtherEnd = 2;

    // The record must outlive the window.
    CDlgVideoQA(const VideoQARecord& record, QWidget* parent);

    CExplorer1* Browser() const { return m_browser; }
    CPlenkCBitmapButton* AcceptButton() const { return m_accept; }
    CPlenkCBitmapButton* RejectButton() const { return m_reject; }
    QLabel* FileLine() const { return m_fileLine; }
    // The address of the last navigation.
    const std::string& Address() const { return m_address; }

public slots:
    void reject() override;  // Escape and the close box: the other end

protected:
    void OnInitDialog() override;

private:
    void NavigateToResults();

    const VideoQARecord& m_record;
    CExplorer1* m_browser;
    QLabel* m_fileLine;
    CPlenkCBitmapButton* m_accept = nullptr;
    CPlenkCBitmapButton* m_reject = nullptr;
    std::string m_address;
};

}  // namespace plenk
