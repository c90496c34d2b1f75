/*
 * Runs a modal file dialog for a folder or a program and returns the first selected path, or no
 * value when the user cancels.
 */
#include "preferences/pages/PathChooser.h"

#include "shell/widgets/NestedLoops.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace plenk {

std::optional<QString> ChooseFolder(QWidget* parent, const QString& title)
{
    QFileDialog chooser(parent, title);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    // The toolkit's own chooser: the same on every desktop, and one a test can drive.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    if (ExecDialog(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    return chooser.selectedFiles().front();
}

std::optional<QString> ChooseProgram(QWidget* parent, const QString& title)
{
    QFileDialog chooser(parent, title);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    // AllDirs keeps folders listed whatever the other filters say, so the user can still browse to
    // a program.
    chooser.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
    if (ExecDialog(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    const QFileInfo program(chooser.selectedFiles().front());
    // The filter only limits what is listed and a name can also be typed, so the choice is checked
    // again; a failed check looks like a cancel to the caller.
    if (!program.isFile() || !program.isExecutable()) return std::nullopt;
    return program.absoluteFilePath();
}

}  // namespace plenk
