/*
 * Turns foreign text into plain file names and checks that a finished path stays below its folder.
 * SanitizePathComponent works on the text alone and cuts long names through CutUtf8. IsPathInside
 * asks the file system; its short form drops the error code of the long one.
 */
#include "core/util/PathSafety.h"

#include <filesystem>

namespace plenk {
namespace {

constexpr size_t kMaxName = 255;

}  // namespace

std::string CutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out: limit 2 on the bytes 61 C3 A9 lands on A9, steps back
    // to C3 and keeps 61.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string SanitizePathComponent(const std::string& name)
{
    std::string safe = name;
    for (char& c : safe) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (safe == "." || safe == "..") safe = "_";
    if (safe.size() <= kMaxName) return safe;

    auto dot = safe.rfind('.');
    // The 16 bytes include the dot; ".jpeg" leaves 250 bytes for the rest.
    std::string extension = dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : std::string();
    return CutUtf8(safe.substr(0, safe.size() - extension.size()), kMaxName - extension.size()) + extension;
}

bool IsPathInside(const std::string& folder, const std::string& path)
{
    std::error_code unresolved;
    return IsPathInside(folder, path, unresolved);
}

bool IsPathInside(const std::string& folder, const std::string& path, std::error_code& unresolved)
{
    namespace fs = std::filesystem;
    unresolved.clear();
    if (folder.empty() || path.empty()) return false;  // no folder set up: nothing is inside it
    fs::path base = fs::weakly_canonical(fs::absolute(folder), unresolved);
    if (unresolved) return false;
    fs::path target = fs::weakly_canonical(fs::absolute(path), unresolved);
    if (unresolved) return false;
    // Compared part by part, so "/a/bc" is not inside "/a/b"; nor is the folder inside itself.
    auto b = base.begin(), t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (b->empty() && std::next(b) == base.end()) break;  // trailing "/" of the folder
        if (t == target.end() || *b != *t) return false;
    }
    return t != target.end();
}

}  // namespace plenk
