/*
 * Decodes named entities by copying the text between ampersands in blocks and looking each
 * ampersand up in a small table.
 */
#include "core/util/XmlEntities.h"

namespace plenk {
namespace {

struct NamedEntity {
    XmlNamedEntity flag;
    std::string_view name;
    char character;
};

constexpr NamedEntity kNamedEntities[] = {
    {kEntityLt, "&lt;", '<'},       {kEntityGt, "&gt;", '>'},   {kEntityQuot, "&quot;", '"'},
    {kEntityApos, "&apos;", '\''}, {kEntityAmp, "&amp;", '&'},
};

}  // namespace

std::string DecodeXmlEntities(std::string_view text, unsigned entities)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', start)) {
        out.append(text, start, at - start);
        // Without a match only the ampersand is consumed. In "&amp;lt;" the match moves `start`
        // from 1 to 5, so the search resumes at "lt;" and the new ampersand is never looked at
        // again.
        start = at + 1;
        char character = '&';
        for (const NamedEntity& entity : kNamedEntities) {
            if ((entities & entity.flag) && text.compare(at, entity.name.size(), entity.name) == 0) {
                character = entity.character;
                start = at + entity.name.size();
                break;
            }
        }
        out += character;
    }
    out.append(text, start, std::string_view::npos);
    return out;
}

}  // namespace plenk
