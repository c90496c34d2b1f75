#pragma once
#include "preferences/settings/PreferenceSettings.h"

#include <string>

namespace plenk {

// The playlist folder a switched-on move gets when none is set.
inline constexpr const char* kDefaultPlaylistFolder = "PLENK";

// One group of the page: move to the media library, its playlist folder and
// removal after the import. The video group is hidden: its values pass through.
struct MediaLibraryGroup {
    bool move = false;
    std::string folder;
    bool remove = false;
};

struct ItunesPageControls {
    MediaLibraryGroup audio;
    MediaLibraryGroup video;
    bool embedId3 = false;
    bool embedImage = false;
};

// The record into the controls, as the file holds it.
ItunesPageControls FillItunesPage(const PreferenceSettings& settings);

// The folder edit's text after the move box is clicked: the folder as last
// taken from the controls (typing since is dropped), or the default when
// the move is now on and that is empty.
std::string FolderAfterMoveClicked(bool moveNowOn, const std::string& lastTakenFolder);

// The controls into the record; true when a stored value changed. A move
// that is on stores the default folder in place of an empty one, unless the
// file already holds it on without a folder.
bool StoreItunesPage(const ItunesPageControls& controls, PreferenceSettings& settings);

}  // namespace plenk
