/*
 * Copies a delivered video and its delivery XML into the folders configured for the contact lists
 * the delivery was sent to. One reader loads both lists, the delivery's own and the configured
 * one, and the run pairs their entries by ContactListID. Each pair is handled alone: a problem is
 * logged and the next pair goes on, and the caller gets no result. No state is held between calls,
 * so the files already standing in a folder decide what a repeated run leaves out.
 */
#include "download/processing/PostProcess.h"

#include "core/log/Log.h"
#include "core/util/Utility.h"
#include "platform/fs/FileIo.h"
#include "platform/fs/OwnFolder.h"
#include "platform/fs/PathNames.h"
#include "platform/xml/XmlFile.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace plenk {
namespace {

constexpr const char* kUnit = "DlgDownload";
constexpr size_t kMaxDestinations = 1500;

std::string FirstChildText(const pugi::xml_node& node, const char* name)
{
    pugi::xml_node child = node.child(name);
    // A missing child and an empty one look the same to the caller; a destination whose folder
    // comes back empty is passed over later.
    return child ? platform::ElementText(child) : std::string();
}

// The whole text has to be the number, apart from white space around it: "12 " gives 12, while
// "12a" gives nothing, so a damaged ID cannot match another list by its leading digits.
std::optional<int> ContactListIdOf(const pugi::xml_node& destination)
{
    pugi::xml_node id = destination.child("ContactListID");
    if (!id) return std::nullopt;
    std::string text = platform::ElementText(id);
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
    // Where long has 64 bits, 3000000000 passes strtol without ERANGE; only the 32-bit limits keep
    // the cast below from changing it.
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN ||
        value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

// Says what other than a regular file stands at a name the post-processing
// reads or would write; true when something does. Nothing there is opened:
// a FIFO would hold the caller until a writer came.
bool SaidNotARegularFile(const std::string& path)
{
    const std::string kind = platform::NonRegularFileAt(path);
    if (kind.empty()) return false;
    WriteLogError("CDLGDOWNLOAD: Post Process " + path + " is " + kind + ", not a regular file; it is left alone.",
                  PLENK_LOCATION(kUnit));
    return true;
}

// Whether anything stands at a name the post-processing would write: what is
// not a regular file there is said, and taken as a file already there.
bool NameTaken(const std::string& path) { return platform::IsRegularFile(path) || SaidNotARegularFile(path); }

}  // namespace

bool ReadPostProcessDestinations(const std::string& path, std::vector<PostProcessDestination>& destinations)
{
    // Cleared before loading, so a failed read leaves an empty list and not the entries of an
    // earlier call.
    destinations.clear();
    platform::XmlFile document;
    if (!document.Load(path)) {
        WriteLogDebug("CDLGDOWNLOAD: Post Process unable to load the XML file " + path + ".", PLENK_LOCATION(kUnit));
        return false;
    }
    pugi::xml_node list = document.SelectElement("*/Destinations");
    if (!list) {
        WriteLogDebug("CDLGDOWNLOAD: Post Process unable to load any destinations in the XML file " + path + ".",
                      PLENK_LOCATION(kUnit));
        return false;
    }
    for (pugi::xml_node node : list.children("Destination")) {
        // Entries past the limit are dropped silently and the read still counts as successful.
        if (destinations.size() == kMaxDestinations) break;
        destinations.push_back({ContactListIdOf(node), FirstChildText(node, "ContactListName"),
                                FirstChildText(node, "SDFolder"), FirstChildText(node, "HDFolder")});
    }
    return true;
}

bool SplitPathParts(const std::string& folder)
{
    // Only absolute folders: a relative one would land wherever the program was started.
    if (folder.empty() || folder[0] != '/') return false;
    // The search starts after the leading slash: "/a/b/c" makes "/a" and "/a/b" here, and the last
    // level below. Results are ignored because a level that already exists fails too; a real
    // failure shows at the last level.
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0755);
    if (mkdir(folder.c_str(), 0755) == 0) return true;
    struct stat st {};
    // mkdir also fails when the folder is already there. stat follows links, so a link to a folder
    // is accepted, while a regular file at the name is not.
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path)
{
    if (platform::IsRegularFile(path)) return true;
    SaidNotARegularFile(path);
    return false;
}

void RunPostProcess(const std::string& configPath, const std::string& deliveryXmlPath, const std::string& videoPath,
                    int format, bool goingOn)
{
    std::vector<PostProcessDestination> sentTo, configured;
    WriteLogDebug("CDLGDOWNLOAD: Post Process parsing XML file " + deliveryXmlPath + ".", PLENK_LOCATION(kUnit));
    bool deliveryRead = ReadPostProcessDestinations(deliveryXmlPath, sentTo);
    WriteLogDebug("CDLGDOWNLOAD: Post Process loading postProcess XML file " + configPath + ".", PLENK_LOCATION(kUnit));
    // The check comes before the load so that a FIFO at the configuration's name is never opened,
    // which could block the worker.
    bool configRead = FileExists(configPath) && ReadPostProcessDestinations(configPath, configured);
    if (!deliveryRead || !configRead) {
        WriteLogDebug("CDLGDOWNLOAD: Post Process no actions taken, XML files not loaded.", PLENK_LOCATION(kUnit));
        return;
    }
    std::string videoName = platform::NameAfterLastSlash(videoPath), xmlName = platform::NameAfterLastSlash(deliveryXmlPath);
    for (const auto& delivery : sentTo) {
        for (const auto& destination : configured) {
            // Two empty optionals compare equal, so without the first test an entry with no ID
            // would match every configured one that has none.
            if (!delivery.ContactListID || destination.ContactListID != delivery.ContactListID) continue;
            // Formats 0 and 2 take the SD folder, 1 and 3 the HD folder. Any other format leaves
            // the folder empty, and the pair is skipped.
            bool sd = format == 0 || format == 2, hd = format == 1 || format == 3;
            std::string folder = sd ? destination.SDFolder : hd ? destination.HDFolder : std::string();
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            if (folder.empty()) continue;
            if (!SplitPathParts(folder)) {
                WriteLogDebug("CDLGDOWNLOAD: Post Process could not create directory " + folder + ".",
                              PLENK_LOCATION(kUnit));
                continue;
            }
            std::string target = folder + "/" + videoName;
            std::string xmlTarget = folder + "/" + xmlName;
            // Two contact lists may share one folder: the second pair then finds the first pair's
            // copy here and does not write it again.
            if (NameTaken(target)) {
                WriteLogDebug("CDLGDOWNLOAD: Post Process No copy as the file " + target + " already exists.",
                              PLENK_LOCATION(kUnit));
                // On a first run the video found here is taken for somebody else's and gets no
                // XML. When going on, the XML is added only if its name is still free.
                if (goingOn && !NameTaken(xmlTarget) && CopyFileWhole(deliveryXmlPath, xmlTarget))
                    WriteLogDebug("CDLGDOWNLOAD: Post Process copied the xml file " + xmlTarget +
                                      " that an earlier run left out.",
                                  PLENK_LOCATION(kUnit));
                continue;
            }
            // The video goes first and the XML only after it succeeded, so a failed video copy
            // leaves no new XML behind. A run killed between the two leaves the video alone, which
            // is the case `goingOn` completes.
            if (!CopyFileWhole(videoPath, target)) {
                WriteLogDebug(
                    "CDLGDOWNLOAD: Post Process copy of file from " + videoPath + " to " + target + " failed.",
                    PLENK_LOCATION(kUnit));
                continue;
            }
            WriteLogDebug("CDLGDOWNLOAD: Post Process copied file from " + videoPath + " to " + target + ".",
                          PLENK_LOCATION(kUnit));
            // The XML replaces an older one only once its copy is complete;
            // nothing else at its name is replaced.
            if (SaidNotARegularFile(xmlTarget) || !CopyFileWhole(deliveryXmlPath, xmlTarget))
                WriteLogDebug("CDLGDOWNLOAD: Post Process copy of xml file from " + deliveryXmlPath + " to " +
                                  xmlTarget + " failed.",
                              PLENK_LOCATION(kUnit));
        }
    }
}

}  // namespace plenk
