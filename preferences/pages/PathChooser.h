#pragma once
#include <QString>
#include <optional>

class QWidget;

namespace plenk {

// The folder the user picks in a modal folder chooser; none when cancelled.
std::optional<QString> ChooseFolder(QWidget* parent, const QString& title);

}  // namespace plenk
