/*
 * Builds the texts of CDDB commands and parses the replies, without any network access.
 * CddbQueryFor turns a table of contents into the disc id and offsets that CddbQueryCommand writes
 * out. A match from ParseCddbQueryReply then feeds CddbReadCommand, whose reply goes to
 * ParseCddbReadReply. Both parsers split the text with Lines, judge the first line with StatusOf
 * and reset their results before anything else.
 */
#include "tools/cddb/CddbProtocol.h"

#include "core/util/Utility.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace plenk {

namespace {

constexpr std::size_t kMaxTracks = 100;  // callers list at most 99; the 100th shows that more came

int DigitSum(int n)
{
    // 202 gives 4; zero or a negative number gives 0.
    int sum = 0;
    for (; n > 0; n /= 10) sum += n % 10;
    return sum;
}

// The reply's lines without their CR; `closed` tells whether a "." line ended it.
std::vector<std::string> Lines(const std::string& reply, bool& closed)
{
    std::vector<std::string> lines;
    std::istringstream in(reply);
    std::string line;
    closed = false;
    while (std::getline(in, line)) {
        // The CR goes first, so that ".\r\n" is recognised as the closing line too. Text after
        // that line is ignored.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == ".") {
            closed = true;
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

// A reply's line for an error text: controls escaped, a long one cut.
std::string Shown(const std::string& line)
{
    constexpr std::size_t kShown = 120;
    // The cut is made before the escaping, so the result can be longer than kShown when it holds
    // control characters.
    return EscapeControls(line.size() > kShown ? line.substr(0, kShown) + "..." : line);
}

int StatusOf(const std::string& line)
{
    // "210" and "210 Found" give 210, while "2100" and "210-x" give -1. The callers rely on -1
    // never being a real code.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) return -1;
    for (int i = 0; i < 3; ++i)
        if (line[std::size_t(i)] < '0' || line[std::size_t(i)] > '9') return -1;
    return std::atoi(line.substr(0, 3).c_str());
}

// "<category> <discid> <dtitle>"
bool ParseMatch(const std::string& text, CddbMatch& match)
{
    std::istringstream words(text);
    std::string category, id;
    // Eight hex digits are the most that fit the 32-bit id. `match` is written only after this
    // check, so a bad line leaves it alone.
    if (!(words >> category >> id) || id.size() > 8 || id.find_first_not_of("0123456789abcdefABCDEF") != id.npos)
        return false;
    std::string dtitle;
    // Takes the rest of the line whole, because a title has blanks of its own; only the one
    // separating blank is removed.
    std::getline(words, dtitle);
    if (!dtitle.empty() && dtitle.front() == ' ') dtitle.erase(0, 1);
    match.category = category;
    match.discId = std::uint32_t(std::strtoul(id.c_str(), nullptr, 16));
    SplitDiscTitle(dtitle, match.artist, match.title);
    return true;
}

}  // namespace

CddbDiscQuery CddbQueryFor(const std::vector<platform::TocEntry>& toc)
{
    CddbDiscQuery query;
    int n = 0;
    for (const auto& track : toc) {
        // CDDB counts from the start of the disc, which lies two seconds, or 150 frames at 75 a
        // second, before block 0.
        const std::int32_t frames = track.startLba + 150;
        query.frameOffsets.push_back(frames);
        n += DigitSum(frames / 75);
    }
    // Both times are cut to whole seconds before they are subtracted. For frames 224 and 450 that
    // is 6 - 2 = 4, whereas (450 - 224) / 75 would give 3 and so another disc id.
    const int leadOut = toc.empty() ? 0 : (toc.back().endLba + 150) / 75;
    const int first = toc.empty() ? 0 : (toc.front().startLba + 150) / 75;
    query.discSeconds = leadOut;
    // Top byte the digit sum modulo 255, then two bytes of playing time, then the track count.
    // Tracks starting at blocks 0 and 15000 with the end at 30000 start at seconds 2 and 202, so n
    // is 2 + 4 = 6; the time is 402 - 2 = 400, or 0x190, and the id is 06019002.
    query.discId = std::uint32_t(n % 0xff) << 24 | std::uint32_t(leadOut - first) << 8 | std::uint32_t(toc.size());
    return query;
}

std::string CddbQueryCommand(const CddbDiscQuery& query)
{
    // The same disc gives "cddb query 06019002 2 150 15150 402": id, track count, the offsets in
    // frames, then the length in seconds.
    std::string command = "cddb query " + DiscIdText(query.discId) + " " + std::to_string(query.frameOffsets.size());
    for (std::int32_t offset : query.frameOffsets) command += " " + std::to_string(offset);
    return command + " " + std::to_string(query.discSeconds);
}

std::string CddbReadCommand(const CddbMatch& match)
{
    return "cddb read " + match.category + " " + DiscIdText(match.discId);
}

std::string DiscIdText(std::uint32_t discId)
{
    char text[16];
    // Padded to eight digits, since a digit sum below 16 would otherwise lose its leading zero.
    std::snprintf(text, sizeof text, "%08x", discId);
    return text;
}

void SplitDiscTitle(const std::string& dtitle, std::string& artist, std::string& title)
{
    // Only the first " / " splits: "A / B / C" is artist "A" and title "B / C". Without one, the
    // whole text serves as both.
    const auto split = dtitle.find(" / ");
    artist = split == std::string::npos ? dtitle : dtitle.substr(0, split);
    title = split == std::string::npos ? dtitle : dtitle.substr(split + 3);
}

bool ParseCddbQueryReply(const std::string& reply, std::vector<CddbMatch>& matches, std::string& error,
                         std::size_t* listed)
{
    matches.clear();
    if (listed) *listed = 0;
    bool closed = false;
    const auto lines = Lines(reply, closed);
    const int status = lines.empty() ? -1 : StatusOf(lines[0]);
    // No match is a success with an empty list, not an error.
    if (status == 202) return true;
    // An exact match stands on the status line itself, so no closing "." is asked for.
    if (status == 200) {
        CddbMatch match;
        // "200" alone names no match: nothing follows the status to cut out.
        if (lines[0].size() <= 4 || !ParseMatch(lines[0].substr(4), match)) {
            error = "malformed match: " + Shown(lines[0]);
            return false;
        }
        matches.push_back(match);
        if (listed) *listed = 1;
        return true;
    }
    if (status == 210 || status == 211) {
        // Without the closing line the list may have been cut short, so none of it is used.
        if (!closed) {
            error = "the match list has no closing \".\"";
            matches.clear();
            return false;
        }
        // Only the first kCddbMaxMatches are read; the rest are counted.
        if (listed) *listed = lines.size() - 1;
        for (std::size_t i = 1; i < lines.size() && matches.size() < kCddbMaxMatches; ++i) {
            CddbMatch match;
            if (!ParseMatch(lines[i], match)) {
                error = "malformed match: " + Shown(lines[i]);
                matches.clear();
                if (listed) *listed = 0;
                return false;
            }
            matches.push_back(match);
        }
        return true;
    }
    error = status < 0 ? "a reply without a status code" : "the service answered " + Shown(lines[0]);
    return false;
}

bool ParseCddbReadReply(const std::string& reply, CddbRecord& record, std::string& error)
{
    record = {};
    bool closed = false;
    const auto lines = Lines(reply, closed);
    const int status = lines.empty() ? -1 : StatusOf(lines[0]);
    // Only 210 carries a record here; other codes end up in the error text.
    if (status != 210) {
        error = status < 0 ? "a reply without a status code" : "the service answered " + Shown(lines[0]);
        return false;
    }
    if (!closed) {
        error = "the record has no closing \".\"";
        return false;
    }
    std::string dtitle;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        // Split at the first "=", so a value may contain more of them.
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "DTITLE") {
            // A long value is spread over several lines with the same key, so the parts are joined
            // here; genre and track titles work the same way, while a repeated year replaces the
            // one before.
            dtitle += value;
        } else if (key == "DYEAR") {
            record.year = value;
        } else if (key == "DGENRE") {
            record.genre += value;
        } else if (key.rfind("TTITLE", 0) == 0 && key.size() > 6 &&
                   key.find_first_not_of("0123456789", 6) == std::string::npos && key.size() <= 9) {
            // The test above allows one to three digits, so atoi cannot overflow. Keys count from
            // 0: "TTITLE12" is the 13th track.
            const std::size_t index = std::size_t(std::atoi(key.c_str() + 6));
            if (index >= kMaxTracks) continue;
            // Titles may come in any order or with gaps; a number that is skipped keeps an empty
            // title.
            if (record.trackTitles.size() <= index) record.trackTitles.resize(index + 1);
            record.trackTitles[index] += value;
        }
    }
    // Done after the loop because the " / " may stand in a later DTITLE line or be divided between
    // two.
    SplitDiscTitle(dtitle, record.discArtist, record.discTitle);
    return true;
}

}  // namespace plenk
