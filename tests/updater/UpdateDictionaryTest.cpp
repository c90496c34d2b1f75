/*
 * Checks how the reply of the dictionary request becomes a list of files, and how the names in
 * that list become local paths and request addresses. ParseUpdateDictionary reads the directory
 * and the file entries from the children of the root element and reports by its result whether the
 * text was usable. The location functions then turn each name into a path below data/tmp and an
 * address on the server, and answer a name that is not plain with an empty path.
 */
#include "updater/logic/UpdateDictionary.h"
#include "updater/logic/UpdateLocations.h"

#include <gtest/gtest.h>

using namespace plenk;

namespace {
// The reply as the dictionary request hands it on: the envelope with its
// "&lt;" and "&gt;" already turned back.
std::string Reply(const std::string& inner)
{
    // The inner text becomes the children of the root element, the one level at which the parser
    // looks for entries.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<string xmlns=\"http://services.plenk.test/\">" + inner +
           "</string>";
}
}  // namespace

TEST(UpdateDictionaryTest, ReadsTheDirectoryAndTheFilesOfTheRoot)
{
    UpdateDictionary dictionary;
    ASSERT_TRUE(ParseUpdateDictionary(
        Reply("<UpdateDirectory>5.0&#46;7</UpdateDirectory>"
              "<File><FileName>PLENKAPP</FileName><FileSize>1024</FileSize></File>"
              "<Other/><File><FileSize>7</FileSize><FileName>a&amp;b&#46;xml</FileName><FileName>x</FileName></File>"
              "<Group><File><FileName>nested</FileName></File></Group>"),
        dictionary));
    EXPECT_EQ(dictionary.UpdateDirectory, "5.0&#46;7");  // as it stands, no decoding
    ASSERT_EQ(dictionary.Files.size(), 2u);              // the nested one is not a child of the root
    EXPECT_EQ(dictionary.Files[0].FileName, "PLENKAPP");
    EXPECT_EQ(dictionary.Files[0].FileSize, 1024);
    EXPECT_EQ(dictionary.Files[1].FileName, "a&b.xml");  // decoded by the parser, first element only
    EXPECT_EQ(dictionary.Files[1].FileSize, 7);

    // The same dictionary is filled again: the directory of the first reply must be gone, and the
    // count must be 1, not 3.
    ASSERT_TRUE(ParseUpdateDictionary(Reply("<File><FileName>x</FileName></File>"), dictionary));
    EXPECT_EQ(dictionary.UpdateDirectory, "");
    ASSERT_EQ(dictionary.Files.size(), 1u);
    EXPECT_EQ(dictionary.Files[0].FileSize, 0);
}

TEST(UpdateDictionaryTest, SizesThatAreNotADecimalNumberAreUnknown)
{
    // Blanks around the digits are allowed, signs and trailing letters are not. 5000000000 does
    // not fit 32 bits and must survive, while the number of twenty digits overflows 64 bits and
    // counts as unknown, which is 0.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1024", 1024}, {" 12\n", 12}, {"5000000000", 5000000000LL}, {"0", 0}, {"", 0}, {"abc", 0}, {"12abc", 0},
        {"-5", 0},      {"+5", 0},     {"99999999999999999999", 0},
    };
    for (const auto& [text, size] : cases) {
        UpdateDictionary dictionary;
        ASSERT_TRUE(ParseUpdateDictionary(
            Reply(std::string("<File><FileName>f</FileName><FileSize>") + text + "</FileSize></File>"), dictionary));
        ASSERT_EQ(dictionary.Files.size(), 1u);
        EXPECT_EQ(dictionary.Files[0].FileSize, size) << "\"" << text << "\"";
    }
}

TEST(UpdateDictionaryTest, NotXmlAndOverlongListsAreRefused)
{
    UpdateDictionary dictionary;
    EXPECT_FALSE(ParseUpdateDictionary("Service Unavailable", dictionary));
    // The File element is not closed, so the end tag of the root does not match and the text is
    // not well-formed.
    EXPECT_FALSE(ParseUpdateDictionary(Reply("<File><FileName>x</FileName>"), dictionary));
    EXPECT_FALSE(ParseUpdateDictionary("", dictionary));

    std::string files;
    for (std::size_t i = 0; i < UpdateDictionary::kMaxFiles; ++i) files += "<File><FileName>f</FileName></File>";
    ASSERT_TRUE(ParseUpdateDictionary(Reply(files), dictionary));
    EXPECT_EQ(dictionary.Files.size(), UpdateDictionary::kMaxFiles);
    // One entry more than the limit, even an empty one, refuses the whole list instead of cutting
    // it. The entries of the successful parse before must not stay behind.
    EXPECT_FALSE(ParseUpdateDictionary(Reply(files + "<File/>"), dictionary));
    EXPECT_TRUE(dictionary.Files.empty());
}

TEST(UpdateLocationsTest, OnlyPlainNamesBecomePathsAndAddresses)
{
    for (const char* name : {"../x", "/etc/x", "a\\..\\..\\x", ".", "..", "", "c:x", "a/b", "tab\tname"})
        EXPECT_FALSE(IsPlainUpdateName(name)) << name;
    EXPECT_FALSE(IsPlainUpdateName(std::string(256, 'a')));
    for (const char* name : {"PLENKAPP", "config.xml", "a b&c+d.bin", "...x", "5.0.7.04"})
        EXPECT_TRUE(IsPlainUpdateName(name)) << name;

    // An empty folder name is accepted here, although it is not a plain name, and stands for the
    // temporary folder itself.
    EXPECT_EQ(UpdateFolderPath("/h", ""), "/h/data/tmp");
    EXPECT_EQ(UpdateFolderPath("/h", "v5"), "/h/data/tmp/v5");
    EXPECT_EQ(UpdateFolderPath("/h", ".."), "");
    EXPECT_EQ(UpdateFileLocalPath("/h/data/tmp/v5", "../x"), "");
    // An empty folder path is what a refused folder name gives, so the refusal carries over to
    // each file in it.
    EXPECT_EQ(UpdateFileLocalPath("", "x"), "");
    EXPECT_EQ(UpdateFileLocalPath("/h/data/tmp/v5", "x"), "/h/data/tmp/v5/x");

    // Folder and file are joined by an encoded backslash, %5C, not by a slash. Without a folder
    // the separator goes too.
    EXPECT_EQ(UpdateFileRequestPath("v5", "a b&c.bin"),
              "/PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx/v5%5Ca%20b%26c.bin");
    EXPECT_EQ(UpdateFileRequestPath("", "PLENKAPP"), "/PLENK.WebApp.Public/Handlers/AgentUpdateHandler.ashx/PLENKAPP");
}
