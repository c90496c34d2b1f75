#pragma once
#include "core/webservices/WebServiceResult.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What an accelerated upload has done with the service, kept on disk beside
// its staged copies so that an upload stopped the hard way can be finished
// after the next log-in: its files, each commit sent and each media id the
// service answered, and whether its release commit went out. One file per
// upload token in <home>/data/tmp/upload/ASPERA-uploads/, rewritten whole
// (atomically) at every step.
namespace plenk {

struct RecordedFile {
    std::string assetGuid;
    std::string extension;  // the dot included
    std::string title, artist;
    std::string source;     // the user's file
    std::int64_t size = -1; // as listed
};

struct AsperaUploadRecord {
    std::string uploadToken;
    bool isRelease = false;
    std::vector<RecordedFile> files;
    // Commits answered with a media id: asset GUID and id, in commit order.
    std::vector<std::pair<std::string, std::string>> committed;
    // Commits sent whose answer is not known: the service may hold them.
    std::vector<std::string> commitsSent;
    bool releaseSent = false;

    bool ListsFile(const std::string& assetGuid) const;
    bool IsCommitted(const std::string& assetGuid) const;
    bool IsCommitSent(const std::string& assetGuid) const;
    bool HoldsMediaId(const std::string& mediaId) const;
    // Listed, or its commit noted as sent.
    bool NamesAsset(const std::string& assetGuid) const;
    void NoteCommitSent(const std::string& assetGuid);
    // The answer of a commit: a media id for Success; a refusal the service
    // answered clears the sent mark; a commit that got no answer keeps it.
    void NoteCommitAnswer(const std::string& assetGuid, WebServiceResult answer, bool answered,
                          const std::string& mediaId);
    // The committed media ids, each followed by ",", as the release commit takes them.
    std::string MediaIdList() const;

    std::string ToText() const;
    // False for a text that is not a whole record, or holds what the program
    // never writes (a media id that is no number, a size with more after it,
    // a file that is no path of the user's of the listed format, a media id of
    // a file it does not list, one media id twice, an asset noted both sent
    // and committed): nothing is taken from it, and `problem` says why.
    static bool FromText(const std::string& text, AsperaUploadRecord& record, std::string* problem = nullptr);
};

// "<home>/data/tmp/upload/ASPERA-uploads/".
std::string AsperaRecordFolder(const std::string& homeFolder);
// Writes the record whole; false with a log line when it cannot.
bool SaveAsperaUploadRecord(const std::string& homeFolder, const AsperaUploadRecord& record);
// Every readable record. Others are set aside with a log line: they stay on
// disk untouched, and the upload tokens their names carry go to `setAside`.
// Records that share an asset or a media id with another are all set aside.
std::vector<AsperaUploadRecord> LoadAsperaUploadRecords(const std::string& homeFolder,
                                                        std::vector<std::string>* setAside = nullptr);
void RemoveAsperaUploadRecord(const std::string& homeFolder, const std::string& uploadToken);

}  // namespace plenk
