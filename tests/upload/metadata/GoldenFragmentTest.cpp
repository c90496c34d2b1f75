// Every metadata fragment and manifest element against its golden text in
// golden/fragments.txt, for a file with every value empty and one with every
// value filled; then the cases where a single value decides the output.
#include "tests/support/TempDir.h"
#include "tests/upload/metadata/MetadataBuilders.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

using namespace plenk;
using namespace plenk::test;

namespace {

// "[name]" starts a section; its lines are joined without separator (the
// builders write no line breaks); "#" lines are comments.
std::map<std::string, std::string> ReadGoldens()
{
    // The path starts at the source folder, so the working directory does not matter. If the file
    // cannot be opened, the map stays empty and each row then reports a missing golden.
    std::ifstream in(std::string(PLENK_SOURCE_DIR) + "/tests/upload/metadata/golden/fragments.txt");
    std::map<std::string, std::string> goldens;
    std::string line, section;
    while (std::getline(in, line)) {
        // The empty check must come first, since the tests on the first and last character need at
        // least one. A golden line cannot start with "#", as it would be dropped here.
        if (line.empty() || line[0] == '#') continue;
        // Both brackets are needed, so content that merely starts with "[" is still appended.
        // "[lower audio empty]" has 19 characters, and the 17 from position 1 are the name.
        // Storing the new section also creates its entry, so a section without lines counts as
        // present with empty text.
        if (line.front() == '[' && line.back() == ']')
            goldens[section = line.substr(1, line.size() - 2)];
        else
            goldens[section] += line;
    }
    return goldens;
}

// The name with " empty" or " filled" after it is the section looked up in the golden file. The
// content builder writes the fragment, and the manifest builder writes the element around it from
// the same arrays.
struct GoldenRow {
    const char* name;
    int metaTypeId;
    const char* format;
    Builder content;
    Builder manifest;
};

// 20 rows, each built empty and filled, need 40 golden sections. The type id has to match the
// builder, because it decides which values are filled in. HOLVEN has release kinds only, no order
// kinds.
const GoldenRow kGoldenRows[] = {
    {"lower audio", kReleaseAudio, "WAV", LowerAudio, LowerManifest},
    {"lower video", kReleaseVideo, "MOV", LowerVideo, LowerManifest},
    {"lower image", kReleaseImage, "JPG", LowerImage, LowerManifest},
    {"lower document", kReleaseDocument, "PDF", LowerDocument, LowerManifest},
    {"lower order audio", kOrderAudio, "WAV", LowerAdAudio, LowerManifest},
    {"lower order video", kOrderVideo, "MOV", LowerAdVideo, LowerManifest},
    {"lower order image", kOrderImage, "JPG", LowerAdImage, LowerManifest},
    {"lower order document", kOrderDocument, "PDF", LowerAdDocument, LowerManifest},
    {"aspera audio", kReleaseAudio, "WAV", AsperaAudio, AsperaManifest},
    {"aspera video", kReleaseVideo, "MOV", AsperaVideo, AsperaManifest},
    {"aspera image", kReleaseImage, "JPG", AsperaImage, AsperaManifest},
    {"aspera document", kReleaseDocument, "PDF", AsperaDocument, AsperaManifest},
    {"aspera order audio", kOrderAudio, "WAV", AsperaAdAudio, AsperaManifest},
    {"aspera order video", kOrderVideo, "MOV", AsperaAdVideo, AsperaManifest},
    {"aspera order image", kOrderImage, "JPG", AsperaAdImage, AsperaManifest},
    {"aspera order document", kOrderDocument, "PDF", AsperaAdDocument, AsperaManifest},
    {"holven audio", kReleaseAudio, "WAV", HolvenAudio, HolvenManifest},
    {"holven video", kReleaseVideo, "MOV", HolvenVideo, HolvenManifest},
    {"holven image", kReleaseImage, "JPG", HolvenImage, HolvenManifest},
    {"holven document", kReleaseDocument, "PDF", HolvenDocument, HolvenManifest},
};

}  // namespace

// Checks each kind in three ways: the fragment against its golden text, the manifest against the
// wrapped fragment, and both for being well-formed XML.
TEST(GoldenFragments, EveryKindEmptyAndFilled)
{
    const auto goldens = ReadGoldens();
    for (const auto& row : kGoldenRows) {
        for (const bool filled : {false, true}) {
            const std::string name = std::string(row.name) + (filled ? " filled" : " empty");
            // Adds the section name to every failure until the end of this round, as the checks
            // below do not name the row themselves.
            SCOPED_TRACE(name);
            // New arrays in every round, so that values from a filled file cannot reach the next
            // empty one.
            auto arrays = NewArrays();
            (filled ? FillEveryValue : FillEmptyFile)(*arrays, 0, row.metaTypeId, row.format);

            const std::string content = row.content(*arrays);
            // A missing section is printed in the golden file's own form, with its header line, so
            // it can be compared or copied there. The round ends here because at() would throw for
            // a missing name.
            if (!goldens.count(name)) {
                ADD_FAILURE() << "no golden\n[" << name << "]\n" << content << "\n";
                continue;
            }
            EXPECT_EQ(content, goldens.at(name));
            // Manifests have no goldens of their own. All three manifest builders must give the
            // same wrapping around their content, so a change in one path's wrapping shows up
            // here.
            EXPECT_EQ(row.manifest(*arrays), UploadManifestXml(content));
            // A fragment is a run of sibling elements, while an XML document needs a single root,
            // so it is wrapped for the check. The manifest already has one.
            EXPECT_TRUE(XmlLintAccepts("<root>" + content + "</root>"));
            EXPECT_TRUE(XmlLintAccepts(row.manifest(*arrays)));
        }
    }
}

namespace {

// One changed value and the piece of output that it must produce or prevent. The rest of the file
// stays filled, so the value named here is what decides the result.
struct ValueRow {
    Builder build;
    int metaTypeId;
    // A pointer to member, so that a row can name any text array of the transfer. The test applies
    // it to its own arrays and sets entry 0, the one file that it filled.
    TransferTextArray TransferFileArrays::*field;
    const char* value;
    const char* expected;  // a piece of the output; "!" in front: must not occur
};

// Each row: a filled file of the kind, one value changed, what the builder makes of it.
const ValueRow kValueRows[] = {
    // rights society: a name for 1 to 8 only; the HOLVEN path sends the number
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "2", "<rightsSociety>BMI</rightsSociety>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "0", "!<rightsSociety>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "9", "!<rightsSociety>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "", "!<rightsSociety>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "3", "<RightsSociety>SESAC</RightsSociety>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "9", "<RightsSociety></RightsSociety>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileRightsSocieties, "3", "<RightsSociety>3</RightsSociety>"},
    // video standard: without regard to case in lower camel, exact in upper camel
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileVideoFormats, "pal hd", "<videoSDHD>3</videoSDHD>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileVideoFormats, "", "<videoSDHD>5</videoSDHD>"},
    {LowerAdVideo, kOrderVideo, &TransferFileArrays::FileVideoFormats, "ntsc hd", "<videoSDHD>1</videoSDHD>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileVideoFormats, "pal hd",
     "<VideoType>5</VideoType><VideoSDHDType>5</VideoSDHDType>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileVideoFormats, "pal hd",
     "<VideoType>5</VideoType><VideoSDHDType>5</VideoSDHDType>"},
    {AsperaAdVideo, kOrderVideo, &TransferFileArrays::FileVideoFormats, "NTSC SD",
     "<VideoType>0</VideoType><VideoSDHDType>0</VideoSDHDType>"},
    // closed caption: Aspera twice (any case, then exactly "Yes"), HOLVEN once
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileClosedCaptions, "yes",
     "<ClosedCaption>1</ClosedCaption><ClosedCaption>0</ClosedCaption><Funding>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileClosedCaptions, "Yes",
     "<ClosedCaption>1</ClosedCaption><ClosedCaption>1</ClosedCaption><Funding>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileClosedCaptions, "yes",
     "<AspectVideo>16x9</AspectVideo><FrameRateVideo>29plenk46970</FrameRateVideo><ClosedCaption>0</ClosedCaption>"
     "<Funding>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileClosedCaptions, "Yes",
     "<ClosedCaption>1</ClosedCaption><Funding>"},
    {AsperaAdVideo, kOrderVideo, &TransferFileArrays::FileClosedCaptions, "YES", "<ClosedCaption>1</ClosedCaption>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileClosedCaptions, "YES", "<closeCaption>1</closeCaption>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileClosedCaptions, "y", "<closeCaption>0</closeCaption>"},
    {LowerAdVideo, kOrderVideo, &TransferFileArrays::FileClosedCaptions, "no", "<closedCaption>0</closedCaption>"},
    // artist type: without regard to case on Aspera and in lower camel, exact on HOLVEN
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileArtistTypes, "group", "<ArtistType>1</ArtistType>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileArtistTypes, "group", "<ArtistType>0</ArtistType>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileArtistTypes, "Collaboration", "<ArtistType>2</ArtistType>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileArtistTypes, "COLLABORATION", "<artistType>2</artistType>"},
    // frame rate: HOLVEN sends 29.97 with three decimals, any other rate as stored
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileFrameRates, "29.97",
     "<FrameRateVideo>29plenk46970</FrameRateVideo>"},
    {HolvenVideo, kReleaseVideo, &TransferFileArrays::FileFrameRates, "25", "<FrameRateVideo>25</FrameRateVideo>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileFrameRates, "29.97",
     "<FrameRateVideo>29plenk4697</FrameRateVideo>"},
    // shared flag: release audio and every upper-camel element compare the text, the others read a number
    {LowerAudio, kReleaseAudio, &TransferFileArrays::FileIsShared, " 1", "<isShared>false</isShared>"},
    {LowerAudio, kReleaseAudio, &TransferFileArrays::FileIsShared, "01", "<isShared>false</isShared>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileIsShared, " 1", "<isShared>true</isShared>"},
    {LowerImage, kReleaseImage, &TransferFileArrays::FileIsShared, "01", "<isShared>true</isShared>"},
    {LowerDocument, kReleaseDocument, &TransferFileArrays::FileIsShared, "0", "<isShared>false</isShared>"},
    {LowerAdAudio, kOrderAudio, &TransferFileArrays::FileOrderIsShared, "01", "<isShared>true</isShared>"},
    {LowerAdDocument, kOrderDocument, &TransferFileArrays::FileOrderIsShared, " 1", "<isShared>true</isShared>"},
    {AsperaAudio, kReleaseAudio, &TransferFileArrays::FileIsShared, " 1", "<IsShared>false</IsShared>"},
    {AsperaAdImage, kOrderImage, &TransferFileArrays::FileOrderIsShared, "01", "<IsShared>false</IsShared>"},
    {HolvenImage, kReleaseImage, &TransferFileArrays::FileIsShared, "01", "<IsShared>false</IsShared>"},
    // order time codes: the blank mask becomes zeros in lower camel only
    {LowerAdVideo, kOrderVideo, &TransferFileArrays::FileEOMs, "  :  :  :  ", "<eom>00:00:00:00</eom>"},
    {LowerAdVideo, kOrderVideo, &TransferFileArrays::FileDurations, "01:  :  :  ", "<duration>01:  :  :  </duration>"},
    {AsperaAdVideo, kOrderVideo, &TransferFileArrays::FileSOMs,
     "  :  :  :  ", "<SOM>  plenk58  plenk58  plenk58  </SOM>"},
    // BitDepth is left out when empty
    {AsperaAudio, kReleaseAudio, &TransferFileArrays::FileBitDepths, "", "!<BitDepth>"},
    {HolvenAudio, kReleaseAudio, &TransferFileArrays::FileBitDepths, "", "!<BitDepth>"},
    {AsperaAdAudio, kOrderAudio, &TransferFileArrays::FileBitDepths, "", "!<BitDepth>"},
    {LowerAudio, kReleaseAudio, &TransferFileArrays::FileBitDepths, "", "!<bitDepth>"},
    // "Unknown" only where the kind gives it
    {LowerAudio, kReleaseAudio, &TransferFileArrays::FileTitles, "", "<title><![CDATA[Unknown]]></title>"},
    {LowerVideo, kReleaseVideo, &TransferFileArrays::FileAlbums, "", "<album><![CDATA[Unknown]]></album>"},
    {LowerImage, kReleaseImage, &TransferFileArrays::FileArtists, "", "<artist></artist>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileArtists, "", "<Artist></Artist>"},
    {AsperaVideo, kReleaseVideo, &TransferFileArrays::FileTitles, "", "<Title>Unknown</Title>"},
    {HolvenAudio, kReleaseAudio, &TransferFileArrays::FileArtists, "", "<Artist>Unknown</Artist>"},
    // a file name without a format still has its base
    {LowerDocument, kReleaseDocument, &TransferFileArrays::FileFormats, "",
     "<filename>6F9619FF-8B86-D011-B42D-00C04FC964FF.</filename>"},
};

}  // namespace

// Checks a piece of the output instead of the whole text, so a row breaks only when its own rule
// or the elements quoted with it change.
TEST(GoldenFragments, OneValueDecides)
{
    for (const auto& row : kValueRows) {
        auto arrays = NewArrays();
        // Fill first, change after: filling later would overwrite the row's value. Every kind gets
        // the format "MOV" here, which a row can replace through its own field, as the one with an
        // empty format does.
        FillEveryValue(*arrays, 0, row.metaTypeId, "MOV");
        ((*arrays).*row.field)[0] = row.value;
        const std::string xml = row.build(*arrays);
        const std::string expected = row.expected;
        // "!<BitDepth>" searches for "<BitDepth>" without the mark and demands that it is not
        // found. The search respects case, so a row must spell the element as its own builder
        // does: "<bitDepth>" in lower camel, "<BitDepth>" in upper camel.
        if (expected[0] == '!')
            EXPECT_EQ(xml.find(expected.substr(1)), std::string::npos) << "value \"" << row.value << "\"\n" << xml;
        else
            EXPECT_NE(xml.find(expected), std::string::npos) << "value \"" << row.value << "\"\n" << xml;
    }
}

// The job number is expected in two separate places, and each check includes the neighbouring
// elements to pin its position. Taking one of them out as a duplicate would fail here.
TEST(GoldenFragments, OrderVideoWritesItsJobNumberTwice)
{
    auto arrays = NewArrays();
    FillEveryValue(*arrays, 0, kOrderVideo, "MOV");
    const std::string xml = LowerAdVideo(*arrays);
    EXPECT_NE(xml.find("<length>:30</length><jobNumber>JOB-42</jobNumber><producer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<videoSDHD>3</videoSDHD><jobNumber>JOB-42</jobNumber><audioConfig>"), std::string::npos) << xml;
    // The two searches alone would miss a third copy, so the elements are counted as well. The
    // wrapper gives the fragment the single root that an XPath query needs, and the count comes
    // back as text.
    EXPECT_EQ(XmlLintXPath("<r>" + xml + "</r>", "count(//jobNumber)"), "2");
}
