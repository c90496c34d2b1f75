/*
 * Checks that SetContactListId replaces the list number in both stored contact texts and touches
 * nothing else. The new number is read back with xmllint, and the old one is then put back by hand
 * to compare the whole text with the input. Texts that lack a complete element must stay as they
 * were.
 */
#include "core/settings/AgentSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace plenk;
using namespace plenk::test;

namespace {

// The escaped ampersand must survive as written; unescaping it would break the byte comparison.
const std::string kContact =
    "<ContactSchema><SchemaVersion>1</SchemaVersion><AgentTokenID>t&amp;k</AgentTokenID><ContactListID>7"
    "</ContactListID><DevovovarLocationID>3</DevovovarLocationID></ContactSchema>";
// Element names here start in lower case, and XML names are case-sensitive, so each form needs its
// own spelling.
const std::string kUpload =
    "<schemaVersion>1</schemaVersion><agentToken>tk</agentToken><contactListID>7</contactListID>"
    "<devovovarLocationID>3</devovovarLocationID>";

// The element's value as xmllint reads it (the upload form has no root of its own).
std::string XPathValue(const TempDir& dir, const std::string& xml, const std::string& element)
{
    WriteFile(dir / "contact.xml", "<root>" + xml + "</root>");
    return RunCommand("xmllint --xpath 'string(//" + element + ")' " + dir / "contact.xml" + " | tr -d '\\n'");
}

}  // namespace

TEST(ContactListIdTest, BothContactFormsCarryTheChosenListAndKeepTheirOtherBytes)
{
    AgentSettings settings;
    settings.contact_info_xml = kContact;
    settings.contact_info_xml_upload = kUpload;
    settings.SetContactListId(42);

    TempDir dir;
    EXPECT_EQ(XPathValue(dir, settings.contact_info_xml, "ContactListID"), "42");
    EXPECT_EQ(XPathValue(dir, settings.contact_info_xml_upload, "contactListID"), "42");
    auto withSeven = [](std::string text, const std::string& tag) {
        // The added 2 covers the angle brackets: for ContactListID, 13 letters, the digits start
        // 15 characters after the match, and the two of 42 become 7.
        const std::size_t at = text.find("<" + tag + ">42<");
        return text.replace(at + tag.size() + 2, 2, "7");
    };
    EXPECT_EQ(withSeven(settings.contact_info_xml, "ContactListID"), kContact);
    EXPECT_EQ(withSeven(settings.contact_info_xml_upload, "contactListID"), kUpload);
}

TEST(ContactListIdTest, ATextWithoutTheElementStaysAsItWas)
{
    AgentSettings settings;
    settings.contact_info_xml = "<ContactSchema><AgentTokenID>t</AgentTokenID></ContactSchema>";
    settings.contact_info_xml_upload = "<contactListID>5";  // no closing tag
    LogCapture log;
    settings.SetContactListId(42);
    // One line for each of the two texts that could not be changed.
    EXPECT_EQ(log.lines().size(), 2u) << log.all();
    EXPECT_EQ(settings.contact_info_xml, "<ContactSchema><AgentTokenID>t</AgentTokenID></ContactSchema>");
    EXPECT_EQ(settings.contact_info_xml_upload, "<contactListID>5");
}
