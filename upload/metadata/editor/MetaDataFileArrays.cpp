/*
 * Turns the MetaTypeID of each record into a media kind and groups the loaded files by it.
 * Counting and listing both ask KindOf, which the derived set supplies, but the counts are kept
 * while the lists are built anew on each call.
 */
#include "upload/metadata/editor/MetaDataFileArrays.h"

#include <cctype>
#include <climits>

namespace plenk {

std::int32_t LeadingInteger(const std::string& text)
{
    // As the C library reads a number: blanks, a sign, then digits; clamped
    // instead of overflowing.
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    // One sign at most is consumed, so "+-5" stops at the minus and gives 0.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        // Holding the value one above INT_MAX keeps long digit runs from overflowing, yet still
        // lets a negative number reach INT_MIN: "99999999999" ends as 2147483647 and
        // "-99999999999" as -2147483648.
        if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<std::int32_t>(value);
}

MetaKind MetaKindOf(int metaTypeId, const MetaTypeIds& ids)
{
    if (metaTypeId == ids.audio) return MetaKind::Audio;
    if (metaTypeId == ids.video) return MetaKind::Video;
    if (metaTypeId == ids.image) return MetaKind::Image;
    if (metaTypeId == ids.document) return MetaKind::Document;
    return MetaKind::None;
}

void MetaDataFileSet::CountMetaTypes()
{
    for (int file = 0; file < FileCount; ++file) {
        switch (KindOf(file)) {
            case MetaKind::Audio:
                ++AudioCount;
                break;
            case MetaKind::Video:
                ++VideoCount;
                break;
            case MetaKind::Document:
                ++DocumentCount;
                break;
            case MetaKind::Image:
                ++ImageCount;
                break;
            case MetaKind::None:
                break;
        }
    }
}

// Reads the stored counts, so a MetaTypeID changed after CountMetaTypes still counts under its old
// kind.
int MetaDataFileSet::CountOf(MetaKind kind) const
{
    switch (kind) {
        case MetaKind::Audio:
            return AudioCount;
        case MetaKind::Video:
            return VideoCount;
        case MetaKind::Image:
            return ImageCount;
        case MetaKind::Document:
            return DocumentCount;
        case MetaKind::None:
            break;
    }
    return 0;
}

std::vector<int> MetaDataFileSet::FilesOf(MetaKind kind) const
{
    std::vector<int> files;
    for (int file = 0; file < FileCount; ++file)
        if (KindOf(file) == kind) files.push_back(file);
    return files;
}

}  // namespace plenk
