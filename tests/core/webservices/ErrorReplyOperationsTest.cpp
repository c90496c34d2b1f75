// Every operation that reads the service's error reply reads it in every
// spelling (letter case, attributes, namespace, white space, closed at once),
// bare, escaped inside the envelope or unescaped inside it, also beside a
// success marker; and where it tells an expired token apart, it reads the
// code in every spelling too.
#include "core/webservices/DeliveryXmlOperations.h"
#include "core/webservices/WebServices.h"
#include "core/webservices/WebServicesDownload.h"
#include "core/webservices/WebServicesUpload.h"
#include "tests/support/ErrorReplySpellings.h"
#include "tests/support/ServiceFixture.h"

#include <functional>

using namespace plenk;
using namespace plenk::test;

namespace {

// Drives each listed web operation through the local test service and compares its return value
// with a table. The fixture builds one row per operation, holding a reply the operation accepts,
// its expected results and a ready call; the test then scripts a reply, runs the call and looks at
// the result, the log and a write counter. Log and counter are shared by all rows, so they are
// reset before each call on which they are checked.
const std::string kContact = "<ContactSchema/>";
const std::string kMark = "0123456789ABCDEF0123456789ABCDEF";

// One row of the table. In the row of GetWatermarkMetadata, for example, an error reply with
// DB_DOWN must give 3 and one with TOKEN_EXPIRED 4, but a spelling that leaves the code out must
// give 3 whichever code was asked for.
struct Operation {
    const char* name;          // the service's operation
    // May be empty, as for AutoDownload: the empty reply must then count as a success, and the
    // error reply alone and the one after it are the same text.
    std::string successInner;  // a reply the operation takes, the error reply goes after it
    int refused;               // its result for an error reply without TOKEN_EXPIRED
    // Equal to refused where the result does not tell an expired token apart, as in the 0 and 0 of
    // UploadLogFile.
    int expired;               // its result when the code is TOKEN_EXPIRED
    const char* errorLine;     // logged for the error reply, or null
    std::function<int()> call;
};

// The calls in the rows capture this fixture and write into its members, so they may run only
// while it lives.
class ErrorReplyOperations : public ServiceTest {
protected:
    // Every operation, each called as its caller calls it.
    std::vector<Operation> Operations()
    {
        // The name in a row is also the key under which the test scripts the reply, so it must be
        // the operation the call really requests, or the call would not meet that reply. The int
        // casts bring differing return types to one form for comparison.
        std::vector<Operation> operations = {
            {"AutoDownload", "", 3, 4, nullptr, [] { return int(AutoDownload(kToken, kContact)); }},
            {"DownloadAsset", "", 3, 4, nullptr, [this] { return int(DownloadAsset(kToken, kContact, m_reply)); }},
            {"DownloadAsset_Completed", "<Success>true</Success>", 0, 4,
             "HTTPGET on DownloadAsset_Completed returned an Error - ",
             [] { return int(DownloadAsset_Completed(kToken, kContact, 1, 2, 3)); }},
            {"DownloadAsset_Cancelled", "<Success>true</Success>", 0, 4,
             "HTTPGET on DownloadAsset_Cancelled returned an Error - ",
             [] { return int(DownloadAsset_Cancelled(kToken, kContact, 2, 3)); }},
            {"DownloadAsset_Failed", "<Success>true</Success>", 0, 4,
             "HTTPGET on DownloadAsset_Failed returned an Error - ",
             [] { return int(DownloadAsset_Failed(kToken, kContact, 2, 3)); }},
            {"CreateMediaValueWatermark", "<Watermark>" + kMark + "</Watermark>", 0, 4,
             "HTTPGET on CreateMediaValueWatermark returned an Error!",
             [this] { return int(CreateMediaValueWatermark(kToken, m_reply, 9, kContact)); }},
            {"GetWatermarkMetadata", "<WatermarkMetadata/>", 3, 4,
             "HTTPGET on GetWatermarkMetadata returned an Error Code - ",
             [this] { return int(GetWatermarkMetadata(kToken, kContact, kMark, m_reply)); }},
            {"GetAgentConfiguration", "<AgentConfiguration><ContactName>A</ContactName></AgentConfiguration>", 0, 4,
             "GetAgentConfiguration returned an Error Code - ",
             [this] { return int(GetAgentConfiguration(kToken, m_reply)); }},
            {"AuthenticateServiceManager", "<AgentConfiguration/>", 0, 0, nullptr,
             [this] { return int(AuthenticateServiceManager(kToken, "5.0.7.03", "0", "u", "p", m_reply)); }},
            {"AgentUpdateAvailable", "<UpdateAction><Response>ForceUpdate</Response></UpdateAction>", 0, 0,
             "HTTPGET on AgentUpdateAvailable returned an Error!",
             [] { return AgentUpdateAvailable(kToken, kContact, "5.0.7.03"); }},
            {"CheckForUpdates", "<UpdateAction><Response>true</Response></UpdateAction>", 0, 0,
             "HTTPGET on CheckForUpdates returned an Error!", [] { return CheckForUpdates(kToken, "5.0.7.03"); }},
            {"SaveReleaseMetaData", "<Success>true</Success>", 0, 0,
             "HTTPGET on SaveReleaseMetaData returned an Error!",
             [] { return int(SaveReleaseMetaData(kToken, kContact, "u", "<R/>")); }},
            {"SaveAssetMetaData", "<Success>true</Success>", 3, 4,
             "HTTPGET on UploadFileMetaData returned an Error Code",
             [] { return int(SaveAssetMetaData(kToken, kContact, "u", "a", "<M/>", "h", 1)); }},
            {"UploadAssetData", "<Success>true</Success>", 0, 0, "HTTPGET on UploadAssetData returned an Error!",
             [] { return int(UploadAssetData(kToken, kContact, "u", "a", "AA==", "h", 0)); }},
            {"AbortUploadNew", "<Success>true</Success>", 0, 0, "HTTPGET on AbortUpload returned an Error!",
             [] { return int(AbortUploadNew(kToken, kContact, "u", "g")); }},
            {"UploadLogFile", "true", 0, 0, "HTTPGET on UploadLogFile returned an Error!",
             [] { return int(UploadLogFile(kToken, kContact, "l.log", "x")); }},
            {"CommitUploadNew", "<MediaID>77</MediaID>", 0, 0, "Failed to CommitUploadNew!",
             [this] { return int(CommitUploadNew(kToken, kContact, "u", "g", m_reply)); }},
            {"CommitRelease", "<ReleaseID>9</ReleaseID>", 0, 0, "Failed to CommitRelease!",
             [this] { return int(CommitRelease(kToken, kContact, "u", "7,", m_releaseId)); }},
            {"CommitUploadZeph", "<Filename>f.wav</Filename>", 0, 0, "Failed to CommitUploadZeph!",
             [this] { return int(CommitUploadZeph(kToken, kContact, "u", "g", "R", m_reply)); }},
        };
        // The delivery XML in every format: nothing is written for an error reply.
        for (int code = 0; code <= 10; ++code) {
            // The lambda below keeps a reference to this format and runs after the loop has ended,
            // so DeliveryXmlFormatFor must return an object that outlives the loop, not a
            // temporary.
            const DeliveryXmlFormat& format = DeliveryXmlFormatFor(code);
            // One success reply serves all eleven formats, so it carries the cover name and
            // several file name elements side by side.
            operations.push_back(
                {format.serviceOperation,
                 "<Asset><Audio><PrimaryGfx>g.jpg</PrimaryGfx><FILE_NAME/><aaFilename/><MediaFileName/><PathName/>"
                 "</Audio></Asset>",
                 0, 4, nullptr, [this, &format] {
                     DeliveryXmlTarget target;
                     target.xmlPath = "/nonexistent/never.xml";
                     target.mediaPath = "/m/a.wav";
                     target.mediaFileName = "a.wav";
                     // The comma expression counts the call first and then reports success, so a
                     // delivery that gets as far as writing shows up in m_written.
                     target.write = [this](const std::string&, std::string*) { return ++m_written, true; };
                     DeliveryXmlQuery query;
                     query.contactInfoXml = kContact;
                     return int(GetDeliveryXml(format, kToken, query, target));
                 }});
        }
        return operations;
    }

    // Receives the output of many calls and is not cleared between them; the test judges by return
    // values, not by this text.
    std::string m_reply;
    int m_releaseId = 0;
    int m_written = 0;
};

}  // namespace

// Runs the success reply of each operation first, then each mix of code, spelling and wrapping,
// both alone and behind that success reply.
TEST_F(ErrorReplyOperations, EveryOperationReadsEverySpellingAsAnErrorReply)
{
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.name);
        // The operation's own success reply is taken.
        m_service.setReply(operation.name, operation.successInner, 200, true, 1);
        m_written = 0;
        const int success = operation.call();
        // Without this check an operation that refuses everything would pass all the error cases
        // below.
        EXPECT_NE(success, operation.refused) << "its success reply";
        for (const char* code : {"DB_DOWN", "TOKEN_EXPIRED"}) {
            for (const ErrorSpelling& spelling : ErrorReplySpellings(code)) {
                for (Wrapping wrapping : kWrappings) {
                    SCOPED_TRACE(std::string(code) + ", " + spelling.name + ", " + NameOf(wrapping));
                    // Alone, and after the operation's success reply.
                    for (const std::string& inner : {spelling.inner, operation.successInner + spelling.inner}) {
                        // Cleared for each call, so that a line left by an earlier spelling cannot
                        // satisfy the log check.
                        m_log.clear();
                        m_written = 0;
                        // Here the text is already wrapped, so false has the service send it as it
                        // stands; the success reply above is passed bare with true, which lets the
                        // service add its envelope.
                        m_service.setReply(operation.name, WrappedReply(inner, wrapping), 200, false, 1);
                        // Both conditions are needed: the reply must ask for TOKEN_EXPIRED and its
                        // spelling must really hold the code. Otherwise the plain refusal is
                        // expected.
                        const bool expired = spelling.carriesCode && std::string(code) != "DB_DOWN";
                        EXPECT_EQ(operation.call(), expired ? operation.expired : operation.refused) << inner;
                        // Only the delivery rows can raise this counter; for the other operations
                        // it stays 0 by itself.
                        EXPECT_EQ(m_written, 0) << "nothing written";
                        // The line is required only for a plain refusal. Rows with a null
                        // errorLine, and replies with an expired token, are judged by their result
                        // alone.
                        if (operation.errorLine && !expired) {
                            EXPECT_TRUE(m_log.contains(operation.errorLine)) << m_log.all();
                        }
                    }
                }
            }
        }
    }
}
