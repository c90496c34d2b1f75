#pragma once
#include "shell/widgets/CDialogSK.h"
#include "shell/widgets/MainWindowPage.h"
#include "shell/widgets/PlenkBkgroundClr.h"
#include "tools/scanner/WatermarkScannerModel.h"

#include <QStringList>
#include <functional>
#include <memory>

class QLineEdit;
class QTextEdit;
class QTreeWidgetItem;

namespace plenk {

class CDlgDownloadChild;
class CIpListCtrl;
class CPlenkCBitmapButton;

// The watermark scanner page: a list of WAV and MP3 copies, scanned one
// after the other for the delivery watermark; the service names whom each
// marked copy was delivered to. Adding, scanning and the CD add run in the
// controller (adding and scanning on its worker); rows reach the list on this
// window's thread.
class CDlgWatermarkScanner final : public CDialogSK,
                                   public PlenkBkgroundClr,
                                   public MainWindowPage,
                                   private ScannerPageView {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 267;
    static constexpr int kList = 1156;
    static constexpr int kAddFiles = 1164;
    static constexpr int kAddFromCd = 1165;
    static constexpr int kRemove = 1167;
    static constexpr int kOpen = 1166;
    static constexpr int kDetailIds[9] = {1223, 1217, 1218, 1219, 1216, 1220, 1221, 1222, 1215};

    explicit CDlgWatermarkScanner(QWidget* parent);
    ~CDlgWatermarkScanner() override;

    void ClearResults();
    void SlideContentPage(bool open);
    void OnMenuSlide(bool menuShown) override { SlideContentPage(menuShown); }
    void OnPageAction() override { OnStartScan(); }
    bool IsJobRunning() const override { return m_model.IsRipping() || m_model.IsScanning(); }
    void BringJobToFront() override;

    void OnStartScan();
    // Adds files as the file chooser or a drop would (on the add worker).
    void AddFiles(const QStringList& paths);
    void OnRemoveFile();
    void OnOpenFile();
    void ShowDetails(int row);

    // "Add From CD": the track choice and rip windows (none: no CD add).
    void SetCdRipSource(CdRipSource* source) { m_cdSource = source; }

    // The detector of the next scans (tests put in a stand-in; the library otherwise).
    void SetDetectorFactory(std::function<std::unique_ptr<WatermarkDetector>()> factory);

    const WatermarkScanList& List() const { return m_model.List(); }
    int SelectedRow() const;
    bool IsScanning() const { return m_model.IsScanning(); }
    bool IsSlid() const { return m_slid; }

signals:
    void AddFinished();
    void ScanFinished();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnAddFiles();
    void AddFromCd();
    void InitResultColumns();
    void UpdateButtons();
    void AppendRowItem(const ScanRow& row);
    void UpdateRowItem(int index, const ScanRow& row);
    void ClearDetails();
    void OnResultSelected(QTreeWidgetItem* current);
    bool Busy() const { return m_model.IsAdding() || m_model.IsScanning(); }

    // ScannerPageView
    void ShowWait(const std::string& text) override;
    void RowsAdded(int first, bool wasEmpty, bool overLimit) override;
    void RowScanned(int index) override;
    void ScanEnded() override;

    WatermarkScannerModel m_model;
    bool m_slid = false;
    CdRipSource* m_cdSource = nullptr;

    CIpListCtrl* m_listCtrl;
    CPlenkCBitmapButton* m_buttons[4];
    QLineEdit* m_details[9];
    QTextEdit* m_data;
    CDlgDownloadChild* m_wait;
};

}  // namespace plenk
