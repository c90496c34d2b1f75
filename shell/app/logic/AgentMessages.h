#pragma once

namespace plenk {

// The messages that reach the main window from outside its own controls.
constexpr unsigned kWmUser = 0x400;
constexpr unsigned WM_CHECK_FOR_DOWNLOADS = kWmUser + 10;
constexpr unsigned WM_SESSION_SUPERSEDED = kWmUser + 11;
constexpr unsigned WM_OPEN_PREFERENCES = kWmUser + 12;

// The single-instance name: the lock file and the local socket carry it.
constexpr char kInstanceName[] = "_PLENK_MANAGER_";

}  // namespace plenk
