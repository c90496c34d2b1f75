#pragma once
#include "upload/files/TransferRowCopy.h"
#include "upload/files/UploadPageModel.h"

#include <array>
#include <string>
#include <vector>

namespace plenk {

struct AgentSettings;

inline constexpr const char kNoFilesMessage[] = "No files have been added. Please add files to continue.";
inline constexpr const char kNomineeIdMessage[] = "Please provide a unique Nominee ID to upload this album!";
inline constexpr const char kSubmissionIdQuestion[] =
    "You have not supplied a Submission ID, do you wish to upload and not associate with a Release?";

// What Upload does with the ID edit's text before any transfer window opens.
struct UploadStartChoice {
    enum Step {
        Refuse,           // show `message` (icon 0) and send nothing
        AskSubmissionId,  // ask kSubmissionIdQuestion; OK uploads with an empty title and no release
        Upload,
    };
    Step step = Upload;
    std::string message;
    std::string title;
    bool releaseFlag = false;
};

// The release page: HOLVEN needs a Nominee ID, ZEPH asks before an upload
// without a Submission ID, every other edition makes a release when the edit
// holds a title. The order page: a release (order) when the edit holds one.
UploadStartChoice ChooseUploadStart(UploadPageKind kind, const AgentSettings& settings, const std::string& idText);

// "If you have any questions please call Support at <NA> in North America or <EU> in Europe."
std::string UploadSupportText(const AgentSettings& settings);

// What the page does with the transfer window's result.
struct UploadOutcome {
    bool resetPage = false;          // placeholder ID, "0 MB", no rows, the two edits emptied
    bool emptyChunkFolder = false;   // <home>/data/tmp/upload/chunk/
    bool openCreatedPage = false;    // page 2 with the new id and the chosen ContactListID
    bool writeBackAllPaths = false;  // column 5 of every row from the window's current paths
    bool restoreIdPlaceholder = false;
    bool removeUploadedRows = false;  // keep exactly the rows whose file was not committed
    bool markUnconfirmedRows = false;  // the rows whose commit went unanswered: marked possibly uploaded
    bool selectFirstRow = false;
    std::string message;   // shown with icon 2 and an OK button; empty: none
    std::string errorLog;  // logged at error level; empty: none
};

// `releaseUnanswered`: the release commit went out but got no answer.
// `unconfirmedFiles`: the names of the files whose commit went out but got
// no answer; the message names each, and their rows stay listed, marked.
// `failedFiles`: the names of the files that failed; with unconfirmed files
// the failure's own paragraph names them, and is left out without any.
UploadOutcome UploadOutcomeFor(UploadPageKind kind, TransferWindowKind window, int result,
                               const std::string& supportText, bool releaseUnanswered = false,
                               const std::vector<std::string>& unconfirmedFiles = {},
                               const std::vector<std::string>& failedFiles = {});

// What the message says of files whose commit got no answer: the service may
// hold them, and the account is the place to check before sending them again.
std::string UnconfirmedFilesText(const std::vector<std::string>& names);

// The same for files of a resumed upload: no row is listed for them, so the
// text says only what is true: their commit got no answer, the service may
// hold them, and the account is the place to check.
std::string ResumedUnconfirmedFilesText(const std::vector<std::string>& names);

// Asked before rows marked possibly uploaded go out again; No sends nothing.
std::string ReuploadQuestion(const std::vector<std::string>& names);

// Column 5 of a row after an accelerated upload, from the path the window
// reports for its file. The row follows the file's staged copy while that
// exists, so any later upload sends the same copy; once the copy is gone (an
// aborted file's copy is removed) the row is back at the user's own file,
// which `userFile` keeps from the first time the row followed a copy.
std::string ListedPathAfterUpload(const std::string& listed, const std::string& reported, std::string& userFile);

// Every file but a committed one stays in the list: failed, cancelled,
// unconfirmed (its commit unanswered), or never sent.
bool FileStaysListed(int fileUploadResult);

// The rows (ascending) to delete after the window ended, given its per-file results.
std::vector<int> UploadedRows(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount);

// The rows (ascending) whose commit went out unanswered, given the per-file results.
std::vector<int> UnconfirmedRows(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount);

// The rows (ascending) whose file failed: its result is the route's `failedResult`.
std::vector<int> FailedRows(const std::array<int, kMaxTransferFiles>& fileResults, int rowCount, int failedResult);

}  // namespace plenk
