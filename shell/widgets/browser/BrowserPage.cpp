#include "shell/widgets/browser/BrowserPage.h"

#include "core/log/Log.h"
#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/NestedLoops.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <algorithm>

namespace plenk {

namespace {

// The page's host says whose words the dialog shows.
QString Title(const QUrl& origin)
{
    const QString host = origin.host();
    return host.isEmpty() ? QStringLiteral("PLENK Manager") : QStringLiteral("PLENK Manager - ") + host;
}

// Name filters for the chooser from the page's accepted types (".wav",
// "audio/*", "image/png"); none means any file.
QStringList NameFilters(const QStringList& acceptedMimeTypes)
{
    QStringList patterns;
    const QMimeDatabase types;
    for (const QString& accepted : acceptedMimeTypes) {
        if (accepted.startsWith('.')) {
            patterns << QStringLiteral("*") + accepted;
            continue;
        }
        for (const QMimeType& type : types.allMimeTypes())
            if (type.name() == accepted ||
                (accepted.endsWith(QStringLiteral("/*")) && type.name().startsWith(accepted.chopped(1))))
                patterns << type.globPatterns();
    }
    patterns.removeDuplicates();
    if (patterns.isEmpty()) return {QStringLiteral("All files (*)")};
    return {QStringLiteral("Accepted files (%1)").arg(patterns.join(' ')), QStringLiteral("All files (*)")};
}

// Whether the engine loads a scheme in the view itself.
bool LoadedByTheEngine(const QWebEngineProfile& profile, const QString& scheme)
{
    static const QStringList kOwn = {"http",   "https",        "file",     "data",        "about",
                                     "blob",   "filesystem",   "qrc",      "ws",          "wss",
                                     "chrome", "chrome-error", "devtools", "view-source", "javascript"};
    return kOwn.contains(scheme) || profile.urlSchemeHandler(scheme.toUtf8()) != nullptr;
}

// The engine's other internal schemes (chrome-extension:, chrome-untrusted:,
// ...): a page's navigation to one is neither loaded nor handed out.
bool InternalToTheEngine(const QString& scheme)
{
    return scheme.startsWith(QStringLiteral("chrome")) || scheme == QStringLiteral("isolated-app");
}

const char kUnit[] = "BrowserPage";

// How long a press of the user's may still be what a navigation answers:
// the engine hands the click on well within it, even on a busy machine.
constexpr qint64 kPressServesMs = 10000;

bool IsUserPress(const QEvent& event)
{
    if (event.type() == QEvent::MouseButtonPress) return true;
    if (event.type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent&>(event).key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// The chooser's modes beyond the two this toolkit version names: a folder
// to upload, and a file to save.
constexpr int kChooseFolder = 2;
constexpr int kChooseSaveFile = 3;

}  // namespace

BrowserPage::BrowserPage(QWidget& view) : QWebEnginePage(&view), m_view(view)
{
    // The user's presses reach the engine's own widget inside the view.
    QCoreApplication::instance()->installEventFilter(this);
}

bool BrowserPage::eventFilter(QObject* watched, QEvent* event)
{
    if (IsUserPress(*event) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == &m_view || m_view.isAncestorOf(widget)) m_lastPress.start();
    }
    return QWebEnginePage::eventFilter(watched, event);
}

bool BrowserPage::TakeUserPress()
{
    const bool taken = m_lastPress.isValid() && m_lastPress.elapsed() < kPressServesMs;
    m_lastPress.invalidate();
    return taken;
}

void BrowserPage::RefuseUnclicked(const QUrl& url)
{
    if (m_refusedSaid.contains(url.scheme())) return;
    m_refusedSaid.insert(url.scheme());
    WriteLogInfo("A page's navigation to a " + url.scheme().toStdString() +
                     ": address opens nothing: only a link the user clicked, of a scheme outside the web engine, "
                     "goes to the desktop (said once per page and scheme)",
                 PLENK_LOCATION(kUnit));
}

void BrowserPage::CloseDialogs()
{
    const std::vector<QPointer<QDialog>> open = m_open;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it) (*it)->close();
}

int BrowserPage::Run(QDialog& dialog)
{
    m_open.emplace_back(&dialog);
    const int result = ExecDialog(dialog);
    std::erase(m_open, QPointer<QDialog>(&dialog));
    return result;
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (LoadedByTheEngine(*profile(), url.scheme()))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Refused to the engine, whose own opener would start the program with
    // the variables this process set for itself only. Handed out only for a
    // link or a form the user clicked, once per press.
    const bool clicked = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted;
    if (!InternalToTheEngine(url.scheme()) && clicked && TakeUserPress())
        OpenUrlWithDesktop(url);
    else
        RefuseUnclicked(url);
    return false;
}

void BrowserPage::javaScriptAlert(const QUrl& origin, const QString& message)
{
    QMessageBox box(QMessageBox::Information, Title(origin), message, QMessageBox::Ok, &m_view);
    box.setTextFormat(Qt::PlainText);
    Run(box);
}

bool BrowserPage::javaScriptConfirm(const QUrl& origin, const QString& message)
{
    // Also the question before a page that asks for it is left.
    QMessageBox box(QMessageBox::Question, Title(origin), message, QMessageBox::Ok | QMessageBox::Cancel, &m_view);
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Cancel);
    return Run(box) == QMessageBox::Ok;
}

bool BrowserPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                                   QString* result)
{
    QInputDialog input(&m_view);
    input.setWindowTitle(Title(origin));
    input.setLabelText(message);
    input.setTextValue(defaultValue);
    if (Run(input) != QDialog::Accepted) return false;
    if (result) *result = input.textValue();
    return true;
}

QStringList BrowserPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                                     const QStringList& acceptedMimeTypes)
{
    QFileDialog chooser(&m_view);
    chooser.setNameFilters(NameFilters(acceptedMimeTypes));
    switch (int(mode)) {
        case FileSelectOpenMultiple:
            chooser.setFileMode(QFileDialog::ExistingFiles);
            break;
        case kChooseFolder:
            chooser.setFileMode(QFileDialog::Directory);
            chooser.setOption(QFileDialog::ShowDirsOnly);
            break;
        case kChooseSaveFile:
            chooser.setAcceptMode(QFileDialog::AcceptSave);
            chooser.setFileMode(QFileDialog::AnyFile);
            if (!oldFiles.isEmpty()) chooser.selectFile(oldFiles.first());
            break;
        default:
            chooser.setFileMode(QFileDialog::ExistingFile);
            if (!oldFiles.isEmpty()) chooser.selectFile(oldFiles.first());
            break;
    }
    if (Run(chooser) != QDialog::Accepted) return {};
    return chooser.selectedFiles();
}

}  // namespace plenk
