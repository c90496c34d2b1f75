// What each operation makes of the service's replies: results, outputs and log lines.
#include "core/http/HttpComm.h"
#include "core/settings/AgentSettings.h"
#include "core/util/ForwardPage.h"
#include "core/webservices/DeliveryOutcomeReports.h"
#include "core/webservices/WebServices.h"
#include "core/webservices/WebServicesDownload.h"
#include "core/webservices/WebServicesUpload.h"
#include "tests/support/ServiceFixture.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// Runs the web service operations against a local test service and checks result codes, output
// arguments and log lines. A test scripts an operation's next reply with setReply or scriptFault,
// then makes the call. In these tests one call uses up a scripted reply, and the next one gets the
// service's own answer, so the order of scripting and calling matters. Outputs start at marker
// values such as "kept" or -5, which reveal whether a failed call wrote to them. Log lines pile up
// during a test, so checks that concern one call clear the log first.
const std::string kContact = "<ContactSchema/>";
// Exactly 32 characters, the 16 hex digits twice, which is the length CreateMediaValueWatermark
// accepts. WatermarkMustBe32Characters drops the first one to get 31, so a change of length here
// breaks those cases.
const std::string kMark = "0123456789ABCDEF0123456789ABCDEF";

// Empty because m_service, m_log, scriptFault and pointAt come from ServiceTest; the name groups
// the tests. GoogleTest builds a new fixture object for each test.
class OperationReply : public ServiceTest {};

}  // namespace

// Contrasts two calls that fetch a configuration. GetAgentConfiguration turns the escaped inner
// document into real markup, while AuthenticateServiceManager leaves it escaped; both leave the
// output alone on an error reply.
TEST_F(OperationReply, AgentConfigurationAndServiceManager)
{
    std::string reply = "kept";
    ASSERT_EQ(GetAgentConfiguration(kToken, reply), Success);
    // The service puts its answer as escaped text inside a string element. Finding the wrapper's
    // tag directly followed by a real AgentConfiguration tag shows that the wrapper stays and the
    // inner angle brackets were decoded.
    EXPECT_NE(reply.find("<string xmlns=\"http://services.plenk.test/\"><AgentConfiguration>"), std::string::npos);

    // An error reply is no configuration (mend): 4 for an expired token, 0 otherwise.
    scriptFault("GetAgentConfiguration", "token_expired");
    reply = "kept";
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), TokenExpired);
    scriptFault("GetAgentConfiguration", "error:DB_DOWN");
    EXPECT_EQ(GetAgentConfiguration(kToken, reply), ErrorReply);
    // Covers both failed calls above, since reply was last set before the first of them.
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(m_log.contains("GetAgentConfiguration returned an Error Code - DB_DOWN"));

    // The service manager's reply is handed over as received (still escaped).
    EXPECT_EQ(AuthenticateServiceManager(kToken, "5.0.7.03", "0", "user", "pw", reply), Success);
    EXPECT_NE(reply.find("&lt;AgentConfiguration&gt;"), std::string::npos);
    reply = "kept";
    // No fault is scripted here: the local service itself refuses an empty user name and password.
    EXPECT_EQ(AuthenticateServiceManager(kToken, "5.0.7.03", "0", "", "", reply), ErrorReply);
    EXPECT_EQ(reply, "kept");
}

// Feeds the same reply to both update checks, because they read the Response element differently.
// A word that means something to one of them is 0 to the other.
TEST_F(OperationReply, UpdateChecks)
{
    struct Case {
        std::string inner;
        // Expected from AgentUpdateAvailable: 2 for ForceUpdate, 1 for AutoUpdate, otherwise 0.
        // Case matters, so forceupdate gives 0.
        int available;
        // Expected from CheckForUpdates: 2 for true in upper or lower case, otherwise 0.
        int check;
    };
    // The fifth row holds three Response elements and the first one decides: true gives 0 and 2,
    // although ForceUpdate follows twice. An expired token is not told apart here; it reads as 0
    // from both calls.
    const Case cases[] = {
        {"<UpdateAction><Response>ForceUpdate</Response></UpdateAction>", 2, 0},
        {"<UpdateAction><Response>AutoUpdate</Response></UpdateAction>", 1, 0},
        {"<UpdateAction><Response>forceupdate</Response></UpdateAction>", 0, 0},
        {"<UpdateAction><Response>TRUE</Response></UpdateAction>", 0, 2},
        {"<UpdateAction><Response>true</Response><Response>ForceUpdate</Response></UpdateAction>"
         "<UpdateAction><Response>ForceUpdate</Response></UpdateAction>",
         0, 2},
        {"<UpdateAction/>", 0, 0},
        {"<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        // After the reply text come the HTTP status, whether the text is escaped inside the
        // service's envelope, and how many calls it serves. Both operations are scripted again for
        // each case because one call uses the reply up.
        m_service.setReply("AgentUpdateAvailable", c.inner, 200, true, 1);
        m_service.setReply("CheckForUpdates", c.inner, 200, true, 1);
        EXPECT_EQ(AgentUpdateAvailable(kToken, kContact, "5.0.7.03"), c.available);
        EXPECT_EQ(CheckForUpdates(kToken, "5.0.7.03"), c.check);
    }
    // A reply that is no XML document: the document failure, then the catch-all.
    m_service.setReply("AgentUpdateAvailable", "<UpdateAction>", 200, true, 1);
    // The unclosed tag makes parsing fail, and the call turns that into 0, the same number as for
    // no update. The log lines are what tells the two apart.
    EXPECT_EQ(AgentUpdateAvailable(kToken, kContact, "5.0.7.03"), 0);
    EXPECT_TRUE(m_log.contains("FATAL bad hr: "));
    EXPECT_TRUE(m_log.contains("FATAL WEBSERVICES: Failed to Get AutoUpdate return!"));
}

// Guards against walking the reply by recursion, which would need a stack frame for each of the
// 100000 levels. The text sits in the innermost element and the result is still 2, so the value of
// Response includes text from elements nested inside it.
TEST_F(OperationReply, ReplyNestedAHundredThousandLevelsDeepIsReadWithoutExhaustingTheStack)
{
    const int depth = 100000;
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "<a>";
    nested += "ForceUpdate";
    for (int i = 0; i < depth; ++i) nested += "</a>";
    m_service.setReply("AgentUpdateAvailable", "<UpdateAction><Response>" + nested + "</Response></UpdateAction>", 200,
                       true, 1);
    EXPECT_EQ(AgentUpdateAvailable(kToken, kContact, "5.0.7.03"), 2);
}

// Checks how download replies are classified and when the output is filled. DownloadAsset hands
// its reply over even when it returns Failure, whereas GetWatermarkMetadata leaves the output
// alone on an error, so a filled string is no sign of success.
TEST_F(OperationReply, DownloadOperations)
{
    scriptFault("AutoDownloadQAPass", "token_expired");
    EXPECT_EQ(AutoDownloadQAPass(kToken, kContact), TokenExpired);
    // Availability is recognised from the text AutoDownloadAvailable, here in a plain r element
    // and without the envelope.
    m_service.setReply("AutoDownloadHouseID", "<r>AutoDownloadAvailable</r>", 200, false, 1);
    EXPECT_EQ(AutoDownloadHouseID(kToken, kContact), Success);

    // The delivery reply is handed back whatever it classifies as.
    std::string reply = "kept";
    scriptFault("DownloadAsset", "error:NO_BIN");
    EXPECT_EQ(DownloadAsset(kToken, kContact, reply), Failure);
    EXPECT_NE(reply.find("<ErrorCode>NO_BIN</ErrorCode>"), std::string::npos);
    m_service.setReply("DownloadAsset", "<Download><Release/><Audio/></Download>", 200, false, 1);
    EXPECT_EQ(DownloadAsset(kToken, kContact, reply), Success);
    EXPECT_EQ(reply, "<Download><Release/><Audio/></Download>");

    // Entities other than "&lt;"/"&gt;" stay as they are.
    m_service.setReply("GetWatermarkMetadata", "<Owner>A &amp; B</Owner>", 200, true, 1);
    EXPECT_EQ(GetWatermarkMetadata(kToken, kContact, kMark, reply), Success);
    // The inner text already holds an escaped ampersand and the envelope escapes it a second time.
    // Since the operation decodes angle brackets alone, the caller gets the ampersand still
    // escaped twice.
    EXPECT_NE(reply.find("<Owner>A &amp;amp; B</Owner>"), std::string::npos);
    reply = "kept";
    // An ordinary error whose code is token_expired counts as an expired token, not as a general
    // error. The code still goes to the log as received.
    scriptFault("GetWatermarkMetadata", "error:token_expired");
    EXPECT_EQ(GetWatermarkMetadata(kToken, kContact, kMark, reply), TokenExpired);
    EXPECT_EQ(reply, "kept");
    EXPECT_TRUE(m_log.contains("WEBSERVICES: HTTPGET on GetWatermarkMetadata returned an Error Code - token_expired"));
}

// A report of a transfer's end is taken only when the service answers it
// without its error reply. An error reply (with its code or without, in the
// service's envelope or bare, whatever else the reply holds) leaves the
// report not taken, its message in the log; an expired token is told apart.
TEST_F(OperationReply, OutcomeReportsAnsweredWithAnErrorReplyAreNotTaken)
{
    // The lambdas bind fixed arguments, so reports with different parameter lists can run through
    // the same replies.
    const struct {
        const char* operation;
        std::function<WebServiceResult()> report;
    } operations[] = {
        {"DownloadAsset_Completed", [] { return DownloadAsset_Completed(kToken, kContact, 1, 2, 3); }},
        {"DownloadAsset_Cancelled", [] { return DownloadAsset_Cancelled(kToken, kContact, 2, 3); }},
        {"DownloadAsset_Failed", [] { return DownloadAsset_Failed(kToken, kContact, 2, 3); }},
    };
    // The logged text is chosen in steps: the error message if there is one, else the code, else
    // the words "no message". Line breaks and outer spaces are tidied, so a message split over two
    // lines is logged as "Not stored" on one line. An Error element beside a Success still counts
    // as a refusal.
    const struct {
        const char* name;
        std::string body;
        bool envelope;
        const char* logged;  // the message the log gives
    } errorReplies[] = {
        {"a code and a message, escaped",
         "<Error><ErrorCode>DB_DOWN</ErrorCode><ErrorMessage>The report cannot be stored</ErrorMessage></Error>", true,
         "The report cannot be stored"},
        {"a code and a message, bare",
         "<Error><ErrorCode>DB_DOWN</ErrorCode><ErrorMessage>The report cannot be stored</ErrorMessage></Error>", false,
         "The report cannot be stored"},
        {"a message alone, escaped", "<Error><ErrorMessage>No such delivery</ErrorMessage></Error>", true,
         "No such delivery"},
        {"a message alone, bare", "<Error><ErrorMessage>No such delivery</ErrorMessage></Error>", false,
         "No such delivery"},
        {"a code alone", "<Error><ErrorCode>DB_DOWN</ErrorCode></Error>", true, "DB_DOWN"},
        {"neither", "<Error></Error>", true, "no message"},
        {"a message over two lines", "<Error><ErrorMessage>\n Not\nstored \n</ErrorMessage></Error>", true,
         "Not stored"},
        {"beside a success", "<Success>true</Success><Error><ErrorMessage>Half stored</ErrorMessage></Error>", true,
         "Half stored"},
    };
    for (const auto& op : operations) {
        for (const auto& reply : errorReplies) {
            SCOPED_TRACE(std::string(op.operation) + ", " + reply.name);
            // Several cases share a message, so without this a line from an earlier reply could
            // satisfy the check below.
            m_log.clear();
            m_service.setReply(op.operation, reply.body, 200, reply.envelope, 1);
            const WebServiceResult result = op.report();
            EXPECT_EQ(result, ErrorReply);
            EXPECT_FALSE(ReportTaken(result));
            // The space and @ after the message pin its end, so a message with text left over
            // behind it fails the check.
            EXPECT_TRUE(m_log.contains("ERROR WEBSERVICES: HTTPGET on " + std::string(op.operation) +
                                       " returned an Error - " + reply.logged + " @"));
        }
        SCOPED_TRACE(op.operation);
        // Cleared so that the last check of this loop covers the expired token and both successes:
        // none of them may log a "returned an Error" line.
        m_log.clear();
        scriptFault(op.operation, "token_expired");
        EXPECT_EQ(op.report(), TokenExpired);
        m_service.setReply(op.operation, "<Success>true</Success>", 200, true, 1);
        EXPECT_TRUE(ReportTaken(op.report()));
        m_service.setReply(op.operation, "<Success>true</Success>", 200, false, 1);
        EXPECT_TRUE(ReportTaken(op.report()));
        EXPECT_FALSE(m_log.contains("returned an Error"));
    }
}

// A watermark is handed over when the reply holds one of 32 characters and no error. In the other
// cases the output keeps its value and the result is 0, or 4 for an expired token.
TEST_F(OperationReply, WatermarkMustBe32Characters)
{
    struct Case {
        std::string inner;
        int result;
        std::string watermark;
    };
    // The row with both an Error element and a valid watermark is refused, so the error outranks
    // the value.
    const Case cases[] = {
        {"<Watermark>" + kMark + "</Watermark>", 1, kMark},
        {"<Other/>", 0, "kept"},                                        // mend: no watermark is a failure
        {"<Watermark>" + kMark.substr(1) + "</Watermark>", 0, "kept"},  // mend: 31 characters
        {"<Watermark></Watermark>", 0, "kept"},
        {"<Error><ErrorCode>X</ErrorCode></Error><Watermark>" + kMark + "</Watermark>", 0, "kept"},
        {"<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>", 4, "kept"},  // mend: asked again after a log-in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        m_service.setReply("CreateMediaValueWatermark", c.inner, 200, true, 1);
        std::string watermark = "kept";
        EXPECT_EQ(CreateMediaValueWatermark(kToken, watermark, 9, kContact), c.result);
        EXPECT_EQ(watermark, c.watermark);
    }
    // The local service's own answer is a usable watermark.
    std::string watermark;
    EXPECT_EQ(CreateMediaValueWatermark(kToken, watermark, 9, kContact), Success);
    EXPECT_EQ(watermark.size(), 32u);
    EXPECT_TRUE(m_log.contains("DEBUG WEBSERVICES: HTTPGET on CreateMediaValueWatermark returned watermark - Success"));
    // This line stems from the refused cases in the loop, as the log is not cleared in this test.
    EXPECT_TRUE(m_log.contains("ERROR WEBSERVICES: HTTPGET on CreateMediaValueWatermark returned an Error!"));
}

// Walks through the upload calls singly, since they differ in what counts as success. An empty
// reply is an error for SaveReleaseMetaData but a success for UploadLogFile, and refusals come
// back as Failure from one call and ErrorReply from another. Some log lines also use another name
// than the call: UploadFileMetaData for SaveAssetMetaData, AbortUpload for AbortUploadNew.
TEST_F(OperationReply, UploadOperations)
{
    // Scripts the text in the envelope for a single call. The commit checks below rely on this:
    // their second call is not scripted and gets the service's own answer.
    auto reply = [&](const std::string& operation, const std::string& inner) {
        m_service.setReply(operation, inner, 200, true, 1);
    };
    reply("SaveReleaseMetaData", "<Success>true</Success>");
    EXPECT_EQ(SaveReleaseMetaData(kToken, kContact, "u", "<R/>"), Success);
    reply("SaveReleaseMetaData", "");
    EXPECT_EQ(SaveReleaseMetaData(kToken, kContact, "u", "<R/>"), ErrorReply);
    EXPECT_TRUE(m_log.contains("WebServicesUpload: HTTPGET on SaveReleaseMetaData returned an Error!"));

    reply("SaveAssetMetaData", "<Error><ErrorCode>token_expired</ErrorCode></Error>");
    EXPECT_EQ(SaveAssetMetaData(kToken, kContact, "u", "a", "<M/>", "h", 1), TokenExpired);
    reply("SaveAssetMetaData", "<Error></Error>");
    EXPECT_EQ(SaveAssetMetaData(kToken, kContact, "u", "a", "<M/>", "h", 1), Failure);
    EXPECT_TRUE(m_log.contains("WEBSERVICES: HTTPGET on UploadFileMetaData returned an Error Code - token_expired"));

    // The reply has no Success element, just that word inside a tag name, and the chunk still
    // counts as accepted.
    reply("UploadAssetData", "<NotASuccessReally/>");
    EXPECT_EQ(UploadAssetData(kToken, kContact, "u", "a", "AA==", "h", 0), Success);
    reply("AbortUploadNew", "<Failed/>");
    EXPECT_EQ(AbortUploadNew(kToken, kContact, "u", "g"), ErrorReply);
    EXPECT_TRUE(m_log.contains("WebServicesUpload: HTTPGET on AbortUpload returned an Error!"));

    std::string mediaId = "kept";
    reply("CommitUploadNew", "ERROR");
    EXPECT_EQ(CommitUploadNew(kToken, kContact, "u", "g", mediaId), ErrorReply);
    EXPECT_EQ(mediaId, "kept");
    EXPECT_EQ(CommitUploadNew(kToken, kContact, "u", "g", mediaId), Success);  // the service's own answer
    EXPECT_EQ(mediaId, "5001");

    int releaseId = -5;
    // Reading the number skips the leading space and stops at the first character that is no
    // digit, so a space, 42 and x give 42.
    reply("CommitRelease", "<ReleaseID> 42x</ReleaseID>");
    EXPECT_EQ(CommitRelease(kToken, kContact, "u", "7,", releaseId), Success);
    EXPECT_EQ(releaseId, 42);
    EXPECT_EQ(CommitRelease(kToken, kContact, "u", "7", releaseId), Success);  // the service's own answer
    EXPECT_EQ(releaseId, 901);
    // The media id list is cut at its last comma: "7," is sent as "7", but "7" is sent as nothing.
    // Callers must end the list with a comma or lose its last id.
    auto commits = m_service.requestsOf("CommitRelease");
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(commits[0]["form"]["mediaIDs"][0], "7");
    EXPECT_EQ(commits[1]["form"]["mediaIDs"][0], "");  // no comma at all: an empty list

    reply("UploadLogFile", "");
    EXPECT_EQ(UploadLogFile(kToken, kContact, "l.log", "x"), Success);
    reply("UploadLogFile", "false");
    EXPECT_EQ(UploadLogFile(kToken, kContact, "l.log", "x"), ErrorReply);

    std::string fileName = "kept";
    mediaId = "kept";
    EXPECT_EQ(CommitUploadHolven(kToken, kContact, "u", "g", "R1", fileName, mediaId), Success);
    EXPECT_EQ(fileName, "HOLVEN_R1.wav");
    EXPECT_EQ(mediaId, "5002");
    // A file name is present, yet the word ERROR after it makes the commit fail.
    reply("CommitUploadZeph", "<Filename>a.wav</Filename>ERROR");
    EXPECT_EQ(CommitUploadZeph(kToken, kContact, "u", "g", "R1", fileName), ErrorReply);
    EXPECT_TRUE(m_log.contains("WebServicesUpload: Failed to CommitUploadZeph!"));
    reply("CommitUploadZephForce", "<Filename>a.wav</Filename>");
    // The forced commit succeeds on a reply that names the file, but sets the output to an empty
    // string, replacing the HOLVEN name held until now. A caller cannot learn the new name from
    // it.
    EXPECT_EQ(CommitUploadZephForce(kToken, kContact, "u", "g", "R1", fileName), Success);
    EXPECT_EQ(fileName, "");
}

// Every shape in which the service refuses an upload call fails that call,
// outputs untouched, with the operation's error line; the service's own
// success replies still succeed.
TEST_F(OperationReply, UploadRefusalsInEveryShapeFail)
{
    // Pairs an upload call with the log text its refusal must produce. That text is kept
    // separately because it cannot be derived from the service name for every operation.
    struct Operation {
        const char* name;
        const char* errorLine;
        std::function<WebServiceResult()> call;
    };
    // The commit entries capture these by reference and share them, so they must be declared
    // before the table and set again before a check that looks at them.
    std::string mediaId = "kept", fileName = "kept";
    int releaseId = -5;
    const Operation operations[] = {
        {"SaveReleaseMetaData", "HTTPGET on SaveReleaseMetaData returned an Error!",
         [] { return SaveReleaseMetaData(kToken, kContact, "u", "<R/>"); }},
        {"SaveAssetMetaData", "HTTPGET on UploadFileMetaData returned an Error Code",
         [] { return SaveAssetMetaData(kToken, kContact, "u", "a", "<M/>", "h", 1); }},
        {"UploadAssetData", "HTTPGET on UploadAssetData returned an Error!",
         [] { return UploadAssetData(kToken, kContact, "u", "never-announced", "AA==", "h", 1); }},
        {"CommitUploadNew", "WebServicesUpload: Failed to CommitUploadNew!",
         [&] { return CommitUploadNew(kToken, kContact, "u", "g", mediaId); }},
        {"CommitRelease", "WebServicesUpload: Failed to CommitRelease!",
         [&] { return CommitRelease(kToken, kContact, "u", "7,", releaseId); }},
        {"AbortUploadNew", "HTTPGET on AbortUpload returned an Error!",
         [] { return AbortUploadNew(kToken, kContact, "u", "g"); }},
        {"CommitUploadZeph", "WebServicesUpload: Failed to CommitUploadZeph!",
         [&] { return CommitUploadZeph(kToken, kContact, "u", "g", "R", fileName); }},
        {"CommitUploadHolven", "WebServicesUpload: Failed to CommitUploadHolven!",
         [&] { return CommitUploadHolven(kToken, kContact, "u", "g", "R", fileName, mediaId); }},
    };
    // Success markers of every operation, beside the refusal.
    const std::string markers = "<Success>true</Success><MediaID>77</MediaID><ReleaseID>9</ReleaseID>"
                                "<Filename>f.wav</Filename>";
    // The refusals vary the case of the element name, use free text that itself contains the word
    // Success, give the error as an attribute, or hold nothing but a line break. The last two
    // stand beside valid success markers, so an operation that looked for its marker first would
    // accept them.
    const std::string refusals[] = {
        "<Error><ErrorCode>FILE_HASH_MISMATCH</ErrorCode></Error>",
        "<error><errorcode>FILE_HASH_MISMATCH</errorcode></error>",
        "<Error>Success was not possible</Error>",
        "<Result>" + markers + "<Error code=\"DB_DOWN\"/></Result>",
        "<Result>" + markers + "<ERROR>\n</ERROR></Result>",
    };
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        for (const std::string& refusal : refusals) {
            SCOPED_TRACE(refusal);
            // The same error line is expected for each refusal, so it has to be logged anew every
            // time.
            m_log.clear();
            m_service.setReply(operation.name, refusal, 200, true, 1);
            // Compared with Success alone, because the operations do not share one result code for
            // a refusal, as UploadOperations shows.
            EXPECT_NE(operation.call(), Success);
            EXPECT_TRUE(m_log.contains(operation.errorLine));
        }
        // The fault serves one call. The second call below then gets an ordinary reply, which
        // shows that the strict error checks do not turn real successes away.
        scriptFault(operation.name, "500");
        EXPECT_EQ(operation.call(), Failure);
        EXPECT_EQ(operation.call(), Success) << "the local service's own success reply";
    }
    // The commits also refuse a reply that does not name what they made.
    for (const char* empty : {"", "<Done/>", "<MediaID></MediaID><ReleaseID>x</ReleaseID>"}) {
        // Each text goes to both commits and lacks a usable value for either. In the last one
        // MediaID is empty and ReleaseID is x, which has no leading digits to read, unlike the 42x
        // accepted in UploadOperations.
        SCOPED_TRACE(empty);
        m_service.setReply("CommitUploadNew", empty, 200, true, 1);
        m_service.setReply("CommitRelease", empty, 200, true, 1);
        // Set again because the successful calls in the loop above wrote real ids into both
        // variables.
        mediaId = "kept";
        releaseId = -5;
        EXPECT_EQ(CommitUploadNew(kToken, kContact, "u", "g", mediaId), ErrorReply);
        EXPECT_EQ(CommitRelease(kToken, kContact, "u", "7,", releaseId), ErrorReply);
        EXPECT_EQ(mediaId, "kept");
        EXPECT_EQ(releaseId, -5);
    }
}

// The values a commit names are taken without the white space around them;
// CommitUploadNew's media id is one id like the HOLVEN commit's.
TEST_F(OperationReply, CommitValuesAreTrimmedAndAMediaIdIsOneId)
{
    std::string fileName, mediaId;
    // The values carry a space, a tab and a line break around them on purpose: tab, 7001, space
    // must come out as 7001.
    m_service.setReply("CommitUploadHolven", "<Filename> N-1.wav\n</Filename><MediaID>\t7001 </MediaID>", 200, true, 1);
    EXPECT_EQ(CommitUploadHolven(kToken, kContact, "u", "g", "R", fileName, mediaId), Success);
    EXPECT_EQ(fileName, "N-1.wav");
    EXPECT_EQ(mediaId, "7001");
    m_service.setReply("CommitUploadZeph", "<Filename> Z-1.wav </Filename>", 200, true, 1);
    EXPECT_EQ(CommitUploadZeph(kToken, kContact, "u", "g", "R", fileName), Success);
    EXPECT_EQ(fileName, "Z-1.wav");
    m_service.setReply("CommitUploadNew", "<MediaID> 77 </MediaID>", 200, true, 1);
    EXPECT_EQ(CommitUploadNew(kToken, kContact, "u", "g", mediaId), Success);
    EXPECT_EQ(mediaId, "77");
    // Trimming does not turn a blank into a value, and it does not reach inside the id. In the
    // comma-separated list that CommitRelease takes, 7,8 would count as two ids.
    for (const char* refused : {"<MediaID> </MediaID>", "<MediaID>7,8</MediaID>", "<MediaID>7 8</MediaID>"}) {
        SCOPED_TRACE(refused);
        mediaId = "kept";
        m_service.setReply("CommitUploadNew", refused, 200, true, 1);
        EXPECT_EQ(CommitUploadNew(kToken, kContact, "u", "g", mediaId), ErrorReply);
        EXPECT_EQ(mediaId, "kept");
    }
}

// The plain award commits succeed only on their success form, which names the
// file's new name (HOLVEN also its media id). Anything else fails the commit
// with its error line, outputs untouched.
TEST_F(OperationReply, AwardCommitsRefuseAReplyWithoutTheirSuccessForm)
{
    struct Case {
        const char* operation;
        const char* reply;
        const char* errorLine;
    };
    const char* zeph = "WebServicesUpload: Failed to CommitUploadZeph!";
    const char* holven = "WebServicesUpload: Failed to CommitUploadHolven!";
    // A reply with just a file name is enough for CommitUploadZeph but fails CommitUploadHolven,
    // which needs the name and the media id together. Neither output may be written when one of
    // them is unusable.
    const Case cases[] = {
        {"CommitUploadZeph", "", zeph},
        {"CommitUploadZeph", "<Result>Refused</Result>", zeph},
        {"CommitUploadZeph", "<Status>REJECTED: duplicate entry</Status>", zeph},
        {"CommitUploadZeph", "<Filename></Filename>", zeph},
        {"CommitUploadHolven", "", holven},
        {"CommitUploadHolven", "<Result>Refused</Result>", holven},
        {"CommitUploadHolven", "<Filename>a.wav</Filename>", holven},
        {"CommitUploadHolven", "<Filename>a.wav</Filename><MediaID></MediaID>", holven},
        {"CommitUploadHolven", "<MediaID>7</MediaID>", holven},
        // A blank value names nothing, and a media id is one id.
        {"CommitUploadZeph", "<Filename> </Filename>", zeph},
        {"CommitUploadZeph", "<Filename>\t\r\n</Filename>", zeph},
        {"CommitUploadHolven", "<Filename> </Filename><MediaID>7</MediaID>", holven},
        {"CommitUploadHolven", "<Filename>a.wav</Filename><MediaID> </MediaID>", holven},
        {"CommitUploadHolven", "<Filename>a.wav</Filename><MediaID>7,8</MediaID>", holven},
        {"CommitUploadHolven", "<Filename>a.wav</Filename><MediaID>7 8</MediaID>", holven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.reply);
        m_log.clear();
        m_service.setReply(c.operation, c.reply, 200, true, 1);
        std::string fileName = "kept", mediaId = "kept";
        // CommitUploadZeph has no media id output, so the mediaId check below carries weight for
        // the HOLVEN rows alone.
        const WebServiceResult result =
            std::string(c.operation) == "CommitUploadZeph"
                ? CommitUploadZeph(kToken, kContact, "u", "g", "R", fileName)
                : CommitUploadHolven(kToken, kContact, "u", "g", "R", fileName, mediaId);
        EXPECT_EQ(result, ErrorReply);
        EXPECT_EQ(fileName, "kept");
        EXPECT_EQ(mediaId, "kept");
        EXPECT_TRUE(m_log.contains(c.errorLine));
    }
}

// Goes from the latest point of failure to the earliest: an answer with a bad status, a connection
// nobody accepts, then a connection that cannot be opened. The order matters, because pointAt
// turns the calls after it away from the scripted service.
TEST_F(OperationReply, StatusAndTransportFailures)
{
    // 404 and 500: the operation's failure, with the status line of the transport.
    scriptFault("DownloadAsset_Failed", "404");
    EXPECT_EQ(DownloadAsset_Failed(kToken, kContact, 1, 2), Failure);
    EXPECT_TRUE(m_log.contains("ERROR Error. Status code 404 returned.\n @./HttpComm.cpp; line:"));
    EXPECT_TRUE(m_log.contains("ERROR WEBSERVICES: HTTPGET Failed on DownloadAsset_Failed @./WebServicesDownload.cpp"));
    scriptFault("CommitUploadNew", "500");
    std::string mediaId = "kept";
    EXPECT_EQ(CommitUploadNew(kToken, kContact, "u", "g", mediaId), Failure);
    EXPECT_EQ(mediaId, "kept");
    EXPECT_TRUE(m_log.contains("Error. Status code 500 returned."));
    EXPECT_TRUE(m_log.contains("WebServicesUpload: HTTPGET Failed on CommitUploadNew"));

    // A request failure makes some operations answer 0, not 3.
    scriptFault("CheckForUpdates", "500");
    // Zero also means no update, so the number alone does not tell a caller that the request
    // failed.
    EXPECT_EQ(CheckForUpdates(kToken, "5.0.7.03"), 0);

    // Nobody listening: the send fails before any answer.
    pointAt("127.0.0.1", 1);
    // Needed because AutoDownload logs under the name DownloadAsset, and the earlier line for
    // DownloadAsset_Failed begins with the same text and would satisfy the check.
    m_log.clear();
    EXPECT_EQ(AutoDownload(kToken, kContact), Failure);
    EXPECT_TRUE(m_log.contains("ERROR Error 7 in WinHttpQueryDataAvailable."));
    EXPECT_TRUE(m_log.contains("WEBSERVICES: HTTPGET Failed on DownloadAsset"));
    EXPECT_EQ(SaveReleaseMetaData(kToken, kContact, "u", "<R/>"), Failure);
    // SaveReleaseMetaData words the same failure differently from AutoDownload, so both texts are
    // checked.
    EXPECT_TRUE(m_log.contains("ERROR Error 7 has occurred in WinHttpQueryDataAvailable()."));
    EXPECT_EQ(AgentUpdateAvailable(kToken, kContact, "5.0.7.03"), 0);

    // No server to connect to at all: the open fails.
    pointAt("", 80);
    EXPECT_EQ(UploadLogFile(kToken, kContact, "l.log", "x"), Failure);
    EXPECT_TRUE(m_log.contains("Failure in WinHttpConnect() for the server: ."));
    EXPECT_TRUE(m_log.contains("ERROR WEBSERVICES: Failed to initialize for HTTP Communication."));
    // A failed open gives 3, unlike the status 500 above, which gave 0. The log line has no
    // WEBSERVICES prefix, so the line from UploadLogFile cannot satisfy the next check.
    EXPECT_EQ(CheckForUpdates(kToken, "5.0.7.03"), 3);
    EXPECT_TRUE(m_log.contains("ERROR Failed to initialize for HTTP Communication."));
}

// Checks the address built for each page number, then launches a shell script as the browser. The
// token belongs in the address, but must appear neither on the browser's command line nor in full
// in the log.
TEST_F(OperationReply, WebPagesOpenInTheBrowserWithTheTokenMaskedInTheLog)
{
    AgentSettings settings;
    settings.protocol = "https";
    settings.host = "plenk.example";
    settings.port = "443";
    settings.agent_token = kToken;
    const std::string base = "https://plenk.example:443";
    // Numbers 0 to 4 pick a page, while 5 and -1 give the bare base address. Pages 1 and 4 carry
    // no token.
    EXPECT_EQ(PlenkWebPageAddress(0, settings, -1, "", -1),
              base + "/PLENK.WebApp.Public/Manager/Agent/LaunchPage/AgentLaunchPage.aspx?agentTokenID=" + kToken);
    EXPECT_EQ(PlenkWebPageAddress(1, settings, -1, "", -1), base + "/PLENK.WebApp.Public/Frames.aspx");
    // The third argument becomes mediaID and the last contactListID, in the reverse order within
    // the query: 12 and 34 give contactListID=34, then mediaID=12. The token's key is spelled
    // agentTokenId here but agentTokenID for pages 0 and 3.
    EXPECT_EQ(PlenkWebPageAddress(2, settings, 12, "", 34),
              base + "/PLENK.WebApp.Public/Manager/Releases/CreateRelease2.aspx?agentTokenId=" + kToken +
                  "&contactListID=34&mediaID=12");
    EXPECT_EQ(PlenkWebPageAddress(3, settings, -1, "/Help/x.aspx", -1), base + "/Help/x.aspx?agentTokenID=" + kToken);
    EXPECT_EQ(PlenkWebPageAddress(4, settings, -1, "", -1),
              base + "/PLENK.WebApp.Public/StaticContent/AppMoreInfo.aspx");
    EXPECT_EQ(PlenkWebPageAddress(5, settings, -1, "", -1), base);
    EXPECT_EQ(PlenkWebPageAddress(-1, settings, -1, "", -1), base);

    // The browser is the registry's program. It is handed a private page
    // that forwards to the address: the token never stands on its command line.
    TempDir dir, runtime;
    // Must be set before the browser is opened, because the forward page is expected in this
    // directory, under PLENKAPP.
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::string script = dir / "browser.sh";
    // Records the number of arguments and the first of them. The text is written under a temporary
    // name and then renamed, so the waiting loop below cannot read a half-written file.
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + (dir / "args") + ".tmp\" && mv \"" +
                          (dir / "args") + ".tmp\" \"" + (dir / "args") + "\"\n");
    RunCommand("chmod +x '" + script + "'");
    std::string registry = dir / "registry.ini";
    // The @ entry is the key's default value and holds the command. It has no placeholder for an
    // address, yet the script gets one argument, so the page's path is added to the command.
    WriteFile(registry, "[http\\shell\\open\\command]\n@=\"" + script + "\"\n");
    setenv("PLENK_MACHINE_REGISTRY", registry.c_str(), 1);
    EXPECT_EQ(OpenPlenkWebBrowser(2, settings, 12, "", 34), 1);
    // The script runs as a separate process, so the test polls for its file: up to 200 tries, 10
    // ms apart, about two seconds.
    for (int i = 0; i < 200 && ReadFile(dir / "args").empty(); ++i) usleep(10000);
    const std::string args = ReadFile(dir / "args");
    EXPECT_EQ(args.find(kToken), std::string::npos) << args;
    ASSERT_EQ(args.rfind("1\n" + runtime.path() + "/PLENKAPP/page-", 0), 0u) << args;
    // Cuts off the two characters of the count line and the final line break. With 50 characters
    // in args, substr(2, 47) yields the 47 of the path.
    const std::string page = args.substr(2, args.size() - 3);
    struct stat st {};
    ASSERT_EQ(stat(page.c_str(), &st), 0) << page;
    // Owner access alone, since the page forwards to an address that contains the token.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(page), ForwardPageText(PlenkWebPageAddress(2, settings, 12, "", 34)));
    RemoveForwardPages();
    EXPECT_NE(stat(page.c_str(), &st), 0) << "the page is gone at exit";

    // Names a program that does not exist, so the launch fails and returns 0 instead of 1. The
    // failure line shows the address with the token cut to four characters and dots.
    WriteFile(registry, "[http\\shell\\open\\command]\n@=\"" + (dir / "missing") + "\"\n");
    EXPECT_EQ(OpenPlenkWebBrowser(0, settings, -1, "", -1), 0);
    EXPECT_TRUE(
        m_log.contains("DEBUG WEBSERVICES: OpenPlenkWebBrowser: Trying to open Browser "
                       "https://plenk.example:443/PLENK.WebApp.Public/Manager/Agent/LaunchPage/"
                       "AgentLaunchPage.aspx?agentTokenID=AB12... failed."));
    RemoveForwardPages();
    // Environment variables belong to the whole process and would otherwise reach tests that run
    // later.
    unsetenv("PLENK_MACHINE_REGISTRY");
    unsetenv("XDG_RUNTIME_DIR");
}
