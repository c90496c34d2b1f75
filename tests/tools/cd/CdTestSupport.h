/*
 * Test doubles that record what the code under test shows and feed it prepared answers. Message
 * answers leave the queue front first, and an empty queue answers true; the lookup view runs each
 * query at once on the caller's thread.
 */
#pragma once
// Shared by the CD window tests: scripted message boxes and lookup view.
#include "tools/cd/CdLookupView.h"
#include "tools/optical/DriveMessages.h"

#include <deque>
#include <string>
#include <vector>

namespace plenk::test {

class ScriptedMessages final : public DriveMessages {
public:
    bool Show(const std::string& text, int, int) override
    {
        shown.push_back(text);
        if (answers.empty()) return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> shown;
    std::deque<bool> answers;
};

class ScriptedLookupView final : public CdLookupView {
public:
    void ShowWait() override { ++waits; }
    void HideWait() override { --waits; }
    void RunQuery(const std::function<void()>& query) override { query(); }
    int ChooseMatch(const std::vector<CddbMatchRow>& rows) override
    {
        offered = rows;
        return choice;
    }
    // Shows minus hides, so zero after a lookup means they balanced.
    int waits = 0;
    int choice = 0;
    std::vector<CddbMatchRow> offered;
};

}  // namespace plenk::test
