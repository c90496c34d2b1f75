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
#include <QWebEngineLoadingInfo>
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
// the engine hands the click on well within it, even on a busy machine. A
// frame's clicked navigation, whose end the engine does not report, keeps
// its press as long.
constexpr qint64 kPressServesMs = 10000;

// The keys whose press activates a focused link or button.
bool ActivatingKey(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
    const int key = static_cast<const QKeyEvent&>(event).key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// `released`, `releasedAt`: the key released last in the view, and the
// window system's time of that release.
bool IsUserPress(const QEvent& event, int released, quint64 releasedAt)
{
    if (event.type() == QEvent::MouseButtonPress) return true;
    if (event.type() != QEvent::KeyPress || !ActivatingKey(event)) return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    // A key held down repeats its press: still the one press. X sends each
    // repeat as a release and a press of the same time, which the toolkit
    // marks as a repeat only when it has both at hand (not so on a busy
    // machine). An event of no time was made by a program.
    const bool repeatsTheRelease = key.timestamp() != 0 && key.key() == released && key.timestamp() == releasedAt;
    return !key.isAutoRepeat() && !repeatsTheRelease;
}

// The user's presses reach the engine's own widget inside the view.
bool InView(const QWidget& view, const QObject& watched)
{
    if (!watched.isWidgetType()) return false;
    const auto& widget = static_cast<const QWidget&>(watched);
    return &widget == &view || view.isAncestorOf(&widget);
}

// The chooser's modes beyond the two this toolkit version names: a folder
// to upload, and a file to save.
constexpr int kChooseFolder = 2;
constexpr int kChooseSaveFile = 3;

}  // namespace

BrowserPage::BrowserPage(QWidget& view) : QWebEnginePage(&view), m_view(view)
{
    QCoreApplication::instance()->installEventFilter(this);
    connect(this, &QWebEnginePage::loadingChanged, this, &BrowserPage::OnLoadingChanged);
}

bool BrowserPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only the events that make a press are looked at, and only then the
    // object they go to: the toolkit also sends key events (a Tab's press and
    // release) to windows that are being torn down.
    if (event->type() == QEvent::KeyRelease && ActivatingKey(*event) && InView(m_view, *watched)) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        m_releasedKey = key.key();
        m_releasedAt = key.timestamp();
    } else if (IsUserPress(*event, m_releasedKey, m_releasedAt) && InView(m_view, *watched)) {
        m_lastPress.start();
    }
    return QWebEnginePage::eventFilter(watched, event);
}

bool BrowserPage::TakeUserPress()
{
    const bool taken = m_lastPress.isValid() && m_lastPress.elapsed() < kPressServesMs;
    m_lastPress.invalidate();
    return taken;
}

bool BrowserPage::TakeHeldPress(NavigationType type, bool isMainFrame)
{
    // The engine asks about the outside address the server sent a navigation
    // on to with that navigation's own type.
    if (!m_held || m_held->mainFrame != isMainFrame || (type != m_held->type && type != NavigationTypeRedirect))
        return false;
    // The main frame's navigation is followed to its end (a navigation begun
    // meanwhile ends the hold first); a frame's end is not reported, so its
    // press serves as long as any press does.
    const bool sentOn = isMainFrame ? m_held->started : m_held->taken.elapsed() < kPressServesMs;
    if (sentOn) m_held.reset();
    return sentOn;
}

void BrowserPage::OnLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (!m_held) return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // The engine asks about a navigation before it says it started it;
        // any other start replaces the navigation that holds the press.
        if (m_held->mainFrame && !m_held->started && info.url() == m_held->url)
            m_held->started = true;
        else
            m_held.reset();
        return;
    }
    // Its page came, or it failed or was stopped. An end before its start is
    // that of the navigation it replaced.
    if (m_held->mainFrame && m_held->started) m_held.reset();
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
    const bool clicked = type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted;
    if (LoadedByTheEngine(*profile(), url.scheme())) {
        // The press stays with the navigation it started: its server may
        // answer, however late, with an outside address.
        if (clicked && TakeUserPress()) {
            m_held = HeldPress{url, type, isMainFrame, false, {}};
            m_held->taken.start();
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    // Refused to the engine, whose own opener would start the program with
    // the variables this process set for itself only. Handed out only for a
    // link or a form the user clicked, or where the server sent such a one
    // on to, once per press; a press on the engine's own scheme is used up.
    const bool asked = TakeHeldPress(type, isMainFrame) || (clicked && TakeUserPress());
    if (!asked || InternalToTheEngine(url.scheme())) {
        RefuseUnclicked(url);
        return false;
    }
    WriteLogInfo("A navigation the user clicked leads to a " + url.scheme().toStdString() +
                     ": address: handed to the desktop's opener",
                 PLENK_LOCATION(kUnit));
    OpenUrlWithDesktop(url);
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
