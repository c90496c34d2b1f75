/*
 * Recognises the names of download work files by their shape alone, without looking at the disk.
 * IsDownloadWorkName tries the name against four base shapes, then takes off one processing suffix
 * and tries them again.
 */
#include "core/util/DownloadWorkNames.h"

#include <array>
#include <cctype>

namespace plenk {
namespace {

constexpr std::size_t kGuidLength = 36;
constexpr std::string_view kEncrypted = ".plenk";
constexpr std::string_view kPlain = ".plain";
constexpr std::array<std::string_view, 4> kStepSuffixes = {".decrypting", ".wm", ".cart", ".tags"};

bool IsExtension(std::string_view text) { return text.empty() || (text.front() == '.' && text.size() > 1); }

// "<server name>_<GUID>", the server name not empty.
bool IsPartName(std::string_view name)
{
    // The length test comes first: it demands at least one character of server name and keeps the
    // index and the substring start from wrapping below zero.
    return name.size() > kGuidLength + 1 && name[name.size() - kGuidLength - 1] == '_' &&
           IsGuidText(name.substr(name.size() - kGuidLength));
}

bool IsPlainAlongName(std::string_view name)
{
    // The server name may itself contain ".plain", so every occurrence is tried. In
    // "a.plain_<GUID>.plain.mp3" the first leaves only "a" and fails, the second leaves a valid
    // part name.
    for (auto at = name.find(kPlain); at != std::string_view::npos; at = name.find(kPlain, at + 1))
        if (IsPartName(name.substr(0, at)) && IsExtension(name.substr(at + kPlain.size()))) return true;
    return false;
}

bool IsKeptEncryptedName(std::string_view name)
{
    // A bare ".plenk" has no name in front and does not count.
    return name.size() > kEncrypted.size() && name.ends_with(kEncrypted);
}

bool IsDecryptedName(std::string_view name)
{
    return name.size() >= kGuidLength && IsGuidText(name.substr(0, kGuidLength)) &&
           IsExtension(name.substr(kGuidLength));
}

bool IsBaseName(std::string_view name)
{
    return IsPartName(name) || IsPlainAlongName(name) || IsKeptEncryptedName(name) || IsDecryptedName(name);
}

}  // namespace

bool IsGuidText(std::string_view text)
{
    if (text.size() != kGuidLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        // Lower-case hexadecimal digits are refused. The cast matters because isdigit is undefined
        // for negative char values.
        if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

bool IsDownloadWorkName(std::string_view name)
{
    if (IsBaseName(name)) return true;
    // Only one suffix is taken off: "clip_<GUID>.wm" counts, "clip_<GUID>.wm.tags" does not.
    for (std::string_view suffix : kStepSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix) &&
            IsBaseName(name.substr(0, name.size() - suffix.size())))
            return true;
    return false;
}

}  // namespace plenk
