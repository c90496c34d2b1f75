#pragma once
#include <string>
#include <string_view>

// Turning XML's named entities back into characters, in one pass over the
// text (replies and update lists run to megabytes).
namespace plenk {

// XML's five named entities, as flags: a decoder turns only the chosen ones back.
enum XmlNamedEntity : unsigned {
    kEntityLt = 1u << 0,    // "&lt;"   <
    kEntityGt = 1u << 1,    // "&gt;"   >
    kEntityQuot = 1u << 2,  // "&quot;" "
    kEntityApos = 1u << 3,  // "&apos;" '
    kEntityAmp = 1u << 4,   // "&amp;"  &
    kAllXmlEntities = kEntityLt | kEntityGt | kEntityQuot | kEntityApos | kEntityAmp,
};

// Each chosen entity becomes its character, left to right; a decoded
// character is never decoded again ("&amp;lt;" gives "&lt;"). Every other
// "&" stays as it is: numeric references, entities not chosen, unknown or
// unterminated names.
std::string DecodeXmlEntities(std::string_view text, unsigned entities);

}  // namespace plenk
