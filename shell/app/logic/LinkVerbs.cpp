/*
 * Carries a link verb from a command line to a window message. FindLinkVerb searches the line
 * loosely, while LinkVerbFromMessage takes nothing but the exact text that LinkVerbText produces.
 * Both use the same constants, so what is sent and what is accepted stay equal.
 */
#include "shell/app/logic/LinkVerbs.h"

#include "shell/app/logic/AgentMessages.h"

#include <algorithm>
#include <cctype>

namespace plenk {

std::string JoinCommandLine(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += argv[i];
    }
    return line;
}

LinkVerb FindLinkVerb(const std::string& commandLine)
{
    std::string lower = commandLine;
    // The verb constants are lower case, so this makes the search ignore case; tolower needs the
    // unsigned char, as negative values are undefined for it.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto foundAfterFirst = [&](const char* verb) {
        auto at = lower.find(verb);
        return at != std::string::npos && at > 0;
    };
    if (foundAfterFirst(kVerbCheckForDownloads)) return LinkVerb::CheckForDownloads;
    if (foundAfterFirst(kVerbOpenPreferences)) return LinkVerb::OpenPreferences;
    return LinkVerb::None;
}

std::string LinkVerbText(LinkVerb verb)
{
    switch (verb) {
        case LinkVerb::CheckForDownloads:
            return kVerbCheckForDownloads;
        case LinkVerb::OpenPreferences:
            return kVerbOpenPreferences;
        case LinkVerb::None:
            break;
    }
    return {};
}

LinkVerb LinkVerbFromMessage(std::string_view message)
{
    // Only one line feed is dropped: a verb followed by two, or by a carriage return, gives None.
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    if (message == kVerbCheckForDownloads) return LinkVerb::CheckForDownloads;
    if (message == kVerbOpenPreferences) return LinkVerb::OpenPreferences;
    return LinkVerb::None;
}

unsigned LinkVerbMessage(LinkVerb verb)
{
    switch (verb) {
        case LinkVerb::CheckForDownloads:
            return WM_CHECK_FOR_DOWNLOADS;
        case LinkVerb::OpenPreferences:
            return WM_OPEN_PREFERENCES;
        case LinkVerb::None:
            break;
    }
    return 0;
}

}  // namespace plenk
