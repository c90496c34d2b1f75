/*
 * Runs an Xvfb as a child tied to the test, learns its display number from the file its stderr
 * goes to, and ends it with the object. ShownWindow then asks xwininfo about such a display, first
 * for the window tree and then for the state of each window with the title.
 */
#include "tests/support/OwnDisplay.h"

#include "tests/support/HangGuard.h"
#include "tests/support/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace plenk::test {

OwnDisplay::OwnDisplay(const TempDir& dir)
{
    // Xvfb writes the number of the display it took on a line of its own.
    const std::string said = dir / "xvfb.out";
    m_pid = SpawnTiedToTest({"Xvfb", "-displayfd", "2", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"}, said);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (m_pid > 0 && display.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::istringstream lines(ReadFile(said));
        // Xvfb's messages land in the same file, so a line counts when it is digits alone: "99"
        // gives ":99".
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) display = ":" + line;
    }
}

OwnDisplay::~OwnDisplay()
{
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // Reaps the child, so no zombie stays behind.
    waitpid(m_pid, nullptr, 0);
}

std::string ShownWindow(const std::string& display, const std::string& title)
{
    std::istringstream tree(RunCommand("xwininfo -display " + display + " -root -tree 2>/dev/null"));
    for (std::string line; std::getline(tree, line);) {
        if (line.find("\"" + title + "\"") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string id;
        fields >> id;
        const std::string info = RunCommand("xwininfo -display " + display + " -id " + id + " 2>/dev/null");
        // The id is printed in hex, and base 16 accepts its 0x: 0x1e00007 is returned as 31457287.
        if (info.find("IsViewable") != std::string::npos) return std::to_string(std::stoul(id, nullptr, 16));
    }
    return {};
}

}  // namespace plenk::test
