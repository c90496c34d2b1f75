#include "platform/process/ChildEnvironment.h"

#include <cstdlib>
#include <mutex>
#include <set>

extern char** environ;

namespace plenk::platform {
namespace {

// What a variable set for this process only was before its first change,
// kept in the environment itself beside it: a library loaded into the
// program (with a copy of this code of its own) notes its changes where
// the program's starts find them. "set:<value>", or "unset".
constexpr char kAsFoundPrefix[] = "PLENK_AS_FOUND_";
constexpr char kWasSet[] = "set:";
constexpr char kWasUnset[] = "unset";

std::mutex g_lock;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The first note of a variable wins: it holds the value from before any change.
void NoteAsFound(const std::string& name)
{
    const std::string asFound = kAsFoundPrefix + name;
    if (std::getenv(asFound.c_str())) return;
    const char* now = std::getenv(name.c_str());
    setenv(asFound.c_str(), now ? (std::string(kWasSet) + now).c_str() : kWasUnset, 1);
}

// What a library of the program sets in the process's environment for
// itself when it starts, never asking us: the web engine turns on the GL
// driver's texture compression (force_s3tc_enable=true). Noted as found
// when the program is loaded, before any library has run.
const char* const kSetByLibrariesForThemselves[] = {"force_s3tc_enable"};

[[maybe_unused]] const bool g_notedAtLoad = [] {
    std::lock_guard<std::mutex> hold(g_lock);
    for (const char* name : kSetByLibrariesForThemselves) NoteAsFound(name);
    return true;
}();

}  // namespace

void SetForThisProcessOnly(const std::string& name, const std::optional<std::string>& value, bool overwrite)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const char* now = std::getenv(name.c_str());
    if (now && !overwrite) return;
    NoteAsFound(name);
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added)
{
    std::vector<std::string> entries;
    std::set<std::string> placed;
    const auto place = [&](const std::string& entry) {
        if (placed.insert(NameOf(entry)).second) entries.push_back(entry);
    };
    for (const std::string& entry : added) place(entry);
    std::lock_guard<std::mutex> hold(g_lock);
    constexpr std::size_t kPrefixLength = sizeof kAsFoundPrefix - 1;
    for (char** each = environ; each && *each; ++each) {
        const std::string entry = *each;
        if (entry.compare(0, kPrefixLength, kAsFoundPrefix) != 0) continue;
        const std::string name = NameOf(entry.substr(kPrefixLength));
        const std::string note = entry.substr(entry.find('=') + 1);
        if (note.rfind(kWasSet, 0) == 0)
            place(name + "=" + note.substr(sizeof kWasSet - 1));
        else
            placed.insert(name);  // it was not set: it stays so
    }
    for (char** each = environ; each && *each; ++each) {
        const std::string entry = *each;
        if (entry.compare(0, kPrefixLength, kAsFoundPrefix) != 0) place(entry);
    }
    return entries;
}

}  // namespace plenk::platform
