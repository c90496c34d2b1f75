#pragma once
// What a CD lookup needs of its window: the wait box and the match choice.
#include <string>
#include <vector>

namespace plenk {

struct CddbMatchRow {
    std::string discId;  // "%08x"
    std::string artist;
    std::string title;
    std::string category;
};

class CdLookupView {
public:
    virtual ~CdLookupView() = default;
    virtual void ShowWait() = 0;  // "Please Wait, Acquiring CD Information..."
    virtual void HideWait() = 0;
    // The match list "CDDB Results": 0 for none chosen, k for row k (from 1).
    virtual int ChooseMatch(const std::vector<CddbMatchRow>& rows) = 0;
};

}  // namespace plenk
