#pragma once
// The attribute objects of an ASF header as a file holds them: the extended
// content description and, inside the header extension, the metadata and
// metadata library objects. Copied whole, their values keep their types
// (a DWORD stays a DWORD), every value of a multi-valued attribute and byte
// arrays such as cover art (WM/Picture), none of which FFmpeg's muxer writes.
// Beside them the script command object (timed URL and caption commands),
// which the muxer knows nothing of.
#include <cstdint>
#include <string>
#include <vector>

namespace qelaudio {

struct AsfAttributeObjects {
    std::vector<std::uint8_t> extendedContent;  // whole objects; empty when the file has none
    std::vector<std::uint8_t> metadata;
    std::vector<std::uint8_t> metadataLibrary;
    std::vector<std::uint8_t> scriptCommands;
    int audioStream = 0;  // the number of the file's (last) audio stream
    bool Empty() const
    {
        return extendedContent.empty() && metadata.empty() && metadataLibrary.empty() && scriptCommands.empty();
    }
};

// Reads the attribute objects of the ASF file at `path`; false when it cannot
// be read or is no ASF file.
bool ReadAsfAttributes(const std::string& path, AsfAttributeObjects& objects);

// Puts the objects into the header of the ASF file at `path` in place of its
// own ones of the same kind. Records of the source's audio stream go to the
// file's audio stream, those of the whole file stay; records of other
// streams, and those in a language of the source's language list, have no
// counterpart and are left out. The file is rewritten beside itself and
// renamed over; false (the file unchanged) on any failure.
bool WriteAsfAttributes(const std::string& path, const AsfAttributeObjects& objects);

}  // namespace qelaudio
