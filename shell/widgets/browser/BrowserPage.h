#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QWebEnginePage>
#include <vector>

namespace plenk {

// The page of the program's web views. The dialogs a page opens (alert,
// confirm, prompt, the question before it is left, the file chooser) are the
// program's own, each a nested loop that an ending closes as the user's
// Cancel would: the page then gets its cancel answer (false, no text, no
// file) and the view beneath is deleted only once the dialog has returned.
// A link the engine does not load itself (mailto:, tel:, ...) is opened
// with the desktop's program, as every program started for the user, but
// only when the user clicked it: once per press of a mouse button or of
// Enter or Space in the view. A scheme the engine handles itself is never
// handed out, and a page's own navigations to other schemes (frames,
// scripts) open nothing.
class BrowserPage final : public QWebEnginePage {
    Q_OBJECT
public:
    // `view` owns the page and is the dialogs' parent.
    explicit BrowserPage(QWidget& view);

    // Closes the dialogs this page has open, innermost first, as Cancel
    // would; each returns once its loop has ended.
    void CloseDialogs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    // The user's press in the view that a navigation to an outside scheme
    // may use; each press serves one such navigation.
    bool TakeUserPress();
    // A navigation to an outside scheme that no press of the user's asked
    // for: refused, said once per scheme.
    void RefuseUnclicked(const QUrl& url);

    QWidget& m_view;
    std::vector<QPointer<QDialog>> m_open;
    QElapsedTimer m_lastPress;  // invalid: no press to use
    QSet<QString> m_refusedSaid;
};

}  // namespace plenk
