/*
 * Lowers ASCII letters and uses that to skip storing text edits that change only letter case.
 */
#include "preferences/logic/PageStore.h"

#include <algorithm>

namespace plenk {

std::string LowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

void StoreTextIgnoringCase(std::string& field, const std::string& text, bool& changed)
{
    // With "Spot" stored, "SPOT" leaves both the field and `changed` alone.
    if (LowerAscii(field) == LowerAscii(text)) return;
    field = text;
    changed = true;
}

}  // namespace plenk
