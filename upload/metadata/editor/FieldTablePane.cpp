/*
 * Turns a stored value into the index of the list entry to select, by the rule of the field's
 * binding, and builds the genre entries that such a lookup can search. An index of -1 means that
 * no entry matches. Both functions work on their arguments alone and keep no state between calls.
 */
#include "upload/metadata/editor/FieldTablePane.h"

#include <charconv>
#include <cmath>

namespace plenk {

namespace {

// The whole text must parse: "25.00" reads as 25, while "25 fps" and an empty text fail.
bool ReadRate(const std::string& text, double& rate)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, rate);
    return error == std::errc() && stop == end;
}

int FrameRateEntry(const std::vector<std::string>& entries, const std::string& value)
{
    double rate = 0;
    if (!ReadRate(value, rate)) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        double entry = 0;
        // The first match wins. The extra 1e-9 keeps a gap of exactly 0.01 inside despite binary
        // rounding; 23.976 finds "23.98", but 29.97 does not find "30".
        if (ReadRate(entries[i], entry) && std::fabs(entry - rate) <= 0.01 + 1e-9) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

int EntryForValue(FieldBinding binding, const std::vector<std::string>& entries, const std::string& value)
{
    const int count = static_cast<int>(entries.size());
    switch (binding) {
        case FieldBinding::GenreList:
            // An empty value is a prefix of every entry and would otherwise select the first one.
            if (value.empty()) return -1;
            for (int i = 0; i < count; ++i)
                if (StartsWithIgnoringCase(entries[i], value)) return i;
            return -1;
        case FieldBinding::PositionList: {
            const int position = value.empty() ? 0 : LeadingInteger(value);
            return position >= 0 && position < count ? position : -1;
        }
        case FieldBinding::NoYesList:
            if (value == "0") return 0;
            if (value == "1") return 1;
            return -1;
        case FieldBinding::FrameRateList:
            return FrameRateEntry(entries, value);
        default:
            for (int i = 0; i < count; ++i)
                if (entries[i] == value) return i;
            return -1;
    }
}

std::vector<std::string> GenreEntries(const std::string& genreList)
{
    std::vector<std::string> genres;
    std::size_t start = 0;
    while (start <= genreList.size()) {
        std::size_t comma = genreList.find(',', start);
        if (comma == std::string::npos) comma = genreList.size();
        if (comma > start) genres.push_back(genreList.substr(start, comma - start));
        start = comma + 1;
    }
    // Without genres the list stays empty, lacking even the blank entry.
    if (genres.empty()) return genres;
    genres.push_back("");
    FieldState sorter;
    for (const std::string& genre : genres) sorter.AddEntry(genre, true);
    return sorter.entries;
}

}  // namespace plenk
