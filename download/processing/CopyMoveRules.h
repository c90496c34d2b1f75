#pragma once
#include <string>

namespace plenk {

// The user's copy and move rules, applied to a file once it is placed in
// the download folder.
class CopyMoveRules {
public:
    virtual ~CopyMoveRules() = default;
    virtual void ApplyAudioPreferences(int downloadFormatId, const std::string& placedPath,
                                       const std::string& fileName) = 0;
};

// No rules: the file stays where it was placed.
class NoCopyMoveRules final : public CopyMoveRules {
public:
    void ApplyAudioPreferences(int, const std::string&, const std::string&) override {}
};

}  // namespace plenk
