#pragma once
#include <optional>
#include <string>
#include <vector>

namespace plenk {

// One "Destination" of "postProcess.xml" (all four fields) or of a delivery
// XML (ContactListID and ContactListName). Without a numeric ContactListID
// it matches nothing.
struct PostProcessDestination {
    std::optional<int> ContactListID;
    std::string ContactListName;
    std::string SDFolder;
    std::string HDFolder;
};

// The "Destination" children of the first "Destinations" below the root, up
// to 1,500. False when the file cannot be loaded or has no "Destinations",
// with a debug line naming the file ("Post Process unable to load ...").
bool ReadPostProcessDestinations(const std::string& path, std::vector<PostProcessDestination>& destinations);

// Creates the absolute folder and every missing level above it. True when it exists afterwards.
bool SplitPathParts(const std::string& folder);

// True when a regular file (or a link to one) stands at `path`, found
// without opening it. Anything else there is said in the log (the name and
// what stands there) and counts as no file.
bool FileExists(const std::string& path);

// Copies the video and its delivery XML into the SD or HD folder (by
// `format`) of every destination of "postProcess.xml" (`configPath`) whose
// ContactListID is one the delivery was sent to. A file already there is
// kept, and so is anything else at the name (said); every problem is logged
// and skipped. `goingOn`: a run killed in the
// middle began this before, so a video copy found there may be its own, and
// gets the XML beside it that the killed run may not have copied yet.
void RunPostProcess(const std::string& configPath, const std::string& deliveryXmlPath, const std::string& videoPath,
                    int format, bool goingOn = false);

}  // namespace plenk
