/*
 * Rebuilds from the service's request record which files were committed, and checks that account
 * for contradictions. The constructor goes over the record twice: the first pass learns which file
 * each asset stands for and which commit answers were held, the second collects aborts, release
 * ids and accepted commits using that knowledge. Web and socket requests are brought to the same
 * form, with "upload token/asset GUID" as the shared key. Faults then compares the collected lists
 * and changes nothing, so it can be asked repeatedly with different flags.
 */
#include "tests/upload/transfer/CommitLedger.h"

#include <algorithm>
#include <sstream>

namespace plenk::test {
namespace {

const char* const kWebCommits[] = {"CommitUploadNew", "CommitUploadHolven", "CommitUploadZeph", "CommitUploadZephForce",
                                   "CommitUploadHolvenForce"};

// Form values are arrays, of which the first counts. An absent or empty key gives an empty string,
// but the request must have a "form" object, because operator[] on const JSON does not tolerate a
// missing key.
std::string FirstForm(const nlohmann::json& request, const std::string& key)
{
    const auto& form = request["form"];
    if (!form.contains(key) || form[key].empty()) return {};
    return form[key][0].get<std::string>();
}

// Anything but a JSON string, a number included, comes back empty instead of throwing.
std::string Text(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// The answer with the envelope's escaping undone.
std::string Unescaped(std::string text)
{
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}}) {
        // The search goes on behind the inserted character. "&lt;MediaID&gt;" becomes "<MediaID>";
        // other entities stay as they are.
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// Takes the first opening mark and the first closing mark after it. A missing mark and an empty
// element both give an empty string.
std::string Between(const std::string& text, const std::string& open, const std::string& close)
{
    const auto start = text.find(open);
    if (start == std::string::npos) return {};
    const auto end = text.find(close, start + open.size());
    return end == std::string::npos ? std::string() : text.substr(start + open.size(), end - start - open.size());
}

}  // namespace

CommitLedger::CommitLedger(const nlohmann::json& requests)
{
    std::map<std::string, std::string> fileOfAsset;
    std::vector<std::string> heldCommits;  // upload token "/" asset GUID
    for (const auto& request : requests) {
        const std::string operation = Text(request["operation"]);
        // A held record wraps the original request under "of". Socket commits are not gathered
        // here, so their answerHeld stays false.
        if (operation == "held" && std::find(std::begin(kWebCommits), std::end(kWebCommits),
                                             Text(request["of"]["operation"])) != std::end(kWebCommits))
            heldCommits.push_back(FirstForm(request["of"], "uploadToken") + "/" + FirstForm(request["of"], "uploadGuid"));
        if (operation == "SaveAssetMetaData")
            fileOfAsset[FirstForm(request, "assetToken")] = "md5 " + FirstForm(request, "assetHash");
        if (operation == "socket-upload" && Text(request["kind"]) == "uploadAsset")
            fileOfAsset[Text(request["fields"]["assetGUID"])] = "size " + Text(request["fields"]["fileSize"]);
    }
    for (const auto& request : requests) {
        const std::string operation = Text(request["operation"]);
        const std::string reply = Unescaped(request.contains("reply") ? Text(request["reply"]) : std::string());
        if (operation == "AbortUploadNew")
            m_aborted.push_back(FirstForm(request, "uploadToken") + "/" + FirstForm(request, "uploadGuid"));
        if (operation == "socket-upload" && Text(request["kind"]) == "cancelUpload")
            m_aborted.push_back(Text(request["fields"]["uploadGUID"]) + "/" + Text(request["fields"]["assetGUID"]));
        if (operation == "CommitRelease") {
            // A trailing comma adds no empty id: "5001,5002," gives two. Several release commits
            // of one upload add to the same list.
            std::stringstream ids(FirstForm(request, "mediaIDs"));
            for (std::string id; std::getline(ids, id, ',');)
                m_releaseIds[FirstForm(request, "uploadToken")].push_back(id);
        }
        Commit commit;
        if (operation == "socket-upload" && Text(request["kind"]) == "commitAsset") {
            // A socket commit counts only once acknowledged. Its media id stays empty, which
            // exempts it from the release check in Faults.
            if (reply.find("COMMIT-ACK: Success") == std::string::npos) continue;
            commit.asset = Text(request["fields"]["assetGUID"]);
            commit.uploadToken = Text(request["fields"]["uploadGUID"]);
        } else if (std::find(std::begin(kWebCommits), std::end(kWebCommits), operation) != std::end(kWebCommits)) {
            // The reply was unescaped above, so an error element inside the envelope is recognised
            // here too.
            if (reply.empty() || reply.find("<Error>") != std::string::npos) continue;
            commit.asset = FirstForm(request, "uploadGuid");
            commit.uploadToken = FirstForm(request, "uploadToken");
            commit.mediaId = Between(reply, "<MediaID>", "</MediaID>");
        } else {
            continue;
        }
        // Two assets with the same MD5 share one name, so a file sent again under a new token
        // shows as committed twice. An asset that was never registered goes by its own GUID.
        commit.file = fileOfAsset.count(commit.asset) ? fileOfAsset[commit.asset] : "asset " + commit.asset;
        commit.answerHeld = std::find(heldCommits.begin(), heldCommits.end(),
                                      commit.uploadToken + "/" + commit.asset) != heldCommits.end();
        ++m_commitsPerFile[commit.file];
        m_commits.push_back(commit);
    }
}

std::vector<std::string> CommitLedger::Faults(bool releases, bool heldAnswersUnread) const
{
    std::vector<std::string> faults;
    for (const auto& [file, commits] : m_commitsPerFile)
        if (commits > 1) faults.push_back(file + " committed " + std::to_string(commits) + " times");
    for (const Commit& commit : m_commits) {
        // Both parts must match: an abort of the same asset under another upload token is no
        // fault.
        if (std::find(m_aborted.begin(), m_aborted.end(), commit.uploadToken + "/" + commit.asset) != m_aborted.end())
            faults.push_back("asset " + commit.uploadToken + "/" + commit.asset + " (" + commit.file +
                             ") committed and aborted");
        if (!releases || commit.mediaId.empty() || (heldAnswersUnread && commit.answerHeld)) continue;
        const auto named = m_releaseIds.find(commit.uploadToken);
        // For example, media id 5002 committed under a token whose release commits named just 5001
        // is reported, as is any media id when that token has no release commit.
        if (named == m_releaseIds.end() ||
            std::find(named->second.begin(), named->second.end(), commit.mediaId) == named->second.end())
            faults.push_back("media id " + commit.mediaId + " (" + commit.file +
                             ") is in no release commit of upload " + commit.uploadToken);
    }
    return faults;
}

}  // namespace plenk::test
