#pragma once
#include <string>

namespace TagLib::ID3v2 {
class Tag;
}

namespace plenk {

// Frame id of the attached picture; its text is the path of the image file.
inline constexpr char kId3PictureFrame[] = "APIC";

// Replaces every frame `frameId` ("TIT2", "APIC" ...) in the tag by one new
// frame holding `text` (UTF-8; stored as Latin-1 when it fits, else UTF-16).
// An empty text only removes. For the picture the image file is read first
// and attached as the front cover with the MIME type of its real bytes;
// std::system_error when it cannot be read (the tag is then left unchanged).
void SetId3Frame(const std::string& frameId, TagLib::ID3v2::Tag& tag, const std::string& text);

// The descriptive fields of a delivery that go into an MP3's ID3 tag.
struct Id3DeliveryFields {
    std::string title;
    std::string artist;
    std::string length;
    std::string trackNumber;
    std::string album;
    std::string composer;
    std::string copyrightOwner;
    std::string copyrightDate;
    std::string isrc;
};

// Sets the delivery's frames (and the picture when `imagePath` is not empty)
// in the MP3's ID3v2 tag and writes the tag back as ID3v2.3. The file is
// rewritten through a copy and renamed, so it is never left half-tagged.
// False with `error` set when the file cannot be tagged or the picture cannot
// be read; in the latter case the text frames are written all the same.
// With `outputPath` the tagged copy goes there instead and `mp3Path` stays as it is.
bool WriteDeliveryId3Tag(const std::string& mp3Path, const Id3DeliveryFields& fields, const std::string& imagePath,
                         std::string& error, const std::string& outputPath = {});

}  // namespace plenk
