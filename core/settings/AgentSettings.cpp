/*
 * Replaces the organisation's id inside two stored XML texts by plain, case-sensitive search,
 * without parsing them. Each text is handled by itself: a missing element is logged and does not
 * keep the other from being updated.
 */
#include "core/settings/AgentSettings.h"

#include "core/log/Log.h"

namespace plenk {

namespace {

// Replaces the text between <tag> and </tag> by the id; false when the text
// has no such element.
bool ReplaceElementText(std::string& xml, const std::string& tag, int id)
{
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    const std::size_t start = xml.find(open);
    if (start == std::string::npos) return false;
    const std::size_t valueStart = start + open.size();
    // Searched from the value onwards, so that a closing tag earlier in the text cannot be paired
    // with this opening one. Only the first such element is changed.
    const std::size_t end = xml.find(close, valueStart);
    if (end == std::string::npos) return false;
    xml = xml.substr(0, valueStart) + std::to_string(id) + xml.substr(end);
    return true;
}

}  // namespace

void AgentSettings::SetContactListId(int contactListId)
{
    if (!ReplaceElementText(contact_info_xml, "ContactListID", contactListId))
        WriteLogInfo("SetContactListId: the contact information has no ContactListID element",
                     PLENK_LOCATION("AgentSettings"));
    if (!ReplaceElementText(contact_info_xml_upload, "contactListID", contactListId))
        WriteLogInfo("SetContactListId: the upload contact information has no contactListID element",
                     PLENK_LOCATION("AgentSettings"));
}

}  // namespace plenk
