#pragma once
// Tags made by hand, as taggers leave them before, between or after MP3
// frames, and with sizes that claim more than the tag.
#include <cstdint>
#include <string>

namespace plenk::test {

// Seven bits a byte, as ID3v2 sizes are written.
std::string Synchsafe(std::uint32_t size);
// An ID3v2.3 header that claims a body of `body` bytes.
std::string Id3v2Header(std::uint32_t body);
// An ID3v2 text frame ("TIT2" ...) holding `text` as UTF-8.
std::string Id3v2TextFrame(const std::string& id, const std::string& text);
// An ID3v2.4 tag around `frames`, with the footer that repeats its header.
std::string FootedId3v24Tag(const std::string& frames);
// An ID3v2 tag of `version` 3 or 4 (the latter with its footer) holding a
// front cover of `pictureBytes` bytes (a JPEG's start, then noise): what a
// tagger puts before MPEG audio.
std::string Id3v2CoverTag(int version, std::size_t pictureBytes);
// The 32-byte footer of an APEv2 tag without a header that claims `size`
// bytes (the footer counted): the size alone says where the tag begins.
std::string ApeFooterOnly(std::uint32_t size);
// "LYRICSBEGIN", `bytes`, then the Lyrics3 v2 end whose size leads back to it.
std::string AroundLyrics3v2(const std::string& bytes);

}  // namespace plenk::test
