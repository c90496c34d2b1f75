#pragma once
#include "core/settings/AgentSettings.h"
#include "download/delivery/DownloadItem.h"

#include <string>

namespace plenk {

class HandedCopies;

// The user's copy and move rules, applied to a file once it is placed in
// the download folder (UserCopyMoveRules applies those of the settings).
// `placedPath` is where the file lies now; `deliveryXmlPath` the delivery
// XML its fetch wrote (empty: none), which a move points to the new place;
// `fileName` is the item's file name, which the copies keep. `copies`, when
// given, notes each rule as it is done and holds what an earlier run did:
// a rule done already is not applied again. Each returns why a Move rule's
// move was left as a copy (its file stays where its XML names it), or empty.
class CopyMoveRules {
public:
    virtual ~CopyMoveRules() = default;
    // Only when copymove_active_rule_count is above 0.
    virtual std::string ApplyAudioPreferences(const AgentSettings& settings, int downloadFormatId,
                                              const std::string& placedPath, const std::string& deliveryXmlPath,
                                              const std::string& fileName, HandedCopies* copies = nullptr) = 0;
    // The caller checks copymove_active_rule_count.
    virtual std::string ApplyVideoPreferences(const AgentSettings& settings, int format, int downloadFormatId,
                                              const std::string& placedPath, const std::string& deliveryXmlPath,
                                              const std::string& fileName, const DownloadItem& item,
                                              HandedCopies* copies = nullptr) = 0;
};

}  // namespace plenk
