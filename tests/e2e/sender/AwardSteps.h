#pragma once
#include "tests/e2e/sender/ScenarioRunner.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class QWidget;

namespace plenk {
class CDlgUploadPage;
}

namespace plenk::e2e {

class MessageBoxAnswerer;

// What a user of the award editions does with the release page's ID field
// around the Upload click. HOLVEN: Upload with the field as the page shows
// it (refused: a Nominee ID is needed), then a Nominee ID typed. ZEPH: the
// Submission ID left empty; the page's question at Upload is answered yes
// (by the message box answerer) and checked afterwards.
class AwardSteps final {
public:
    struct Controls {
        std::function<CDlgUploadPage*()> page;
        std::function<QWidget*()> uploadButton;
        const MessageBoxAnswerer* answerer = nullptr;
    };
    AwardSteps(std::string route, Controls controls);

    static bool IsAwardRoute(const std::string& route) { return route == "zeph" || route == "holven"; }
    // Puts the route's steps around the step named `upload` (nothing for other routes).
    void Insert(std::vector<Step>& steps, const std::string& upload);
    void Record(nlohmann::json& extra) const;

private:
    Step UploadWithoutNomineeId();
    Step TypeNomineeId();
    Step SubmissionIdQuestionAnswered();
    bool MessageShownSince(const char* text, std::size_t since) const;

    std::string m_route;
    Controls m_controls;
    std::size_t m_messagesBefore = 0;
    std::string m_refusedIdText;  // what the ID field held when the page refused the upload
};

}  // namespace plenk::e2e
