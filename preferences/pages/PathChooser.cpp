#include "preferences/pages/PathChooser.h"

#include <QFileDialog>

namespace plenk {

std::optional<QString> ChooseFolder(QWidget* parent, const QString& title)
{
    QFileDialog chooser(parent, title);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    // The toolkit's own chooser: the same on every desktop, and one a test can drive.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    return chooser.selectedFiles().front();
}

}  // namespace plenk
