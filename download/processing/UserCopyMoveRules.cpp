#include "download/processing/UserCopyMoveRules.h"

#include "core/log/Log.h"
#include "core/util/NoSpaceNote.h"
#include "core/util/PathSafety.h"
#include "core/util/UniqueFileName.h"
#include "core/util/Utility.h"
#include "download/delivery/DeliveryXml.h"
#include "download/processing/HandedCopies.h"
#include "download/processing/RunCommandLine.h"
#include "platform/fs/PathNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace plenk {
namespace {

constexpr const char* kUnit = "Utility";

int ByExtension(const std::string& fileName, int format)
{
    struct Pair {
        const char* extension;
        int sd, hd;
    };
    static const Pair kPairs[] = {{"mov", kRuleMovSd, kRuleMovHd}, {"mpg", kRuleMpgSd, kRuleMpgHd},
                                  {"mxf", kRuleMxfSd, kRuleMxfHd}, {"mp4", kRuleMp4Sd, kRuleMp4Hd},
                                  {"lxf", kRuleLxfSd, kRuleLxfHd}, {"gxf", kRuleGxfSd, kRuleGxfHd}};
    if (!IsSd(format) && !IsHd(format)) return kRuleMovSd;
    auto dot = fileName.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    for (const Pair& pair : kPairs)
        if (strcasecmp(extension.c_str(), pair.extension) == 0) return IsSd(format) ? pair.sd : pair.hd;
    return kRuleMovSd;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A copy into a rule's folder: under a free name unless the overwrite flag
// is on; an existing file is only replaced once the copy is complete.
// The copy's path, or empty (logged) when there is none. As the step `step`
// of `copies` (when given): done by an earlier run, its copy stands while it
// is there in the folder; begun, the copy goes onto the name it chose in the folder.
std::string CopyIntoFolder(const std::string& filePath, const std::string& folder, const std::string& name,
                           bool overwrite, const std::string& what, HandedCopies* copies = nullptr,
                           const std::string& step = {})
{
    if (copies && copies->Done(step, folder)) return copies->DoneFile(step, folder);
    std::string target = FitFileName(folder + "/" + name);  // a name over 255 bytes is cut first
    if (folder.empty() || !IsPathInside(folder, target)) {
        WriteLogError("Utility: " + what + ": no folder for " + filePath, PLENK_LOCATION(kUnit));
        return {};
    }
    target = MakeUniqueFileName(target, overwrite);
    if (copies) target = copies->Choose(step, target, filePath);
    if (SameFile(filePath, target)) {  // a Move would then remove the only copy
        WriteLogError("Utility: " + what + ": " + target + " is the file itself; no copy", PLENK_LOCATION(kUnit));
        target.clear();
    } else if (!(copies ? copies->Copy(step, filePath, target) : CopyFileWhole(filePath, target))) {
        const int error = errno;
        WriteLogError("Utility: " + what + ": Unable to copy " + filePath + " to " + target + ": " +
                          std::strerror(error) + NoSpaceNote(folder, error),
                      PLENK_LOCATION(kUnit));
        target.clear();
    }
    if (copies) copies->Finish(step, target);
    return target;
}

// Every active rule of the type and format copies the file into its
// folder. The path of the last copy when a Move rule's copy succeeded
// (the file is then to leave its place), else empty.
std::string CopyByRules(const AgentSettings& settings, int type, int fileFormat, const std::string& filePath,
                        const std::string& fileName, HandedCopies* copies)
{
    bool move = false;
    std::string lastCopy;
    for (int n = 1; n <= kCopyMoveRuleCount; ++n) {
        CopyMoveRule rule = CopyMoveRuleOf(settings, n);
        if (rule.active != 1 || rule.type != type || rule.format != fileFormat) continue;
        if (rule.action == kRuleExe) continue;  // its path is a command line, no folder
        std::string copy = CopyIntoFolder(filePath, rule.path, fileName, settings.overwrite_file != 0,
                                          "Copy rule " + std::to_string(n), copies, HandedRuleStep(n));
        if (copy.empty()) continue;
        lastCopy = copy;
        if (rule.action == kRuleMove) move = true;
    }
    return move ? lastCopy : std::string();
}

// The move's end: the delivery XML names the last copy, then the file goes.
// Empty once it has gone (or was to stay anyway); else why it stays where
// its XML names it, the move left as a copy.
std::string LeavePlace(const std::string& filePath, const std::string& deliveryXmlPath, const std::string& lastCopy,
                       HandedCopies* copies)
{
    if (lastCopy.empty()) return {};
    struct stat st {};
    if (stat(lastCopy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        WriteLogError("Utility: Move rule: " + filePath + " stays: its copy " + lastCopy + " is not there",
                      PLENK_LOCATION(kUnit));
        return "its copy " + lastCopy + " is not there";
    }
    std::string why;
    if (!deliveryXmlPath.empty() &&
        !UpdateFileLocationXml(deliveryXmlPath, lastCopy, copies ? copies->Rewriter(deliveryXmlPath) : nullptr,
                               &why)) {
        WriteLogError("Utility: Move rule: " + filePath + " stays where its delivery XML names it, " + lastCopy +
                          " is a copy: " + why,
                      PLENK_LOCATION(kUnit));
        return why;
    }
    // Gone already: a run that went on from an earlier one, which removed it.
    if (!DeleteFileByName(filePath) && errno != ENOENT)
        WriteLogError("Utility: Move rule: unable to remove " + filePath + " after copying it to " + lastCopy,
                      PLENK_LOCATION(kUnit));
    return {};
}

// The house-ID text as it appears in a file name.
std::string NameSafe(std::string text)
{
    SanitizeFileName(text);
    return text;
}

}  // namespace

const CopyMoveRuleFields& CopyMoveRuleFieldsOf(int n)
{
    using S = AgentSettings;
    static const CopyMoveRuleFields kRules[kCopyMoveRuleCount] = {
        {&S::copymove_rule_1_active, &S::copymove_rule_1_type, &S::copymove_rule_1_format, &S::copymove_rule_1_action,
         &S::copymove_rule_1_path},
        {&S::copymove_rule_2_active, &S::copymove_rule_2_type, &S::copymove_rule_2_format, &S::copymove_rule_2_action,
         &S::copymove_rule_2_path},
        {&S::copymove_rule_3_active, &S::copymove_rule_3_type, &S::copymove_rule_3_format, &S::copymove_rule_3_action,
         &S::copymove_rule_3_path},
        {&S::copymove_rule_4_active, &S::copymove_rule_4_type, &S::copymove_rule_4_format, &S::copymove_rule_4_action,
         &S::copymove_rule_4_path},
    };
    return kRules[std::clamp(n, 1, kCopyMoveRuleCount) - 1];
}

CopyMoveRule CopyMoveRuleOf(const AgentSettings& settings, int n)
{
    if (n < 1 || n > kCopyMoveRuleCount) return {};
    const CopyMoveRuleFields& f = CopyMoveRuleFieldsOf(n);
    return {settings.*f.active, settings.*f.type, settings.*f.format, settings.*f.action, settings.*f.path};
}

int AudioRuleFormat(int downloadFormatId) { return downloadFormatId == 3 ? kRuleMp3 : kRuleWav; }

int VideoRuleFormat(int downloadFormatId, int format, const std::string& fileName)
{
    struct Row {
        int sd, hd, other;
    };
    static const Row kRows[] = {
        {kRuleMovSd, kRuleMovSd, kRuleMovSd},  // 0
        {kRuleMovSd, kRuleMovHd, kRuleMovSd},  // 1
        {kRuleMpgSd, kRuleMpgHd, kRuleMovSd},  // 2
        {kRuleMxfSd, kRuleMxfHd, kRuleMovSd},  // 3
        {kRuleMovSd, kRuleMovSd, kRuleMovSd},  // 4
        {kRuleMp4Sd, kRuleMp4Hd, kRuleMovSd},  // 5
        {kRuleLxfSd, kRuleLxfHd, kRuleMovSd},  // 6
        {kRuleGxfSd, kRuleGxfSd, kRuleGxfSd},  // 7
        {kRuleGxfHd, kRuleGxfHd, kRuleGxfHd},  // 8
    };
    if (downloadFormatId < 0) return kRuleMovSd;
    if (downloadFormatId > 8) return ByExtension(fileName, format);
    const Row& row = kRows[downloadFormatId];
    return IsSd(format) ? row.sd : IsHd(format) ? row.hd : row.other;
}

std::string ApplyAudioCopyMoveRules(const AgentSettings& settings, int downloadFormatId, const std::string& filePath,
                                    const std::string& deliveryXmlPath, const std::string& fileName,
                                    HandedCopies* copies)
{
    return LeavePlace(
        filePath, deliveryXmlPath,
        CopyByRules(settings, kRuleAudio, AudioRuleFormat(downloadFormatId), filePath, fileName, copies), copies);
}

std::string ApplyVideoPreferences(int format, int downloadFormatId, const std::string& filePath,
                           const std::string& deliveryXmlPath, const std::string& fileName,
                           const AgentSettings& settings, const DownloadItem& item, HandedCopies* copies)
{
    std::string moveTo = CopyByRules(settings, kRuleVideo, VideoRuleFormat(downloadFormatId, format, fileName),
                                     filePath, fileName, copies);
    // Rule 1 alone runs a program or makes the duplicates, while the file is still in its place.
    CopyMoveRule first = CopyMoveRuleOf(settings, 1);
    if (first.active == 1 && first.type == kRuleVideo) {
        if (first.action == kRuleExe && !(copies && copies->Done(kHandedRuleProgram))) {
            // The program an earlier run started may still run: it is waited
            // for, never joined by a second; one that has ended, or that was
            // never released to run, runs again.
            const std::string noted = copies ? copies->ProgramNote() : std::string();
            if (noted.empty() || !WaitForStartedProgram(noted, first.path, filePath))
                RunCommandLine(first.path, filePath, [&](const std::string& start) {
                    if (copies) copies->Begin(kHandedRuleProgram, start);
                });
            if (copies) copies->Finish(kHandedRuleProgram, {});
        } else if (first.action == kRuleHouseIdDup) {
            RunHouseIDDupCopy(first.path, filePath, item, settings.overwrite_file != 0, copies);
        }
    }
    return LeavePlace(filePath, deliveryXmlPath, moveTo, copies);
}

bool RunHouseIDDupCopy(const std::string& folder, const std::string& filePath, const DownloadItem& item, bool overwrite,
                       HandedCopies* copies)
{
    if (item.house_id_count <= 0) return true;
    std::string first = NameSafe(item.house_ids[0]);
    if (first.empty()) {
        WriteLogError("Utility: RunHouseIDDupCopy: the first house ID is empty; no copies of " + filePath,
                      PLENK_LOCATION(kUnit));
        return false;
    }
    const std::string name = platform::NameAfterLastSlash(filePath);
    bool all = true;
    for (int i = 1; i < item.house_id_count && i < DownloadItem::kMaxHouseIds; ++i) {
        std::string other = NameSafe(item.house_ids[i]), newName;
        for (size_t from = 0;;) {
            auto at = name.find(first, from);
            newName += name.substr(from, at == std::string::npos ? std::string::npos : at - from);
            if (at == std::string::npos) break;
            newName += other;
            from = at + first.size();
        }
        all = !CopyIntoFolder(filePath, folder, SanitizePathComponent(newName), overwrite, "RunHouseIDDupCopy", copies,
                              "duplicate" + std::to_string(i))
                   .empty() &&
              all;
    }
    return all;
}

std::string UserCopyMoveRules::ApplyAudioPreferences(const AgentSettings& settings, int downloadFormatId,
                                                     const std::string& placedPath, const std::string& deliveryXmlPath,
                                                     const std::string& fileName, HandedCopies* copies)
{
    if (settings.copymove_active_rule_count <= 0) return {};
    return ApplyAudioCopyMoveRules(settings, downloadFormatId, placedPath, deliveryXmlPath, fileName, copies);
}

std::string UserCopyMoveRules::ApplyVideoPreferences(const AgentSettings& settings, int format, int downloadFormatId,
                                                     const std::string& placedPath, const std::string& deliveryXmlPath,
                                                     const std::string& fileName, const DownloadItem& item,
                                                     HandedCopies* copies)
{
    return plenk::ApplyVideoPreferences(format, downloadFormatId, placedPath, deliveryXmlPath, fileName, settings,
                                        item, copies);
}

}  // namespace plenk
