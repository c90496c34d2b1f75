#pragma once
#include <string>
#include <vector>

namespace plenk {
struct AgentSettings;
struct DownloadItem;

// The folders outside the home that processing writes whole files into, where
// a killed copy or write leaves its temporary file: the copy and move rules'
// folders, the SD and HD folders of "postProcess.xml", the delivery XMLs' own
// folder and the media library.
std::vector<std::string> WriterTargetFolders(const AgentSettings& settings);

// The folder of a video's SD/HD copy, by its Format.
std::string SdHdFolder(const AgentSettings& settings, int format);

// Every folder the processing of `item` writes files into: its download
// folder, its delivery XML's folder, its SD/HD folder for a video, and
// WriterTargetFolders.
std::vector<std::string> DeliveryWriteFolders(const AgentSettings& settings, const DownloadItem& item);

}  // namespace plenk
