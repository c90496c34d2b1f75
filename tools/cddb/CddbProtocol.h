#pragma once
// The CDDB protocol (level 6) as text: the disc identifier of a TOC, the
// query command, and the query and read replies.
#include "platform/optical/OpticalDrive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plenk {

struct CddbMatch {
    std::string category;
    std::uint32_t discId = 0;
    std::string artist;
    std::string title;
};

struct CddbRecord {
    std::string discArtist;
    std::string discTitle;
    std::string year;
    std::string genre;
    std::vector<std::string> trackTitles;  // by track index
};

struct CddbDiscQuery {
    std::uint32_t discId = 0;
    std::vector<std::int32_t> frameOffsets;  // of every track, 150 frames of lead-in included
    int discSeconds = 0;                     // the lead-out's position in seconds
};

// The public CDDB algorithm over every track of the TOC, data tracks included.
CddbDiscQuery CddbQueryFor(const std::vector<platform::TocEntry>& toc);

// "cddb query 7a0b1c03 3 150 14400 ... 2870"
std::string CddbQueryCommand(const CddbDiscQuery& query);
// "cddb read rock 7a0b1c03"
std::string CddbReadCommand(const CddbMatch& match);

// "8 lower-case hex digits".
std::string DiscIdText(std::uint32_t discId);

// "Artist / Title": both parts; a text without " / " gives itself for both.
void SplitDiscTitle(const std::string& dtitle, std::string& artist, std::string& title);

// The most matches a query reply yields: the choice lists no more.
constexpr std::size_t kCddbMaxMatches = 100;

// A query reply: 200 (one match), 210 or 211 (a list up to "."), 202 (none).
// False, with `error`, for anything else (no status code, a status alone, a
// list without its closing ".", a server error); never throws, whatever the
// reply. A longer list gives its first kCddbMaxMatches; `listed` (when given)
// receives how many the reply listed.
bool ParseCddbQueryReply(const std::string& reply, std::vector<CddbMatch>& matches, std::string& error,
                         std::size_t* listed = nullptr);

// A read reply: 210 and the record up to ".". TTITLE and DTITLE lines may be
// continued on further lines of the same key.
bool ParseCddbReadReply(const std::string& reply, CddbRecord& record, std::string& error);

}  // namespace plenk
