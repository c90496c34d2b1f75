#pragma once
#include <QString>
#include <optional>

class QWidget;

namespace plenk {

// The folder the user picks in a modal folder chooser; none when cancelled.
std::optional<QString> ChooseFolder(QWidget* parent, const QString& title);

// A program file the user picks: only executable regular files are offered
// and taken; none when cancelled.
std::optional<QString> ChooseProgram(QWidget* parent, const QString& title);

}  // namespace plenk
