/*
 * Writes small HTML pages that send the browser on to an address, and sees to their removal.
 * WriteForwardPage creates the file, enters it in a shared list and starts a detached thread that
 * removes it after its lifetime. The first use of the list registers an exit handler that clears
 * what is left. The list is touched only under its mutex, from whichever thread gets there.
 */
#include "core/util/ForwardPage.h"

#include "core/log/Log.h"
#include "core/util/RuntimeFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plenk {

namespace {

constexpr char kUnit[] = "ForwardPage";
// A page handed over just before the exit is left this long to the browser.
constexpr auto kExitGrace = std::chrono::seconds(3);

struct Page {
    std::string path;
    // Steady time, so a change of the system clock does not alter the grace period at exit.
    std::chrono::steady_clock::time_point written;
};

// Never destroyed: removal threads and the exit handler may outlive statics.
struct Pages {
    // Also held while listed files are unlinked, so a timer and RemoveForwardPages cannot both
    // handle the same entry.
    std::mutex mutex;
    std::vector<Page> list;
};
Pages& AllPages()
{
    // The initialiser of a local static runs once even with several threads, so the exit handler
    // is registered a single time.
    static Pages* pages = [] {
        std::atexit([] {
            std::vector<Page> left;
            {
                // The list is copied in a scope of its own so that the mutex is free during the
                // sleep below and removal threads can go on.
                std::lock_guard lock(AllPages().mutex);
                left = AllPages().list;
            }
            auto youngest = std::chrono::steady_clock::time_point{};
            for (const Page& page : left) youngest = std::max(youngest, page.written);
            // A page written one second before the exit makes the handler wait about two more; if
            // the youngest is older than three seconds it does not wait.
            const auto until = youngest + kExitGrace;
            if (!left.empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
            RemoveForwardPages();
        });
        return new Pages;
    }();
    return *pages;
}

void Remove(const std::string& path)
{
    std::lock_guard lock(AllPages().mutex);
    auto& list = AllPages().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // A path that is no longer listed was already dealt with by RemoveForwardPages, and then
        // nothing is unlinked.
        if (it->path != path) continue;
        unlink(path.c_str());
        list.erase(it);
        return;
    }
}

std::string HtmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A script string literal that no character of the address can end.
std::string ScriptString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'') {
            // An escape takes six characters and a NUL, which fits into eight.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string ForwardPageText(const std::string& address)
{
    const std::string attribute = HtmlEscaped(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           attribute +
           "\">\n"
           "<title>PLENK Manager</title>\n"
           "<script>window.location.replace(" +
           ScriptString(address) +
           ");</script>\n"
           "</head><body><a href=\"" +
           attribute + "\">PLENK</a></body></html>\n";
}

std::string WriteForwardPage(const std::string& address, std::chrono::milliseconds lifetime)
{
    std::string folder, error;
    if (!PrepareRuntimeFolder(folder, error)) {
        WriteLogError("PLENK Manager: no private folder for the browser's page: " + error, PLENK_LOCATION(kUnit));
        return {};
    }
    std::string path = folder + "/page-XXXXXX.html";
    // mkstemps makes the file new (never one that was there) with mode 0600.
    const int fd = mkstemps(path.data(), 5);
    if (fd < 0) {
        WriteLogError("PLENK Manager: cannot write the browser's page in " + folder + ": " + std::strerror(errno),
                      PLENK_LOCATION(kUnit));
        return {};
    }
    const std::string text = ForwardPageText(address);
    std::size_t written = 0;
    // A write may take only part of the text, so the loop goes on from where it stopped and
    // retries after a signal.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Closed before the checks so that the descriptor is released after a failed write too; close
    // itself can report a late write error.
    const bool closed = close(fd) == 0;
    if (written != text.size() || !closed) {
        WriteLogError("PLENK Manager: cannot write the browser's page " + path, PLENK_LOCATION(kUnit));
        unlink(path.c_str());
        return {};
    }
    {
        // The entry has to be listed before the thread starts, or a very short lifetime could run
        // out before Remove can find it.
        std::lock_guard lock(AllPages().mutex);
        AllPages().list.push_back({path, std::chrono::steady_clock::now()});
    }
    // The path is captured by value because the thread outlives this call.
    std::thread([path, lifetime] {
        std::this_thread::sleep_for(lifetime);
        Remove(path);
    }).detach();
    return path;
}

void RemoveForwardPages()
{
    std::lock_guard lock(AllPages().mutex);
    for (const Page& page : AllPages().list) unlink(page.path.c_str());
    AllPages().list.clear();
}

}  // namespace plenk
