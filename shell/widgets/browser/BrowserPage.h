#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>
#include <optional>
#include <vector>

class QWebEngineLoadingInfo;

namespace plenk {

// The page of the program's web views. The dialogs a page opens (alert,
// confirm, prompt, the question before it is left, the file chooser) are the
// program's own, each a nested loop that an ending closes as the user's
// Cancel would: the page then gets its cancel answer (false, no text, no
// file) and the view beneath is deleted only once the dialog has returned.
// A link the engine does not load itself (mailto:, tel:, ...) is opened
// with the desktop's program, as every program started for the user, but
// only when the user clicked it: once per press of a mouse button or of
// Enter or Space in the view (a key held down is one press). A clicked link
// the server sends on to such a scheme opens too, however long the server
// takes. A scheme the engine handles itself is never handed out, and a
// page's own navigations to other schemes (frames, scripts) open nothing.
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
    // A clicked navigation of a scheme the engine loads that took the user's
    // press: the press is its own, for the outside scheme the server may
    // send it on to.
    struct HeldPress {
        QUrl url;
        NavigationType type;
        bool mainFrame;
        bool started = false;  // the engine has said the main frame's navigation is under way
        QElapsedTimer taken;
    };

    // The user's press in the view that a clicked navigation may use; each
    // press serves one navigation.
    bool TakeUserPress();
    // Whether a navigation to an outside scheme is where the navigation that
    // holds a press was sent on to; the press is then used up.
    bool TakeHeldPress(NavigationType type, bool isMainFrame);
    // Follows the main frame's navigations: a held press ends with its own.
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    // A navigation to an outside scheme that no press of the user's asked
    // for: refused, said once per scheme.
    void RefuseUnclicked(const QUrl& url);

    QWidget& m_view;
    std::vector<QPointer<QDialog>> m_open;
    QElapsedTimer m_lastPress;  // invalid: no press to use
    // The key released last in the view, and the window system's time of it.
    int m_releasedKey = 0;
    quint64 m_releasedAt = 0;
    std::optional<HeldPress> m_held;
    QSet<QString> m_refusedSaid;
};

}  // namespace plenk
