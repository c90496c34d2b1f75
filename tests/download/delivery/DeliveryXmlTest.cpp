/*
 * Checks how a delivery's XML reply becomes a file on disk, and how that file is updated once its
 * media has moved. The fixture tests wrap a document as the service would, hand it to
 * WriteDeliveryXml with the format chosen by a numeric code, and read the result back with
 * xmllint, which must be installed. The fetch tests go through a local HTTP service instead, so
 * ConnectToLocalService has to run before a download. A write answers 1 or 0, a download answers
 * the path it wrote or an empty string, and the tests compare that with what is on disk.
 */
#include "core/settings/ConnectionSettings.h"
#include "core/util/Utility.h"
#include "download/delivery/DeliveryXml.h"
#include "tests/support/DownloadHome.h"
#include "tests/support/LocalService.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

using namespace plenk;
using plenk::test::ReadFile;
using plenk::test::RunCommand;
using plenk::test::TempDir;
using plenk::test::WriteFile;

namespace {

// Text content escaped as the service escapes it: "&", "<" and ">" only.
std::string EscapeText(const std::string& text)
{
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// A reply as the service sends it: the document escaped inside the string element.
std::string Envelope(const std::string& inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://services.plenk.test/\">" +
           EscapeText(inner) + "</string>";
}

// Both arguments are put between single quotes for the shell, so neither may contain one; that is
// why the expressions below quote their strings with double quotes. Error output is dropped, so a
// missing file, a broken document and an empty match all give "". Tests that need to tell these
// apart call WellFormed first.
std::string XPath(const std::string& file, const std::string& expression)
{
    std::string out = RunCommand("xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null");
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool WellFormed(const std::string& file)
{
    // Starts as a failure, so a command that never reports a status does not count as well-formed.
    int status = -1;
    RunCommand("xmllint --noout '" + file + "' 2>&1", &status);
    return status == 0;
}

// FileLocation already holds an old path here, so a writer that added an element instead of
// replacing the text would leave two of them.
const std::string kAudioDoc =
    "<Asset><Audio><Title>T</Title><Length>3:00</Length><PrimaryGfx>p.jpg</PrimaryGfx>"
    "<FileLocation>C:\\old</FileLocation></Audio></Asset>";

class DeliveryXml : public ::testing::Test {
protected:
    DeliveryXmlTarget Target(const std::string& name = "Song.xml")
    {
        // The media name carries an ampersand, which XML text must escape, and apostrophes, which
        // it need not. The XML file's own name stays free of apostrophes because XPath and
        // WellFormed put it into a shell command.
        return {dir / name, dir.path() + "/R&B 'Mix'.wav", "R&B 'Mix'.wav", 0, {}};
    }
    // GoogleTest builds a new fixture object for each test, so files of the same name in different
    // tests never meet.
    TempDir dir;
};

}  // namespace

TEST_F(DeliveryXml, GenericDocumentGetsOneEscapedFileLocation)
{
    auto target = Target();
    ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(0), Envelope(kAudioDoc), target), 1);
    ASSERT_TRUE(WellFormed(target.xmlPath));
    EXPECT_EQ(XPath(target.xmlPath, "count(//*[local-name()=\"FileLocation\"])"), "1");
    EXPECT_EQ(XPath(target.xmlPath, "string(//*[local-name()=\"FileLocation\"])"), target.mediaPath);
    // XPath returns decoded text, so only the raw bytes can show that the ampersand was written as
    // an entity and the apostrophes were left as they are.
    EXPECT_NE(ReadFile(target.xmlPath).find("R&amp;B 'Mix'.wav"), std::string::npos);
    EXPECT_EQ(XPath(target.xmlPath, "string(//*[local-name()=\"Length\"])"), "3:00");

    // With no FileLocation in the reply the write still succeeds, and the count of 0 shows that
    // the element is not added.
    std::string order = "<Order><Audio><PrimaryGfx/></Audio></Order>";
    ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(0), Envelope(order), Target("order.xml")), 1);
    EXPECT_EQ(XPath(dir / "order.xml", "count(//*[local-name()=\"FileLocation\"])"), "0");

    // Unknown codes are the generic document.
    EXPECT_STREQ(DeliveryXmlFormatFor(11).operation, "GetAssetXml");
    EXPECT_STREQ(DeliveryXmlFormatFor(-1).operation, "GetAssetXml");
    EXPECT_STREQ(DeliveryXmlFormatFor(6).serviceOperation, "GetComcastAssetXml");
}

TEST_F(DeliveryXml, ErrorRepliesWriteNothing)
{
    for (int code = 0; code <= 10; ++code) {
        auto target = Target("e" + std::to_string(code) + ".xml");
        // The Error element sits two levels below the root, so looking at the root alone would
        // miss it. The refusal holds for the raw format 3 too.
        EXPECT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(code), Envelope("<A><B><Error>TOKEN_EXPIRED</Error></B></A>"),
                                   target),
                  0);
        EXPECT_FALSE(std::filesystem::exists(target.xmlPath)) << code;
        // Once unescaped this reply is "<A><B>", with neither tag closed. Format 3 passes the text
        // on and answers 1, while the others answer 0. It reuses the same target, so the check
        // that no file exists has to come before this call.
        EXPECT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(code), "<string>&lt;A&gt;&lt;B&gt;</string>", target),
                  code == 3 ? 1 : 0)
            << "not well-formed: only the raw format writes it";
    }
}

TEST_F(DeliveryXml, FileNameElements)
{
    struct Case {
        int code;
        const char* element;
    } cases[] = {{1, "FILE_NAME"},     {2, "FILE_NAME"}, {4, "aaFilename"},
                 {5, "MediaFileName"}, {8, "PathName"},  {10, "FILE_NAME"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string e = c.element;
        // The element appears twice, and the first one holds a child. Replacing the first one's
        // whole content gives the media name at [1], leaves "second" at [2] and brings the count
        // of x down to 0.
        std::string doc = "<Doc><" + e + "><x>child</x></" + e + "><" + e + ">second</" + e + "></Doc>";
        auto target = Target("f.xml");
        ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(c.code), Envelope(doc), target), 1);
        ASSERT_TRUE(WellFormed(target.xmlPath));
        EXPECT_EQ(XPath(target.xmlPath, "string((//*[local-name()=\"" + e + "\"])[1])"), "R&B 'Mix'.wav");
        EXPECT_EQ(XPath(target.xmlPath, "string((//*[local-name()=\"" + e + "\"])[2])"), "second");
        EXPECT_EQ(XPath(target.xmlPath, "count(//*[local-name()=\"x\"])"), "0");
    }

    // A missing element: logged and written unchanged, except for the one format that gives up.
    std::string doc = "<Doc><Other>o</Other></Doc>";
    ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(1), Envelope(doc), Target("flip.xml")), 1);
    EXPECT_EQ(XPath(dir / "flip.xml", "string(//*[local-name()=\"Other\"])"), "o");
    // Format 2 answers 0 and leaves no file behind, where format 1 wrote the same document as it
    // came.
    EXPECT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(2), Envelope(doc), Target("harris.xml")), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "harris.xml"));
    // These formats have no element to fill in, so even a MediaFileName that format 5 would
    // overwrite keeps the service's value.
    for (int code : {6, 7, 9}) {
        ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(code),
                                   Envelope("<Doc><MediaFileName>keep</MediaFileName></Doc>"), Target("u.xml")),
                  1);
        EXPECT_EQ(XPath(dir / "u.xml", "string(//*[local-name()=\"MediaFileName\"])"), "keep") << code;
    }
}

TEST_F(DeliveryXml, RawFormatIsANewFileWithoutTheEnvelope)
{
    // The inner document brings its own XML declaration and line break. Comparing the whole file
    // with this string shows that both survive, that the envelope is gone and that nothing of the
    // older file remains.
    std::string inner = "<?xml version=\"1.0\"?>\n<Harris><Id>1</Id></Harris>";
    std::string reply = "<string xmlns=\"http://services.plenk.test/\">" + EscapeText(inner) + "</string>";
    auto target = Target("h.xml");
    WriteFile(target.xmlPath, "an older delivery's file");
    ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(3), reply, target), 1);
    EXPECT_EQ(ReadFile(target.xmlPath), inner);

    // The folder is not created on the way; the write fails and answers 0.
    target.xmlPath = dir / "missing-folder/h.xml";
    EXPECT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(3), reply, target), 0) << "a failed write is a failure";
}

TEST_F(DeliveryXml, FileLocationFollowsAMove)
{
    AgentSettings settings;
    settings.download_xml_to_asset = 1;
    settings.download_xml_format = 0;
    std::string media = dir / "track.wav";
    // With download_xml_to_asset set, the XML lies beside its media. Format 0 replaces the
    // extension, giving track.xml, while format 8 appends to the full name, giving track.wav.xml.
    EXPECT_EQ(DeliveryXmlPathFor(settings, media), dir / "track.xml");
    settings.download_xml_format = 8;
    EXPECT_EQ(DeliveryXmlPathFor(settings, media), dir / "track.wav.xml");
    settings.download_xml_to_asset = 0;
    settings.download_xml_path = dir / "xml";
    // Only the media's file name is carried over to the XML folder; its own folder, /elsewhere,
    // plays no part.
    EXPECT_EQ(DeliveryXmlPathFor(settings, "/elsewhere/track.wav"), dir / "xml/track.wav.xml");

    settings.download_xml_to_asset = 1;
    settings.download_xml_format = 0;
    DeliveryXmlTarget target{dir / "track.xml", media, "track.wav", 0, {}};
    ASSERT_EQ(WriteDeliveryXml(DeliveryXmlFormatFor(0), Envelope(kAudioDoc), target), 1);
    // The new path holds an ampersand as well, so the update has to escape it or the file would no
    // longer parse.
    EXPECT_TRUE(UpdateFileLocationXml(target.xmlPath, "/out/new & improved.wav"));
    ASSERT_TRUE(WellFormed(target.xmlPath));
    EXPECT_EQ(XPath(target.xmlPath, "string(//*[local-name()=\"FileLocation\"])"), "/out/new & improved.wav");

    // Format 6: the first Filename of the rendition list follows the SD/HD placement.
    settings.download_xml_format = 6;
    std::string mtv = dir / "mtv.xml";
    WriteFile(mtv,
              "<Root><IngestRenditionItems><IngestRenditionItem><Filename>a</Filename></IngestRenditionItem>"
              "<IngestRenditionItem><Filename>b</Filename></IngestRenditionItem></IngestRenditionItems></Root>");
    // The path comes without its extension, which is passed separately: "/video/HD/clip" and
    // ".mov" are joined into the new Filename.
    EXPECT_TRUE(UpdateIngestRenditionFilename(settings, mtv, "/video/HD/clip", 1, ".mov"));
    EXPECT_EQ(XPath(mtv, "string((//Filename)[1])"), "/video/HD/clip.mov");
    EXPECT_EQ(XPath(mtv, "string((//Filename)[2])"), "b");

    // Without the element the file is saved unchanged; other formats leave it alone.
    std::string plain = dir / "plain.xml";
    WriteFile(plain, "<Root><Other>x</Other></Root>");
    settings.download_xml_format = 0;
    // True means that nothing failed, not that something changed: both calls on this file return
    // it, and the bytes stay the same.
    EXPECT_TRUE(UpdateIngestRenditionFilename(settings, plain, "/v/clip", 0, ".mov"));
    EXPECT_EQ(ReadFile(plain), "<Root><Other>x</Other></Root>");
    settings.download_xml_format = 3;
    EXPECT_TRUE(UpdateIngestRenditionFilename(settings, plain, "/v/clip", 0, ".mov"));
    EXPECT_EQ(ReadFile(plain), "<Root><Other>x</Other></Root>");
}

TEST(DeliveryXmlFetch, EveryFormatFromTheLocalService)
{
    plenk::test::LocalService service;
    TempDir dir;
    plenk::test::ConnectToLocalService(service);

    AgentSettings settings;
    settings.agent_token = "AGENT-TOKEN-0001";
    settings.contact_info_xml = "<ContactSchema><ContactListID>5</ContactListID></ContactSchema>";
    settings.download_xml_to_asset = 1;
    // The space and the ampersand go unchanged into the XML's file name, but have to be escaped in
    // query values and document text.
    std::string media = dir / "Song & Co.wav";
    WriteFile(media, "audio");

    // A null expected value means the full media path, which is known only once the temporary
    // folder exists. Formats 5 and 6 call the same operation and differ in the result: 5 writes
    // the local name, 6 keeps the server's.
    struct Case {
        int format;
        const char* file;
        const char* operation;
        const char* check;  // XPath that must hold the media name or path
        const char* expected;
    } cases[] = {
        {0, "Song & Co.xml", "GetAssetXml", "string(//*[local-name()=\"FileLocation\"])", nullptr},
        {1, "Song & Co.wav.xml", "GetFlipFactoryAssetXml", "string(//*[local-name()=\"FILE_NAME\"])", "Song & Co.wav"},
        {2, "Song & Co.wav.xml", "GetHarrisAutomationAssetXml", "string(//*[local-name()=\"FILE_NAME\"])",
         "Song & Co.wav"},
        {3, "Song & Co.wav.xml", "GetHarrisAutomationOriginalAssetXml", "string(/HarrisOriginal/Id)", "42"},
        {4, "Song & Co.wav.xml", "GetAvidAutomationAssetXml", "string(//*[local-name()=\"aaFilename\"])",
         "Song & Co.wav"},
        {5, "Song & Co.wav.xml", "GetComcastAssetXml", "string(//*[local-name()=\"MediaFileName\"])", "Song & Co.wav"},
        {6, "Song & Co.wav.xml", "GetComcastAssetXml", "string(//*[local-name()=\"MediaFileName\"])",
         "server-name.wav"},
        {7, "Song & Co.wav.xml", "GetBXFNBCAssetXml", "string(//*[local-name()=\"Id\"])", "42"},
        {8, "Song & Co.wav.xml", "GetBXFAssetXml", "string(//*[local-name()=\"PathName\"])", "Song & Co.wav"},
        {9, "Song & Co.wav.xml", "GetTurnerAssetXml", "string(//*[local-name()=\"Id\"])", "42"},
        {10, "Song & Co.wav.xml", "GetScrippsAssetXml", "string(//*[local-name()=\"FILE_NAME\"])", "Song & Co.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Forgets the requests of the previous format, so that the count of one below belongs to
        // this fetch alone.
        service.reset();
        // Formats 1 to 10 share one file name. A file left from the previous pass would send the
        // next one to a numbered name and the returned path would not match.
        std::filesystem::remove(dir / c.file);
        settings.download_xml_format = c.format;
        std::string xml = dir / c.file;
        ASSERT_EQ(DownloadDeliveryXml(settings, false, 7, 42, media, 1, 0, 3), xml);
        ASSERT_TRUE(WellFormed(xml));
        EXPECT_EQ(XPath(xml, c.check), c.expected ? c.expected : media);

        auto requests = service.requestsOf(c.operation);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["method"], "GET");
        // The agent token travels as the User-Agent header, not as a query value.
        EXPECT_EQ(requests[0]["headers"]["User-Agent"], "AGENT-TOKEN-0001");
        EXPECT_EQ(requests[0]["query"]["contactInfoXML"][0], settings.contact_info_xml);
        EXPECT_EQ(requests[0]["query"]["mediaID"][0], "42");
        // Format 0 is the only one whose request carries no downloadFormatID.
        EXPECT_EQ(requests[0]["query"].contains("downloadFormatID"), c.format != 0);
    }

    // A second fetch does not replace the first file, and says where it wrote.
    settings.download_xml_format = 0;
    // Song & Co.xml from the format 0 pass is still there, since later passes removed only their
    // own file. The number goes before the extension.
    ASSERT_EQ(DownloadDeliveryXml(settings, false, 7, 42, media, 1, 0, 3), dir / "Song & Co(1).xml");
    EXPECT_TRUE(std::filesystem::exists(dir / "Song & Co(1).xml"));

    // An error reply and a dead service are failures; an expired session is told apart.
    service.setReply("GetAssetXml", "<Error><ErrorCode>TOKEN_EXPIRED</ErrorCode></Error>", 200, true, 2);
    bool expired = false;
    EXPECT_EQ(DownloadDeliveryXml(settings, false, 7, 42, media, 1, 0, 3, &expired), "");
    EXPECT_TRUE(expired);
    const DeliveryXmlQuery query{"", 1, 0, 1, 1, 0};
    const DeliveryXmlTarget target{dir / "x.xml", media, "", 0, {}};
    // DownloadDeliveryXml answers "" for every failure, so the finer result is checked on
    // GetDeliveryXml, which tells an expired token, another error reply and a failed connection
    // apart.
    EXPECT_EQ(GetDeliveryXml(DeliveryXmlFormatFor(0), settings.agent_token, query, target), TokenExpired);
    service.setReply("GetAssetXml", "<Error><ErrorCode>NO_ASSET</ErrorCode></Error>");
    // The flag is still true from the call before, so the check below also shows that each call
    // sets it anew.
    EXPECT_EQ(DownloadDeliveryXml(settings, false, 7, 42, media, 1, 0, 3, &expired), "");
    EXPECT_FALSE(expired);
    EXPECT_EQ(GetDeliveryXml(DeliveryXmlFormatFor(0), settings.agent_token, query, target), ErrorReply);
    // Changes only the port, to one where no service is expected to listen. These settings are
    // shared, so the next test connects to its own service again.
    ConnectionSettings dead = GetConnectionSettings();
    dead.port = "1";
    SetConnectionSettings(dead);
    EXPECT_EQ(GetDeliveryXml(DeliveryXmlFormatFor(0), settings.agent_token, query, target), Failure);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.xml"));
}

// An XML the service answered that cannot be written is said as such (its
// folder missing, or the write's reason), never as a failed download; a
// refused XML still is one.
TEST(DeliveryXmlFetch, AnAnsweredXmlThatCannotBeWrittenIsSaidAsSuch)
{
    plenk::test::LocalService service;
    TempDir dir;
    plenk::test::ConnectToLocalService(service);
    AgentSettings settings;
    settings.agent_token = "AGENT-TOKEN-0001";
    const std::string media = dir / "Song.wav";
    WriteFile(media, "audio");
    // Fails the way a full disk does, without needing one: it sets the text and errno, returns
    // false and creates nothing. The text has to turn up in the log line.
    const DeliveryXmlWriter full = [](const std::string&, std::string* error) {
        *error = "No space left on device";
        errno = ENOSPC;
        return false;
    };
    // An empty writer means that none is supplied. The refused flag both selects the error reply
    // and says whether the failed-download line is expected.
    struct Case {
        const char* name;
        std::string xml;
        DeliveryXmlWriter write;
        bool refused;
        std::string said;
    } cases[] = {
        {"its folder removed",
         dir / "xml/Song.xml",
         {},
         false,
         "The delivery XML was answered, but its folder " + dir.path() + "/xml is missing"},
        {"its write failing", dir / "Song.xml", full, false,
         "The delivery XML was answered, but it cannot be written to " + dir.path() +
             "/Song.xml: No space left on device"},
        {"the XML refused", dir / "Song.xml", {}, true, "CDLGDOWNLOAD: Failed To Download The File XML!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        if (c.refused) service.setReply("GetAssetXml", "<Error><ErrorCode>NO_ASSET</ErrorCode></Error>");
        plenk::test::LogCapture log;
        // All three cases return the same empty string, so the log is what tells them apart.
        EXPECT_EQ(DownloadDeliveryXmlTo(settings, c.xml, 7, 42, media, 1, 0, 3, nullptr, c.write), "");
        EXPECT_TRUE(log.contains(c.said)) << log.all();
        // Checked in both directions: the line must appear for a refused XML and must be absent
        // when the service did answer.
        EXPECT_EQ(log.contains("Failed To Download The File XML!"), c.refused) << log.all();
        EXPECT_FALSE(std::filesystem::exists(c.xml));
    }
}
