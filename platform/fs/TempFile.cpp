#include "platform/fs/TempFile.h"

#include "platform/fs/FileIo.h"
#include "platform/fs/PathNames.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace plenk::platform {
namespace {

constexpr std::string_view kMarker = ".plenk-tmp.";
constexpr std::string_view kOlderMarker = ".tmp.";
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX
constexpr int kNameAttempts = 100;

// The temporary name for `target` with its random part still "XXXXXX";
// `writer` is "<pid>." for a write, empty for a copy.
std::string TempTemplateBeside(const std::string& target, const std::string& writer)
{
    auto slash = target.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = NameAfterLastSlash(target);
    // The temporary name must fit where the final one fits.
    const std::size_t room = kMaxName - 1 - kMarker.size() - writer.size() - kRandomPart;
    if (name.size() > room) name.resize(room);
    return folder + "." + name + std::string(kMarker) + writer + std::string(kRandomPart, 'X');
}

// Replaces the template's random part with letters and digits, as mkstemp does.
void FillRandomPart(std::string& path)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (std::size_t i = path.size() - kRandomPart; i < path.size(); ++i) path[i] = kLetters[pick(random)];
}

// Whether `text` is what mkstemp puts in place of its "XXXXXX".
bool IsRandomPart(std::string_view text)
{
    return text.size() == kRandomPart &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// "<random>" (no writer) or "<pid>.<random>", the pid as the program writes
// it (no sign, no leading zero); anything else is no temporary file's end.
TempName TempEnd(std::string_view end, TempForm withoutWriter, TempForm withWriter)
{
    TempName temp;
    if (IsRandomPart(end)) {
        temp.form = withoutWriter;
        return temp;
    }
    const auto dot = end.find('.');
    if (dot == std::string_view::npos || dot == 0 || end[0] == '0' || !IsRandomPart(end.substr(dot + 1))) return {};
    long pid = 0;
    const auto [stop, error] = std::from_chars(end.data(), end.data() + dot, pid);
    if (error != std::errc() || stop != end.data() + dot || pid <= 0) return {};
    temp.form = withWriter;
    temp.writer = pid;
    return temp;
}

// Whether `stem`, the target name a temporary name carries, is `target`'s:
// the whole name, or its beginning where the whole would not have fitted.
bool IsStemOf(std::string_view stem, std::string_view tempName, std::string_view target)
{
    return stem == target || (tempName.size() == kMaxName && target.size() > stem.size() && target.starts_with(stem));
}

}  // namespace

int CreateTempBeside(const std::string& target, std::string& tempPath)
{
    tempPath = TempTemplateBeside(target, {});
    // mkostemp creates the file 0600.
    return mkostemp(tempPath.data(), O_CLOEXEC);
}

int CreateWriterTempBeside(const std::string& target, std::string& tempPath)
{
    tempPath = TempTemplateBeside(target, std::to_string(getpid()) + ".");
    return mkostemp(tempPath.data(), O_CLOEXEC);
}

bool RenameToTempBeside(const std::string& from, const std::string& target, std::string& tempPath)
{
    std::string candidate = TempTemplateBeside(target, {});
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        FillRandomPart(candidate);
        if (RenameNoReplace(from, candidate)) {
            tempPath = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;  // errno EEXIST
}

TempName TempNameOf(std::string_view name, std::string_view targetName)
{
    // ".<stem>.plenk-tmp.<end>", the last marker the one that counts (a stem may hold one).
    const auto at = name.rfind(kMarker);
    if (!name.empty() && name.front() == '.' && at != std::string_view::npos && at >= 2) {
        const std::string_view stem = name.substr(1, at - 1);
        TempName temp = TempEnd(name.substr(at + kMarker.size()), TempForm::Copy, TempForm::Writer);
        temp.stem = stem;
        if (temp.form != TempForm::None && (targetName.empty() || IsStemOf(stem, name, targetName))) return temp;
    }
    // "<target>.tmp.<end>": only beside a known target.
    if (targetName.empty() || name.size() <= targetName.size() + kOlderMarker.size() ||
        !name.starts_with(targetName) || name.substr(targetName.size(), kOlderMarker.size()) != kOlderMarker)
        return {};
    TempName temp =
        TempEnd(name.substr(targetName.size() + kOlderMarker.size()), TempForm::OlderWriter, TempForm::OlderWriter);
    temp.stem = targetName;
    return temp;
}

bool IsTempLeftoverName(const std::string& name)
{
    const TempForm form = TempNameOf(name).form;
    return form == TempForm::Copy || form == TempForm::Writer;
}

}  // namespace plenk::platform
