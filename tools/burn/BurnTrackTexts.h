#pragma once
// What the burn list shows of a chosen audio file before it is copied: its
// kind by extension, and the title and artist it carries.
#include <string>

namespace plenk {

enum class BurnSourceKind { None, Wav, Mp3, Wma };

// The text after the last ".", upper-cased ("" without one).
std::string UpperExtension(const std::string& path);
// WAV, MP3 and WMA by extension; anything else is None.
BurnSourceKind BurnSourceKindOf(const std::string& path);

struct BurnTrackTexts {
    std::string title;
    std::string artist;
};

// WAV: the file name without extension and the name of its folder. MP3: the
// ID3v2 TIT2 and the first of TPE1, TPE2, TOPE; WMA: the ASF title and
// author. A missing or unreadable text is "Unknown".
BurnTrackTexts ReadBurnTrackTexts(const std::string& path, BurnSourceKind kind);

}  // namespace plenk
