/*
 * Carries the media library groups and the tag switches between the settings record and the page,
 * filling in a default folder when a move is on without one. That default is applied in two
 * places, on a click of the move box and again on storing; a file that already held a move without
 * a folder stays so if the group is untouched.
 */
#include "preferences/logic/ItunesPageRules.h"

#include "preferences/logic/PageStore.h"

namespace plenk {
namespace {

MediaLibraryGroup FillGroup(int move, const std::string& folder, int remove)
{
    return {move == 1, folder, remove == 1};
}

void StoreGroup(const MediaLibraryGroup& group, int& move, std::string& folder, int& remove, bool& changed)
{
    // A move that is on with an empty folder in the file is shown so, and
    // an untouched group leaves it so.
    const bool storedOnWithoutFolder = move == 1 && folder.empty();
    // Overwrites `move`, so the stored state has to be captured above first.
    StoreSwitch(move, group.move, changed);
    // Stored 0, box ticked, folder empty: the default is stored. Stored 1 with an empty folder: it
    // stays empty.
    const bool defaultFolder = move == 1 && group.folder.empty() && !storedOnWithoutFolder;
    StoreSwitch(remove, group.remove, changed);
    StoreIfDifferent(folder, defaultFolder ? std::string(kDefaultPlaylistFolder) : group.folder, changed);
}

}  // namespace

ItunesPageControls FillItunesPage(const PreferenceSettings& s)
{
    ItunesPageControls c;
    c.audio = FillGroup(s.move_Audio_to_iTunes, s.iTunes_Audio_Directory, s.iTunes_remove_Audio_download);
    c.video = FillGroup(s.move_Video_to_iTunes, s.iTunes_Video_Directory, s.iTunes_remove_Video_download);
    c.embedId3 = s.mp3_id3_sync == 1;
    c.embedImage = s.mp3_id3_image_sync == 1;
    return c;
}

std::string FolderAfterMoveClicked(bool moveNowOn, const std::string& lastTakenFolder)
{
    return moveNowOn && lastTakenFolder.empty() ? std::string(kDefaultPlaylistFolder) : lastTakenFolder;
}

bool StoreItunesPage(const ItunesPageControls& c, PreferenceSettings& s)
{
    bool changed = false;
    StoreGroup(c.audio, s.move_Audio_to_iTunes, s.iTunes_Audio_Directory, s.iTunes_remove_Audio_download, changed);
    StoreSwitch(s.mp3_id3_sync, c.embedId3, changed);
    StoreSwitch(s.mp3_id3_image_sync, c.embedImage, changed);
    StoreGroup(c.video, s.move_Video_to_iTunes, s.iTunes_Video_Directory, s.iTunes_remove_Video_download, changed);
    return changed;
}

}  // namespace plenk
