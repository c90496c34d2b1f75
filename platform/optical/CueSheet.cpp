/*
 * Reads and writes the cue sheets of image drives. ListCueFiles gathers the files a cue names,
 * each with its highest INDEX position, so that the image drive can check their sizes.
 * CueSheetText goes the other way and lays a job's tracks end to end in one bin. Both count
 * positions in sectors, 75 to the second.
 */
#include "platform/optical/CueSheet.h"

#include "platform/fs/AtomicFile.h"
#include "platform/optical/AudioDiscJob.h"

#include <cstdio>
#include <sstream>

namespace plenk::platform {

namespace {

constexpr std::size_t kMaxCueBytes = 1 << 20;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "disc.cue" gives ".", and "/disc.cue" gives an empty folder, which still forms a correct
    // path once the caller adds "/".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A cue string cannot hold a double quote or a line break.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // The cast matters where char is signed: UTF-8 bytes above 0x7f would compare as negative and
    // turn into spaces.
    for (char c : text) out += c == '"' ? '\'' : (static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    return out + "\"";
}

std::string FileNameOf(const std::string& rest)
{
    // A quoted name may hold spaces, a bare one ends at the first: both "my disc.bin" in quotes
    // and disc.bin before BINARY come out whole. A missing closing quote gives an empty name,
    // which ListCueFiles rejects.
    const auto open = rest.find('"');
    if (open != std::string::npos) {
        const auto close = rest.find('"', open + 1);
        return close == std::string::npos ? std::string() : rest.substr(open + 1, close - open - 1);
    }
    std::istringstream words(rest);
    std::string name;
    words >> name;
    return name;
}

}  // namespace

bool ListCueFiles(const std::string& cuePath, std::vector<CueFile>& files, std::string& error)
{
    files.clear();
    std::string text;
    if (!ReadRegularFile(cuePath, kMaxCueBytes, text, &error)) return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "FILE") {
            std::string rest;
            std::getline(words, rest);
            const std::string name = FileNameOf(rest);
            if (name.empty()) {
                error = "a FILE line without a name in " + cuePath;
                return false;
            }
            files.push_back({name[0] == '/' ? name : FolderOf(cuePath) + "/" + name, 0});
        } else if (keyword == "INDEX" && !files.empty()) {
            int number = 0, m = 0, s = 0, f = 0;
            std::string position;
            words >> number >> position;
            if (std::sscanf(position.c_str(), "%d:%d:%d", &m, &s, &f) == 3) {
                // Minutes, seconds and frames: 03:20:15 is (3 * 60 + 20) * 75 + 15 = sector 15015.
                const std::int64_t sector = (std::int64_t(m) * 60 + s) * 75 + f;
                if (sector > files.back().lastIndexSector) files.back().lastIndexSector = sector;
            }
        }
    }
    if (files.empty()) {
        error = "no FILE in " + cuePath;
        return false;
    }
    return true;
}

std::string CueSheetText(const std::string& binName, const AudioDiscJob& job)
{
    std::ostringstream cue;
    // Texts ahead of the first TRACK line apply to the whole disc, so these must stay above the
    // loop.
    if (!job.DiscPerformer().empty()) cue << "PERFORMER " << Quoted(job.DiscPerformer()) << "\n";
    if (!job.DiscTitle().empty()) cue << "TITLE " << Quoted(job.DiscTitle()) << "\n";
    cue << "FILE " << Quoted(binName) << " BINARY\n";
    std::int64_t sector = 0;
    int number = 1;
    for (const BurnTrack& track : job.Tracks()) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", number);
        cue << line;
        // Titles go straight into the stream, as their length could exceed the fixed line buffer.
        if (!track.title.empty()) cue << "    TITLE " << Quoted(track.title) << "\n";
        if (!track.performer.empty()) cue << "    PERFORMER " << Quoted(track.performer) << "\n";
        // The reverse of the sum in ListCueFiles: sector 15015 is 200 seconds and 15 frames,
        // written 03:20:15.
        std::snprintf(line, sizeof line, "    INDEX 01 %02d:%02d:%02d\n", int(sector / 75 / 60), int(sector / 75 % 60),
                      int(sector % 75));
        cue << line;
        // number starts at 1 but TrackSectors at 0. The running sum is where the next track begins
        // in the bin.
        sector += job.TrackSectors(number - 1);
        ++number;
    }
    return cue.str();
}

}  // namespace plenk::platform
