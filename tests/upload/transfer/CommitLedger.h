#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace plenk::test {

// What the local service kept of the uploads it was sent, read from its
// record of requests and answers: which file each commit it accepted was
// for, the assets it was told to abort, the media ids each upload's release
// commit named. A file is known by the MD5 its registration announced (web
// routes) or by the size its socket upload announced.
class CommitLedger final {
public:
    explicit CommitLedger(const nlohmann::json& requests);

    // Commits the service accepted, per file.
    const std::map<std::string, int>& CommitsPerFile() const { return m_commitsPerFile; }
    // What went wrong: a file committed more than once, a committed asset
    // aborted or cancelled, and, when `releases`, a committed media id that
    // no release commit of its upload names. `heldAnswersUnread`: the
    // program gave up on every held answer, so the media id of a commit whose
    // answer was held never reached it and cannot be in a release commit.
    std::vector<std::string> Faults(bool releases, bool heldAnswersUnread = false) const;

private:
    struct Commit {
        std::string file, asset, uploadToken, mediaId;
        bool answerHeld = false;
    };
    std::vector<Commit> m_commits;
    std::map<std::string, int> m_commitsPerFile;
    std::vector<std::string> m_aborted;                            // upload token "/" asset GUID
    std::map<std::string, std::vector<std::string>> m_releaseIds;  // upload token -> media ids named
};

}  // namespace plenk::test
