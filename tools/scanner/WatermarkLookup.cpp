/*
 * Turns the engine's text into the mark sent to the service, and the service's reply into the
 * columns of a scan row. ScanRows calls MarkForLookup before asking, then FillRowFromMetadata for
 * an accepted mark or MarkRowUnconfirmed otherwise.
 */
#include "tools/scanner/WatermarkLookup.h"

#include <pugixml.hpp>

namespace plenk {

std::string MarkForLookup(const std::string& engineText)
{
    // Takes at most 32 characters, up to the first NUL. "AB1200" becomes "AB12" and "000" becomes
    // "0"; an empty text stays empty.
    std::string mark = engineText.substr(0, engineText.find('\0')).substr(0, 32);
    while (mark.size() > 1 && mark.back() == '0') mark.pop_back();
    return mark;
}

void MarkRowUnconfirmed(ScanRow& row)
{
    row[kScanMark] = "False";
    row[kScanConfirmed] = "False";
}

// The service's "string" element around the reply: its start tag and the
// last "</string>" go, so the reply's own root is the document's root.
static std::string WithoutStringWrapper(std::string text)
{
    // The 9 is the length of the end tag. For a tag that is missing, npos is carried through and
    // nothing is erased.
    auto close = text.rfind("</string>");
    if (close != std::string::npos) text.erase(close, 9);
    auto open = text.find("<string");
    auto end = open == std::string::npos ? open : text.find('>', open);
    if (end != std::string::npos) text.erase(open, end - open + 1);
    return text;
}

bool FillRowFromMetadata(ScanRow& row, const std::string& reply)
{
    pugi::xml_document document;
    bool parsed = static_cast<bool>(document.load_string(WithoutStringWrapper(reply).c_str()));
    pugi::xml_node data;
    if (parsed) {
        auto nodes = document.select_nodes("*/WatermarkData");
        if (nodes.size() == 1) data = nodes.first().node();
    }
    // pugixml reads a missing node or child as empty text, so an empty `data` needs no checks
    // below.
    auto value = [&](const char* name) { return std::string(data.child(name).text().get()); };
    // Set even when parsing failed: the service accepted the mark, and that alone decides "True".
    row[kScanMark] = "True";
    row[kScanRecipientShown].clear();
    row[kScanWatermarkId] = value("MediaValueWatermarkID") + value("PlenkBurnWatermarkID");
    row[kScanContactId] = value("ContactID");
    row[kScanContactList] = value("ContactList");
    // The service spells the contact's name element "ConactName".
    row[kScanRecipientName] = value("ConactName") + value("ReceiverName");
    row[kScanOrganization] = value("OrganizationName").empty() ? value("ContactList") : value("OrganizationName");
    row[kScanRecipientData] = value("ReceiverData");
    row[kScanMediaValueId] = value("MediaValueID");
    row[kScanTitle] = value("title");
    row[kScanArtist] = value("Artist");
    row[kScanCreatedDate] = value("CreatedDate");
    row[kScanConfirmed] = "True";
    return parsed;
}

}  // namespace plenk
