/*
 * Prepares the record for a video check by combining the file's media properties with the agent
 * settings that choose which tests run. It runs no test itself: the QA level and the test results
 * are not set here and keep the record's initial values.
 */
#include "upload/files/qa/VideoQARecord.h"

#include "core/media/MediaFileProperties.h"
#include "core/settings/AgentSettings.h"
#include "upload/files/FileInspection.h"
#include "upload/files/UploadFileTypes.h"

namespace plenk {

VideoQARecord VideoQARecordFor(const std::string& path, const VideoFileProperties& properties,
                               const AgentSettings& settings)
{
    VideoQARecord record;
    // 0 stands for HD video and 1 for everything else.
    record.uploadType = IsHdVideo(properties) ? 0 : 1;
    record.videoBitRate = properties.bitRate;
    // An original size of 0 counts as not given: original 0 with width 1920 records 1920, while
    // original 1440 with width 1920 records 1440. Height is chosen the same way, on its own.
    record.width = properties.widthOriginal != 0 ? properties.widthOriginal : properties.width;
    record.height = properties.heightOriginal != 0 ? properties.heightOriginal : properties.height;
    record.aspectRatio = properties.displayAspectRatio;
    record.frameRateText = properties.frameRateText;
    record.audioChannels = properties.audioChannels;
    record.audioSamplingRate = properties.audioSamplingRate;
    record.audioBitDepth = properties.audioBitDepth;
    record.codecId = properties.codecId;
    record.bitRateMode = properties.bitRateMode;
    record.scanType = properties.scanType;
    record.scanOrder = properties.scanOrder;
    record.dropFrame = properties.dropFrame;
    record.audioFormat = properties.audioFormat;
    record.filePath = path;
    record.fileName = SplitFileName(path).name;
    record.qaFolder = settings.home_folder;
    record.runMono = settings.run_mono_test;
    record.runPhase = settings.run_phase_test;
    record.runPeak = settings.run_peak_test;
    record.runLoudness = settings.run_loudness_test;
    record.runChromaLuma = settings.run_chromaLuma_test;
    record.runFieldDominance = settings.run_fieldDominance_test;
    return record;
}

}  // namespace plenk
