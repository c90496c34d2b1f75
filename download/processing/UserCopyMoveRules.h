#pragma once
#include "core/settings/AgentSettings.h"
#include "download/delivery/DownloadItem.h"
#include "download/processing/CopyMoveRules.h"

#include <string>

namespace plenk {

enum CopyMoveRuleType { kRuleTypeNone = 0, kRuleAudio = 1, kRuleVideo = 2 };
enum CopyMoveRuleAction { kRuleActionNone = 0, kRuleCopy = 1, kRuleMove = 2, kRuleExe = 3, kRuleHouseIdDup = 4 };
enum CopyMoveRuleAudioFormat { kRuleWav = 1, kRuleMp3 = 2 };
// Video formats 1 "MXF SD" ... 12 "MP4 HD", SD and HD in pairs.
enum CopyMoveRuleVideoFormat {
    kRuleMxfSd = 1,
    kRuleMxfHd = 2,
    kRuleLxfSd = 3,
    kRuleLxfHd = 4,
    kRuleGxfSd = 5,
    kRuleGxfHd = 6,
    kRuleMpgSd = 7,
    kRuleMpgHd = 8,
    kRuleMovSd = 9,
    kRuleMovHd = 10,
    kRuleMp4Sd = 11,
    kRuleMp4Hd = 12,
};

// One of the four rules of the settings (copymove_rule_N_*).
struct CopyMoveRule {
    int active = 0;
    int type = kRuleTypeNone;
    int format = 0;
    int action = kRuleActionNone;
    std::string path;  // a folder, or a command line for the EXE action
};

constexpr int kCopyMoveRuleCount = 4;

// The settings fields of one rule (copymove_rule_N_active ... _path).
struct CopyMoveRuleFields {
    int AgentSettings::*active;
    int AgentSettings::*type;
    int AgentSettings::*format;
    int AgentSettings::*action;
    std::string AgentSettings::*path;
};
// Rule `n`, 1 to 4.
const CopyMoveRuleFields& CopyMoveRuleFieldsOf(int n);

// Rule `n` (1 to 4) as the settings hold it.
CopyMoveRule CopyMoveRuleOf(const AgentSettings& settings, int n);

// The rule format of a delivered file: MP3 for DownloadFormatID 3, else Wav.
int AudioRuleFormat(int downloadFormatId);
// From DownloadFormatID and Format (SD 0 or 2, HD 1 or 3); above 8 by the file name's extension.
int VideoRuleFormat(int downloadFormatId, int format, const std::string& fileName);

// Copies the file to the folder of every active audio rule of its format
// (a free name unless the overwrite flag is on; each rule noted in `copies`,
// when given, and skipped once done); when a Move rule's copy
// succeeded, the delivery XML at `deliveryXmlPath` (when there is one) is
// pointed to the last copy and, once it names it, the file removed. Empty,
// or why a move was left as a copy (the file stays where its XML names it).
std::string ApplyAudioCopyMoveRules(const AgentSettings& settings, int downloadFormatId, const std::string& filePath,
                                    const std::string& deliveryXmlPath, const std::string& fileName,
                                    HandedCopies* copies = nullptr);

// The same for video rules; rule 1 of type video also runs its program
// (EXE) or makes the house-ID duplicates, whatever its format.
std::string ApplyVideoPreferences(int format, int downloadFormatId, const std::string& filePath,
                                  const std::string& deliveryXmlPath, const std::string& fileName,
                                  const AgentSettings& settings, const DownloadItem& item,
                                  HandedCopies* copies = nullptr);

// One copy per further house ID of the item into `folder`, named as the file
// with the first house ID replaced by that one. True when every copy was made.
bool RunHouseIDDupCopy(const std::string& folder, const std::string& filePath, const DownloadItem& item,
                       bool overwrite, HandedCopies* copies = nullptr);

// The rules of the settings.
class UserCopyMoveRules final : public CopyMoveRules {
public:
    std::string ApplyAudioPreferences(const AgentSettings& settings, int downloadFormatId,
                                      const std::string& placedPath, const std::string& deliveryXmlPath,
                                      const std::string& fileName, HandedCopies* copies = nullptr) override;
    std::string ApplyVideoPreferences(const AgentSettings& settings, int format, int downloadFormatId,
                                      const std::string& placedPath, const std::string& deliveryXmlPath,
                                      const std::string& fileName, const DownloadItem& item,
                                      HandedCopies* copies = nullptr) override;
};

}  // namespace plenk
