#include "shell/widgets/browser/BrowserPage.h"

#include "shell/widgets/DesktopLinks.h"
#include "shell/widgets/NestedLoops.h"

#include <QFileDialog>
#include <QInputDialog>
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

// Whether the engine loads a scheme in the view itself. A navigation to any
// other it hands to the desktop's program, and asks the page about that only
// once its own policy lets the link go (the user clicked it).
bool LoadedByTheEngine(const QWebEngineProfile& profile, const QString& scheme)
{
    static const QStringList kOwn = {"http",   "https",        "file",     "data",        "about",
                                     "blob",   "filesystem",   "qrc",      "ws",          "wss",
                                     "chrome", "chrome-error", "devtools", "view-source", "javascript"};
    return kOwn.contains(scheme) || profile.urlSchemeHandler(scheme.toUtf8()) != nullptr;
}

// The chooser's modes beyond the two this toolkit version names: a folder
// to upload, and a file to save.
constexpr int kChooseFolder = 2;
constexpr int kChooseSaveFile = 3;

}  // namespace

BrowserPage::BrowserPage(QWidget& view) : QWebEnginePage(&view), m_view(view) {}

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
    // the variables this process set for itself only.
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
