#pragma once
#include <QDialog>
#include <QPointer>
#include <QWebEnginePage>
#include <vector>

namespace plenk {

// The page of the program's web views. The dialogs a page opens (alert,
// confirm, prompt, the question before it is left, the file chooser) are the
// program's own, each a nested loop that an ending closes as the user's
// Cancel would: the page then gets its cancel answer (false, no text, no
// file) and the view beneath is deleted only once the dialog has returned.
// A link the engine does not load itself (mailto:, tel:, ...) is opened
// with the desktop's program, as every program started for the user.
class BrowserPage final : public QWebEnginePage {
    Q_OBJECT
public:
    // `view` owns the page and is the dialogs' parent.
    explicit BrowserPage(QWidget& view);

    // Closes the dialogs this page has open, innermost first, as Cancel
    // would; each returns once its loop has ended.
    void CloseDialogs();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;

private:
    // `dialog.exec()` as a counted loop, listed while it runs.
    int Run(QDialog& dialog);

    QWidget& m_view;
    std::vector<QPointer<QDialog>> m_open;
};

}  // namespace plenk
