#pragma once
// What a CD lookup needs of its window: the wait box, a worker for the
// query and the match choice.
#include <functional>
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
    // Runs the service's query off the window's thread and returns once it
    // ended; the window keeps painting meanwhile.
    virtual void RunQuery(const std::function<void()>& query) = 0;
    // The match list "CDDB Results": 0 for none chosen, k for row k (from 1).
    virtual int ChooseMatch(const std::vector<CddbMatchRow>& rows) = 0;
};

}  // namespace plenk
