#pragma once
#include <chrono>
#include <string>

namespace plenk {

// How long a forward page stays: time for the browser to start and read it.
constexpr std::chrono::seconds kForwardPageLifetime{30};

// An address that carries the agent token must not stand on a browser's
// command line (every local user can read it in /proc). The browser gets
// instead a page of the user's runtime folder, readable by the user alone,
// that forwards to the address. The page is removed after `lifetime` and at
// the program's exit. Returns the page's path; empty (and a log line) when it
// cannot be written.
std::string WriteForwardPage(const std::string& address, std::chrono::milliseconds lifetime = kForwardPageLifetime);

// The forward page's text: a refresh, a script and a link to the address.
std::string ForwardPageText(const std::string& address);

// Removes every forward page still there (the exit runs it too).
void RemoveForwardPages();

}  // namespace plenk
