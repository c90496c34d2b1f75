/*
 * Turns a finished video check's record into the address of its result page and a caption for the
 * file. The address is built from the connection settings and the parameter list, so a parameter
 * added to the list reaches the page without further changes.
 */
#include "upload/files/qa/VideoQAPage.h"

#include "core/http/UrlText.h"
#include "core/settings/ConnectionSettings.h"

namespace plenk {

namespace {
// Where the page opens inside the result window.
constexpr int kPageTop = 20;
constexpr int kPageLeft = 20;
}  // namespace

// Numbers are converted with to_string and texts are passed raw; encoding is left to
// VideoQAPageAddress, so doing it here would encode twice.
std::vector<std::pair<std::string, std::string>> VideoQAPageParameters(const VideoQARecord& record)
{
    const auto number = [](std::int32_t value) { return std::to_string(value); };
    return {
        {"videoQALevel", number(record.qaLevel)},
        {"videoQAComplete", "1"},
        {"vbr", number(record.videoBitRate)},
        {"vw", number(record.width)},
        {"vh", number(record.height)},
        {"var", record.aspectRatio},
        {"vfr", record.frameRateText},
        {"aac", number(record.audioChannels)},
        {"asr", number(record.audioSamplingRate)},
        {"abd", number(record.audioBitDepth)},
        {"uploadTypeID", number(record.uploadType)},
        {"vc", record.codecId},
        {"brm", record.bitRateMode},
        {"sot", record.scanType},
        {"aso", record.scanOrder},
        {"df", record.dropFrame},
        {"af", record.audioFormat},
        {"advanceAudioMono", number(record.monoResult)},
        {"advanceAudioPhase", number(record.phaseResult)},
        {"advanceAudioPeak", number(record.peakResult)},
        {"advanceAudioLoudness", number(record.loudnessResult)},
        {"advanceChromaLuma", number(record.chromaLumaResult)},
        {"advanceFieldDom", number(record.fieldDominanceResult)},
        {"top", number(kPageTop)},
        {"left", number(kPageLeft)},
    };
}

std::string VideoQAPageAddress(const ConnectionSettings& connection, const VideoQARecord& record)
{
    std::string address = connection.protocol + "://" + connection.host + ":" + connection.port + kVideoQAPagePath;
    // The first parameter follows '?' and later ones '&': a qaLevel of 2 starts the query as
    // "?videoQALevel=2&videoQAComplete=1".
    char separator = '?';
    for (const auto& [name, value] : VideoQAPageParameters(record)) {
        // Names are fixed plain words and go in as they are; an '&' inside a value would otherwise
        // start a new parameter.
        address += separator + name + "=" + PercentEncode(value);
        separator = '&';
    }
    return address;
}

std::string ProcessedFileText(const VideoQARecord& record) { return "Processed File: " + record.fileName; }

}  // namespace plenk
