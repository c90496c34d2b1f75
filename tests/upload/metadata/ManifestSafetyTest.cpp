// Values of any content never change a document's structure, unknown kinds
// give the log line and an empty manifest, and the release elements.
#include "tests/support/LogCapture.h"
#include "tests/upload/metadata/MetadataBuilders.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The leading "]]>" would end a CDATA section, and the rest would close the title and add a second
// isShared element if a builder wrote it out raw.
const std::string kTitleBreaker = "]]></title><isShared>true</isShared>";
// The five characters XML has predefined entities for: less-than, ampersand, both quotes and
// greater-than.
const std::string kMarkup = "<&\"'>";

// Every text of file 0 but its kind set to `value`, the titles to `title`.
std::unique_ptr<TransferFileArrays> HostileFile(int metaTypeId, const std::string& value, const std::string& title)
{
    // The fill comes first so that the arrays missing from kEveryTextArray, such as the disc and
    // track numbers, hold ordinary values. The loop then writes over the format and asset GUID
    // too, but skips the kind, because a hostile kind would give no manifest to look at.
    auto arrays = NewArrays();
    FillEveryValue(*arrays, 0, metaTypeId, "WAV");
    for (auto field : kEveryTextArray)
        if (field != &TransferFileArrays::FileMetaTypeIds) ((*arrays).*field)[0] = value;
    // This has to follow the loop, which has just put `value` into these three arrays as well.
    arrays->FileTitles[0] = arrays->FileOrderTitles[0] = arrays->FileDocumentTitles[0] = title;
    return arrays;
}

struct KindRow {
    int metaTypeId;
    Builder manifest;
};

// Twenty rows: the lower-camel and Aspera manifests take all eight kinds, the HOLVEN one only the
// four release kinds.
const KindRow kEveryManifest[] = {
    {kReleaseAudio, LowerManifest},    {kReleaseVideo, LowerManifest},     {kReleaseImage, LowerManifest},
    {kReleaseDocument, LowerManifest}, {kOrderAudio, LowerManifest},       {kOrderVideo, LowerManifest},
    {kOrderImage, LowerManifest},      {kOrderDocument, LowerManifest},    {kReleaseAudio, AsperaManifest},
    {kReleaseVideo, AsperaManifest},   {kReleaseImage, AsperaManifest},    {kReleaseDocument, AsperaManifest},
    {kOrderAudio, AsperaManifest},     {kOrderVideo, AsperaManifest},      {kOrderImage, AsperaManifest},
    {kOrderDocument, AsperaManifest},  {kReleaseAudio, HolvenManifest},    {kReleaseVideo, HolvenManifest},
    {kReleaseImage, HolvenManifest},   {kReleaseDocument, HolvenManifest},
};

}  // namespace

TEST(ManifestSafety, MarkupInValuesStaysText)
{
    // Values and titles carry the same two texts in opposite order, so each title starts with the
    // CDATA end and a mix-up of the two would show in the comparison.
    for (const auto& row : kEveryManifest) {
        SCOPED_TRACE(row.metaTypeId);
        auto arrays = HostileFile(row.metaTypeId, kMarkup + kTitleBreaker, kTitleBreaker + kMarkup);
        const std::string manifest = row.manifest(*arrays);
        // An assertion rather than an expectation, since XPath answers on a document that does not
        // parse would only add noise.
        ASSERT_TRUE(XmlLintAccepts(manifest)) << manifest;
        const bool lowerCamel = row.manifest == LowerManifest;
        // XPath names are case-sensitive, hence the two spellings. In the lower-camel rows an
        // isShared that escaped from a value would raise the count above one.
        EXPECT_EQ(XmlLintXPath(manifest, lowerCamel ? "count(//isShared)" : "count(//IsShared)"), "1") << manifest;
        // Lower-camel titles are character data; values go in unencoded.
        if (lowerCamel) {
            EXPECT_EQ(XmlLintXPath(manifest, "string(//title)"), kTitleBreaker + kMarkup);
        }
    }
}

TEST(ManifestSafety, ValuesAsStoredComeBackExactly)
{
    // The Aspera image element sends its texts as stored; the reader gets them back.
    auto arrays = HostileFile(kReleaseImage, kMarkup, kTitleBreaker + kMarkup);
    const std::string manifest = AsperaManifest(*arrays);
    EXPECT_EQ(XmlLintXPath(manifest, "string(//Title)"), kTitleBreaker + kMarkup);
    EXPECT_EQ(XmlLintXPath(manifest, "string(//Caption)"), kMarkup);
    // Markup that turned into an element directly under Image would change this number, whatever
    // the texts say.
    EXPECT_EQ(XmlLintXPath(manifest, "count(/Upload/Assets/Image/*)"), "6");
}

// The literal below is split after each escape because a hex escape takes in every hex digit that
// follows: "\x01B" would be one escape, not a control character and a B.
TEST(ManifestSafety, CharactersXmlCannotCarryAreDropped)
{
    // A control character, a lone byte that is not UTF-8 and an encoded surrogate.
    const std::string dirty =
        "A\x01"
        "B\xff"
        "C\xed\xa0\x80"
        "D\xc3\xa9";
    for (const auto& row : kEveryManifest) {
        SCOPED_TRACE(row.metaTypeId);
        auto arrays = HostileFile(row.metaTypeId, dirty, dirty);
        const std::string manifest = row.manifest(*arrays);
        EXPECT_TRUE(XmlLintAccepts(manifest)) << manifest;
        if (row.manifest == LowerManifest) {
            // Dropping 01, ff and the three bytes ed a0 80 leaves A, B, C and D; c3 a9 is valid
            // UTF-8 and has to survive.
            EXPECT_EQ(XmlLintXPath(manifest, "string(//title)"), "ABCD\xc3\xa9");
        }
    }
}

TEST(ManifestSafety, UnknownKindLogsAndGivesNoManifest)
{
    struct Row {
        const char* metaTypeId;
        Builder manifest;
        const char* unit;
    } rows[] = {
        {"", LowerManifest, "DlgUploadProgress"},        {"7", LowerManifest, "DlgUploadProgress"},
        {"", AsperaManifest, "DlgUploadASPERAProgress"}, {"x1", AsperaManifest, "DlgUploadASPERAProgress"},
        {"", HolvenManifest, "DlgUploadProgress"},       {"15", HolvenManifest, "DlgUploadProgress"},
    };
    // A new capture for each row keeps the count of lines below to that row's own.
    for (const auto& row : rows) {
        LogCapture log;
        auto arrays = NewArrays();
        FillEveryValue(*arrays, 0, kReleaseAudio, "WAV");
        // All else is a complete audio file, so the kind alone can be the reason for refusing it.
        arrays->FileMetaTypeIds[0] = row.metaTypeId;
        EXPECT_EQ(row.manifest(*arrays), "");
        // Stops here when nothing was logged, because the next check indexes the first line.
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind with position 0 yields 0 only when the line starts with this text, so the number
        // after "line:" is left open. The spelling "unkown" is part of the text compared.
        EXPECT_EQ(log.lines()[0].rfind("ERROR PLENKUploadProgress: Upload XML Generation: Passed an unkown MetaTypeID. "
                                       "@./" +
                                           std::string(row.unit) + ".cpp; line:",
                                       0),
                  0u)
            << log.lines()[0];
    }
}

TEST(ManifestSafety, KindIsReadAsADecimalNumber)
{
    auto arrays = NewArrays();
    FillEmptyFile(*arrays, 0, kReleaseVideo, "MOV");
    // Replaces the plain number with one that has a leading blank, which must still select the
    // video builder that the expected side names directly.
    arrays->FileMetaTypeIds[0] = " 1642";
    EXPECT_EQ(LowerManifest(*arrays), UploadManifestXml(LowerVideo(*arrays)));
}

TEST(ManifestSafety, ReleaseElements)
{
    // The rows pin three rules: number 2 gives a Release while 11 and 0 give an Order, an empty
    // title becomes Unknown, and an ampersand turns into "&amp;" in BuildReleaseElement but into
    // "plenk38" in the other two builders.
    struct Row {
        std::string built;
        std::string expected;
    } rows[] = {
        {BuildReleaseTitleXml(2, "Best Of"), "<Release><Title>Best Of</Title></Release>"},
        {BuildReleaseTitleXml(11, "Spring & Fall"), "<Order><Title>Spring plenk38 Fall</Title></Order>"},
        {BuildReleaseTitleXml(2, ""), "<Release><Title>Unknown</Title></Release>"},
        {BuildReleaseTitleXml(0, ""), "<Order><Title>Unknown</Title></Order>"},
        {BuildReleaseElement("Spring & Fall"), "<Release><Title>Spring &amp; Fall</Title></Release>"},
        {BuildReleaseElement(""), "<Release><Title>Unknown</Title></Release>"},
        {BuildHolvenReleaseElement("Spring & Fall"), "<Release><Title>Spring plenk38 Fall</Title></Release>"},
        {BuildHolvenReleaseElement(""), "<Release><Title>Unknown</Title></Release>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.built, row.expected);
        EXPECT_TRUE(XmlLintAccepts(row.built));
    }
    const std::string hostile = BuildReleaseElement(kTitleBreaker + kMarkup);
    EXPECT_TRUE(XmlLintAccepts(hostile));
    // Only this builder is asked for the exact title back; the other two substitute text, so for
    // them the document just has to parse.
    EXPECT_EQ(XmlLintXPath(hostile, "string(/Release/Title)"), kTitleBreaker + kMarkup);
    EXPECT_TRUE(XmlLintAccepts(BuildHolvenReleaseElement(kTitleBreaker)));
    EXPECT_TRUE(XmlLintAccepts(BuildReleaseTitleXml(2, kTitleBreaker)));
}
