#pragma once
class QWidget;

namespace plenk {

// System commands, as the window menu and the caption buttons send them.
enum SysCommand : unsigned {
    kScMinimize = 0xF020,
    kScMaximize = 0xF030,
    kScClose = 0xF060,
    kScRestore = 0xF120,
};

// Shared by the progress windows that sit over a page window: minimising,
// restoring and closing act on the pair. Returns true when the caller should
// still run its own default handling (false only for close, which just hides).
bool OnSysCommandWithParent(QWidget* window, unsigned command);

}  // namespace plenk
