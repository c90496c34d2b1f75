// The WAV file jobs: embed through WavFileAccess (a canonical PCM WAV
// output), detect through RiffWaveReader.
#include "watermark/QelDll/library/JobSupport.h"
#include "watermark/QelDll/library/RiffWaveReader.h"
#include "watermark/QelDll/library/WavFileAccess.h"

namespace qel {

namespace {

// Opens the input and checks that it is long enough and markable.
std::int32_t OpenWavInput(WavFileAccess& reader, const WatermarkJobRecord& job, WaveFormat& format,
                          std::uint64_t& dataSize)
{
    // The caller's format and dataSize are filled before the last two checks, so they hold the
    // file's values even when the job is refused there. GetDuration refuses a format without a
    // byte rate, which makes such a file an open failure here, not an unsupported one.
    std::uint32_t seconds = 0;
    if (reader.Open(job.inputPath.c_str(), WavFileAccess::kRead) != 0 || reader.GetFormat(format) != 0 ||
        reader.GetDataSize(dataSize) != 0 || reader.GetDuration(seconds) != 0)
        return QEL_STATUS_OPEN_FAILED;
    if (!format.Markable()) return QEL_STATUS_UNSUPPORTED;
    if (seconds < static_cast<std::uint32_t>(EmbedMinimumSeconds(job.payloadLength))) return QEL_STATUS_TOO_SHORT;
    return 0;
}

}  // namespace

// Work goes on only while status is 0, so the first failure is the one reported. The marked audio
// goes to the temporary file of the pending output, and Commit is reached only once Close and the
// read-back have succeeded.
void WatermarkCodecManager::EmbedWavFile(WatermarkJobRecord& job)
{
    JobReport report(job);
    // The manager's own payloadLength takes the job's value before the payload is checked, so it
    // changes even when the job is then refused.
    payloadLength = job.payloadLength;
    std::int32_t status = CheckPayload(job.payload, job.payloadLength);
    {
        WavFileAccess reader;
        WaveFormat format;
        std::uint64_t dataSize = 0;
        if (status == 0) status = OpenWavInput(reader, job, format, dataSize);
        std::unique_ptr<WatermarkEngine> engine;
        if (status == 0) status = MakeEngine(format.sampleRate, format.channels, format.bitsPerSample / 8, engine);
        if (status == 0 && !engine->PrepareEmbedding(job.payload, job.payloadLength)) status = QEL_STATUS_BAD_PAYLOAD;
        // Must be declared before writer: locals are destroyed in reverse order, so the writer is
        // gone before the pending output is.
        PendingOutput output(job);
        WavFileAccess writer;
        // Chunks around the data (LIST, cart, ...) and bytes behind the RIFF
        // are carried over as they are.
        std::vector<std::uint8_t> before;
        std::vector<std::uint8_t> after;
        std::vector<std::uint8_t> trailing;
        if (status == 0 && reader.GetOtherChunks(before, after, trailing) != 0) status = QEL_STATUS_READ_FAILED;
        if (status == 0 &&
            (writer.Open(output.temp().c_str(), WavFileAccess::kWrite) != 0 || writer.SetFormat(format) != 0 ||
             writer.SetOtherChunks(std::move(before), std::move(after), std::move(trailing)) != 0))
            status = output.Failed(QEL_STATUS_OPEN_FAILED);
        if (status == 0) {
            status = EmbedPass(
                *engine, dataSize,
                [&](std::uint8_t* buffer, std::size_t size, std::size_t& got) {
                    return reader.Read(buffer, size, got) == 0 ? 0 : QEL_STATUS_READ_FAILED;
                },
                [&](const std::uint8_t* buffer, std::size_t size) {
                    std::size_t written = 0;
                    return writer.Write(buffer, size, written) == 0 ? 0 : output.Failed(QEL_STATUS_WRITE_FAILED);
                },
                report, *job.runStatus);
            // A job that was not stopped but never laid down a whole mark
            // made a copy nobody can read a payload from.
            if (status == 0 && !report.Stopped() && !engine->embedPassDone()) status = QEL_STATUS_TOO_SHORT;
            // Close stands first in the condition so that it also runs after a failed pass; its
            // result counts only when nothing failed earlier. It must come before the read-back,
            // because the header is written at Close.
            if (writer.Close() != 0 && status == 0) status = output.Failed(QEL_STATUS_WRITE_FAILED);
            // A stopped job skips this check and the whole-mark check above, but its copy is still
            // committed when status is 0.
            if (status == 0 && !report.Stopped() && !WavReadsBack(output.temp(), job.payload, job.payloadLength))
                status = QEL_STATUS_VERIFY_FAILED;
            if (status == 0 && !output.Commit()) status = QEL_STATUS_WRITE_FAILED;
            if (status == 0) report.Percent(100);
        }
    }
    report.EndRunStatus();
    report.End(status, 1);
}

void WatermarkCodecManager::DetectWavFile(WatermarkJobRecord& job)
{
    JobReport report(job);
    payloadLength = job.payloadLength;
    std::int32_t status = 0;
    {
        RiffWaveReader reader;
        WaveFormat format;
        RiffChunk riff;
        RiffChunk data;
        // The byte rate is tested first because the length check below divides by it. That
        // division drops the fraction: 1000000 bytes of 16-bit stereo at 44100 Hz, 176400 bytes a
        // second, count as 5 seconds.
        if (reader.OpenWave(job.inputPath.c_str(), format, riff) != 0 || format.ByteRate() == 0)
            status = QEL_STATUS_OPEN_FAILED;
        else if (reader.FindData(data, riff) != 0)
            status = QEL_STATUS_READ_FAILED;
        else if (!format.Markable())
            status = QEL_STATUS_UNSUPPORTED;
        else if (data.size / format.ByteRate() < static_cast<std::uint64_t>(DetectMinimumSeconds(job.payloadLength)))
            status = QEL_STATUS_TOO_SHORT;
        std::unique_ptr<WatermarkEngine> engine;
        if (status == 0) status = MakeEngine(format.sampleRate, format.channels, format.bitsPerSample / 8, engine);
        if (status == 0 && !engine->PrepareDetection(job.payloadLength)) status = QEL_STATUS_BAD_PAYLOAD;
        bool found = false;
        if (status == 0)
            status = DetectPass(
                *engine, data.size,
                [&](std::uint8_t* buffer, std::size_t size, std::size_t& got) {
                    return reader.ReadData(size, buffer, data, got) == 0 ? 0 : QEL_STATUS_READ_FAILED;
                },
                &report, *job.runStatus, found);
        // Runs after every completed pass, with or without a mark. Finding none is a result and
        // not an error, so End still gets status 0.
        if (status == 0) ReportDetection(job, report, engine.get(), found);
    }
    report.EndRunStatus();
    report.End(status, 0);
}

}  // namespace qel
