/*
 * Collects the folders that processing writes to, from the settings and, for one delivery, from
 * the item's own destination. DeliveryWriteFolders starts with the list of WriterTargetFolders and
 * adds what depends on the item. The lists are built from strings alone: a folder may appear
 * twice, and none is checked for existence.
 */
#include "download/processing/WriterTargetFolders.h"

#include "core/settings/AgentSettings.h"
#include "core/util/NoSpaceNote.h"
#include "download/delivery/DeliveryXml.h"
#include "download/delivery/DownloadItem.h"
#include "download/medialibrary/MediaLibrary.h"
#include "download/processing/PostProcess.h"
#include "download/processing/ProcessingSteps.h"
#include "download/processing/UserCopyMoveRules.h"

namespace plenk {

std::vector<std::string> WriterTargetFolders(const AgentSettings& settings)
{
    std::vector<std::string> folders;
    // Rules are numbered from 1, so the last number is included.
    for (int n = 1; n <= kCopyMoveRuleCount; ++n) {
        const CopyMoveRule rule = CopyMoveRuleOf(settings, n);
        // The EXE action's path is a command line, not a folder.
        if (rule.action != kRuleExe && !rule.path.empty()) folders.push_back(rule.path);
    }
    // With an empty home this would name a path at the file system's root, so the check below
    // tests the home first. A missing or unreadable file simply adds no folders.
    const std::string postProcess = settings.home_folder + "/data/config/postProcess.xml";
    std::vector<PostProcessDestination> destinations;
    if (!settings.home_folder.empty() && FileExists(postProcess) &&
        ReadPostProcessDestinations(postProcess, destinations)) {
        for (const PostProcessDestination& destination : destinations)
            for (const std::string* folder : {&destination.SDFolder, &destination.HDFolder})
                if (!folder->empty()) folders.push_back(*folder);
    }
    // A killed run's XML write may have no record left to name it.
    if (const std::string xmlFolder = DeliveryXmlFolder(settings); !xmlFolder.empty()) folders.push_back(xmlFolder);
    // Added without a condition, whatever the settings hold.
    folders.push_back(MediaLibrary::DefaultFolder());
    return folders;
}

std::string SdHdFolder(const AgentSettings& settings, int format)
{
    return settings.video_download_folder + (IsSd(format) ? "/SD" : "/HD");
}

std::vector<std::string> DeliveryWriteFolders(const AgentSettings& settings, const DownloadItem& item)
{
    std::vector<std::string> folders = WriterTargetFolders(settings);
    const std::string destination = GetItemDestinationPath(item);
    // An item without a destination path still gets the general folders, and a video its SD or HD
    // folder.
    if (!destination.empty()) {
        folders.push_back(FolderOfPath(destination));
        folders.push_back(FolderOfPath(DeliveryXmlPathFor(settings, destination)));
    }
    if (item.kind == kVideoItem) folders.push_back(SdHdFolder(settings, item.Format));
    return folders;
}

}  // namespace plenk
