// Every operation's request as the service records it: method, path, keys in
// order, and values that decode byte-equal to what was passed.
#include "core/webservices/WebServices.h"
#include "core/webservices/WebServicesDownload.h"
#include "core/webservices/WebServicesUpload.h"
#include "tests/support/ServiceFixture.h"

#include <functional>

using namespace plenk;
using namespace plenk::test;

namespace {

// Checks the requests that the operations send, using a table in which each entry holds a call
// together with the request it should produce. The one test walks the table: it resets the local
// service, makes the call, fetches what the service recorded and compares method, path, headers
// and fields. Fields are compared after decoding, so the check is on the values that arrive and
// not on one way of escaping them. Texts full of reserved characters are passed in so that a
// missing or doubled escape shows up as a changed value.
const std::string kContact = "<ContactSchema><Name>A & B + C = D/E</Name><Id>7</Id></ContactSchema>";
// Holds characters with a meaning in encoded forms: an unescaped + would arrive as a space, & and
// = would split the pair, and # would end the query. The literal %25 must travel as %2525; sent as
// it stands, it would decode to a lone percent sign.
const std::string kTricky = "x+y/z=w&q r<>\"'?#%25\xC3\xA9";  // ends in UTF-8 "é"
// Base64 text uses +, / and =, so chunk data that is not escaped would be damaged on the way.
const std::string kBase64 = "ab+/cd==";
// Ends in a slash because the test appends the operation's name to get the full path.
const std::string kAgentPath = "/PLENK.WebApp.Public/Services/AgentServices.asmx/";
const std::string kDownloadPath = "/PLENK.WebApp.Public/Services/AgentDownloadServices.asmx/";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One operation with its arguments bound in, and the request and result expected from it.
struct RequestCase {
    std::string operation;
    std::string method;
    std::string path;
    // Kept as a list of pairs, not a map, because the order of the keys is part of the check.
    Pairs fields;
    // A plain int, since the table mixes operations whose results are cast from WebServiceResult
    // with the update checks, which are used as numbers.
    int expectedResult;
    std::function<int()> call;
};

// Builds the table. The fields list what goes out, which is not always what was passed in:
// DownloadAsset_Completed sends a release id of -7 as -1, CommitRelease drops the final comma of
// "5001,5002,", and AgentUpdateAvailable leaves out the contact it is given.
std::vector<RequestCase> Cases()
{
    // Receives the text outputs, whose content is not checked here. Being static, it can be used
    // by the lambdas without a capture and still exists after Cases has returned; an ordinary
    // local captured by reference would be gone when they run.
    static std::string text;
    static int number = 0;
    return {
        {"GetAgentConfiguration",
         "GET",
         kAgentPath,
         {{"agentTokenID", kToken}},
         1,
         [] { return int(GetAgentConfiguration(kToken, text)); }},
        {"AuthenticateServiceManager",
         "POST",
         kAgentPath,
         {{"managerToken", kToken},
          {"managerVersion", "5.0.7.03"},
          {"managerType", "0"},
          {"username", "user&x=1"},
          {"password", kTricky}},
         1,
         [] { return int(AuthenticateServiceManager(kToken, "5.0.7.03", "0", "user&x=1", kTricky, text)); }},
        {"AgentUpdateAvailable",
         "GET",
         kAgentPath,
         {{"agentTokenID", kToken}, {"agentVersion", "5.0.7.03"}},
         0,
         [] { return AgentUpdateAvailable(kToken, kContact, "5.0.7.03"); }},
        {"CheckForUpdates",
         "GET",
         kAgentPath,
         {{"managerVersion", "5.0.7.03"}},
         0,
         [] { return CheckForUpdates(kToken, "5.0.7.03"); }},
        {"GetWatermarkMetadata",
         "GET",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"watermark", kTricky}},
         1,
         [] { return int(GetWatermarkMetadata(kToken, kContact, kTricky, text)); }},
        {"AutoDownload",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}},
         0,
         [] { return int(AutoDownload(kToken, kContact)); }},
        {"AutoDownloadQAPass",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}},
         0,
         [] { return int(AutoDownloadQAPass(kToken, kContact)); }},
        {"AutoDownloadHouseID",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}},
         0,
         [] { return int(AutoDownloadHouseID(kToken, kContact)); }},
        {"DownloadAsset",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}},
         0,
         [] { return int(DownloadAsset(kToken, kContact, text)); }},
        {"DownloadAsset_Completed",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}, {"mediaID", "11"}, {"mediaValueID", "22"}, {"releaseID", "-1"}},
         1,
         [] { return int(DownloadAsset_Completed(kToken, kContact, 11, 22, -7)); }},
        {"DownloadAsset_Cancelled",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}, {"mediaValueID", "-22"}, {"releaseID", "0"}},
         1,
         [] { return int(DownloadAsset_Cancelled(kToken, kContact, -22, 0)); }},
        {"DownloadAsset_Failed",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}, {"mediaValueID", "22"}, {"releaseID", "33"}},
         1,
         [] { return int(DownloadAsset_Failed(kToken, kContact, 22, 33)); }},
        {"CreateMediaValueWatermark",
         "GET",
         kDownloadPath,
         {{"contactInfoXML", kContact}, {"mediaValueID", "22"}},
         1,
         [] { return int(CreateMediaValueWatermark(kToken, text, 22, kContact)); }},
        {"SaveReleaseMetaData",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", kTricky}, {"releaseXml", kContact}},
         1,
         [] { return int(SaveReleaseMetaData(kToken, kContact, kTricky, kContact)); }},
        {"SaveAssetMetaData",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact},
          {"uploadToken", "ut"},
          {"assetToken", "at"},
          {"assetMetadataXml", kContact},
          {"assetHash", "0123abcd"},
          {"assetTotalChunks", "7"}},
         1,
         [] { return int(SaveAssetMetaData(kToken, kContact, "ut", "at", kContact, "0123abcd", 7)); }},
        {"UploadAssetData",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact},
          {"uploadToken", "ut"},
          {"assetToken", "at"},
          {"chunkRawData", kBase64},
          {"assetChunkHash", "h"},
          {"assetChunkIndex", "3"}},
         1,
         [] { return int(UploadAssetData(kToken, kContact, "ut", "at", kBase64, "h", 3)); }},
        {"CommitUploadNew",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"uploadGuid", "G-1"}},
         1,
         [] { return int(CommitUploadNew(kToken, kContact, "ut", "G-1", text)); }},
        {"CommitRelease",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"mediaIDs", "5001,5002"}},
         1,
         [] { return int(CommitRelease(kToken, kContact, "ut", "5001,5002,", number)); }},
        {"AbortUploadNew",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"uploadGuid", "G-1"}},
         1,
         [] { return int(AbortUploadNew(kToken, kContact, "ut", "G-1")); }},
        {"UploadLogFile",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"logFileName", "2024-01-02.log"}, {"logData", "one\r\ntwo & three + four\n"}},
         1,
         [] { return int(UploadLogFile(kToken, kContact, "2024-01-02.log", "one\r\ntwo & three + four\n")); }},
        {"CommitUploadZeph",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"uploadGuid", "G-1"}, {"referenceID", kTricky}},
         1,
         [] { return int(CommitUploadZeph(kToken, kContact, "ut", "G-1", kTricky, text)); }},
        {"CommitUploadZephForce",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"uploadGuid", "G-1"}, {"referenceID", "R 1"}},
         1,
         [] { return int(CommitUploadZephForce(kToken, kContact, "ut", "G-1", "R 1", text)); }},
        {"CommitUploadHolven",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"uploadGuid", "G-1"}, {"referenceID", "R+2"}},
         1,
         [] {
             // This call has two outputs, so the media id gets its own variable beside the shared
             // text, which takes the file name.
             std::string mediaId;
             return int(CommitUploadHolven(kToken, kContact, "ut", "G-1", "R+2", text, mediaId));
         }},
        {"CommitUploadHolvenForce",
         "POST",
         kAgentPath,
         {{"contactInfoXML", kContact}, {"uploadToken", "ut"}, {"uploadGuid", "G-1"}, {"referenceID", "R/3"}},
         1,
         [] { return int(CommitUploadHolvenForce(kToken, kContact, "ut", "G-1", "R/3", text)); }},
    };
}

class OperationRequest : public ServiceTest {};

}  // namespace

TEST_F(OperationRequest, EveryOperationSendsItsPathKeysOrderAndExactValues)
{
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.operation);
        // Drops what earlier cases left behind, so the count of one below speaks for this call
        // alone.
        m_service.reset();
        EXPECT_EQ(c.call(), c.expectedResult);
        auto recorded = m_service.requestsOf(c.operation);
        // Stops the test if nothing was recorded, since the next line reads the first entry. It
        // also fails when an operation sends its request twice.
        ASSERT_EQ(recorded.size(), 1u);
        const auto& request = recorded[0];
        EXPECT_EQ(request["method"], c.method);
        EXPECT_EQ(request["path"], c.path + c.operation);
        // The agent token travels as the User-Agent, also for operations such as CheckForUpdates
        // that have no token field. A missing header reads as empty text and fails the comparison.
        EXPECT_EQ(request["headers"].value("User-Agent", ""), kToken);
        // A GET carries its fields in the query and a POST in the body, with the same encoding in
        // both.
        std::string encoded =
            c.method == "GET" ? request["raw_query"].get<std::string>() : request["body"].get<std::string>();
        // Compares the whole list, so a missing, extra, repeated or reordered key fails as well as
        // a wrong value.
        EXPECT_EQ(DecodePairs(encoded), c.fields) << encoded;
        // The service's own form parser reads the same values.
        const auto& parsed = c.method == "GET" ? request["query"] : request["form"];
        // The parser keeps a list of values for each key, and the first one is compared.
        for (const auto& [key, value] : c.fields) EXPECT_EQ(parsed[key][0].get<std::string>(), value) << key;
        if (c.method == "POST") {
            EXPECT_EQ(request["headers"].value("Content-Type", ""), "application/x-www-form-urlencoded");
        }
        // No server credentials, whatever the operation.
        EXPECT_FALSE(request["headers"].contains("Authorization"));
    }
}
