#pragma once
// The tags that stand after an MP3's audio, before an ID3v1 tag at the very
// end: APEv2, Lyrics3 and ID3v2 with a footer. The MP3 checker steps over
// them; the MP3 reader keeps them for the copy.
#include <cstdint>
#include <cstdio>

namespace plenk::codecs {

// Size of an APEv2 tag whose 32-byte footer ends at `end` (its header
// counted when the footer says one is there); 0 when there is none. False on
// a read error.
bool ReadApeTagSize(std::FILE* file, std::int64_t end, std::int64_t& size);

// Size of a Lyrics3 tag ending at `end` ("LYRICS200" or "LYRICSEND" after
// six digits of size): 0 when there is none, -1 when the size does not lead
// to its "LYRICSBEGIN". False on a read error.
bool ReadLyrics3Size(std::FILE* file, std::int64_t end, std::int64_t& size);

// Start of the APEv2, Lyrics3 and footed ID3v2 tags, in any number and
// order, that end at `end` and lie wholly after `audioStart`; `end` when
// there are none. Each tag is taken only where its own bytes confirm it (an
// APEv2 header where the footer promises one, "LYRICSBEGIN" where a Lyrics3
// tag starts, the ID3v2 header its footer repeats) and no run of frames
// starts inside it. A Lyrics3 v1 tag, which has no size, starts at its
// "LYRICSBEGIN" within 5,100 bytes of lyrics. False on a read error.
bool FindTrailingTags(std::FILE* file, std::int64_t audioStart, std::int64_t end, std::int64_t& start);

}  // namespace plenk::codecs
