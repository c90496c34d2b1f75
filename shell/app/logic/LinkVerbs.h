#pragma once
#include <string>
#include <string_view>

namespace plenk {

// The two link verbs that the service's web pages put on the command line.
enum class LinkVerb { None, CheckForDownloads, OpenPreferences };

constexpr char kVerbCheckForDownloads[] = "plenk:plenkdownload";
constexpr char kVerbOpenPreferences[] = "plenk:openpreferences";

// The whole command line (program path first), joined by blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// Looks for a verb in the lower-cased command line, after its first
// character (the program path comes first); the download verb wins.
LinkVerb FindLinkVerb(const std::string& commandLine);

// The text a second process sends for a verb; empty for None.
std::string LinkVerbText(LinkVerb verb);

// What the running instance accepts from its socket: exactly one of the two
// verbs, optionally ended by a line feed. Anything else is None.
LinkVerb LinkVerbFromMessage(std::string_view message);

// The message a verb becomes in the running window (0 for None).
unsigned LinkVerbMessage(LinkVerb verb);

}  // namespace plenk
