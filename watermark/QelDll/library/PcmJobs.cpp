// The headerless 16-bit PCM file jobs.
#include "platform/codecs/MediaFileIo.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelDll/library/JobSupport.h"

#include <cstdio>

namespace qel {

namespace {

// The result of fclose is dropped here, so a written file whose last flush matters has to be
// closed by hand. A File holding null after a failed open is fine: unique_ptr calls no deleter for
// null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The returned function keeps the bare pointer, so the File must stay open for the whole pass. A
// short read is a failure even at the end of the file, though `got` still tells how many bytes
// came.
ReadBlock ReadFrom(std::FILE* file)
{
    return [file](std::uint8_t* buffer, std::size_t size, std::size_t& got) {
        got = std::fread(buffer, 1, size, file);
        return got == size ? 0 : QEL_STATUS_READ_FAILED;
    };
}

}  // namespace

// Each step runs only while `status` is 0, so the first failure is the one reported.
void WatermarkCodecManager::EmbedPcmFile(WatermarkJobRecord& job)
{
    JobReport report(job);
    payloadLength = job.payloadLength;
    std::int32_t status = CheckPayload(job.payload, job.payloadLength);
    {
        File input(status == 0 ? plenk::platform::OpenFileStream(job.inputPath, "rb") : nullptr);
        PendingOutput output(job);
        // Opened only once the input is, so a bad payload or missing input creates no temporary
        // file. Declared after `output`, it is also closed before `output` is destroyed on an
        // early exit.
        File out(input ? plenk::platform::OpenFileStream(output.temp(), "wb") : nullptr);
        if (status == 0 && !input) status = QEL_STATUS_PCM_OPEN_FAILED;
        if (status == 0 && !out) status = output.Failed(QEL_STATUS_PCM_OPEN_FAILED);
        std::unique_ptr<WatermarkEngine> engine;
        if (status == 0) status = MakeEngine(job.sampleRate, job.channels, 2, engine);
        if (status == 0 && !engine->PrepareEmbedding(job.payload, job.payloadLength)) status = QEL_STATUS_BAD_PAYLOAD;
        if (status == 0) {
            status = EmbedPass(
                *engine, plenk::codecs::FileSizeOf(input.get()), ReadFrom(input.get()),
                [&](const std::uint8_t* buffer, std::size_t size) {
                    return std::fwrite(buffer, 1, size, out.get()) == size ? 0 : output.Failed(QEL_STATUS_WRITE_FAILED);
                },
                report, *job.runStatus);
            if (status == 0 && !report.Stopped() && !engine->embedPassDone()) status = QEL_STATUS_TOO_SHORT;
            // fclose comes first in the condition so that the file is closed whatever the status.
            // It writes out the buffered bytes, so a full disk may show only here, and the
            // read-back below needs them in the file. release() prevents a second close.
            if (std::fclose(out.release()) != 0 && status == 0) status = output.Failed(QEL_STATUS_WRITE_FAILED);
            if (status == 0 && !report.Stopped() &&
                !PcmReadsBack(output.temp(), job.sampleRate, job.channels, job.payload, job.payloadLength))
                status = QEL_STATUS_VERIFY_FAILED;
            if (status == 0 && !output.Commit()) status = QEL_STATUS_WRITE_FAILED;
        }
    }
    // The inner scope has closed the files by now, before the end is reported.
    report.EndRunStatus();
    if (status == 0) report.Percent(100);
    report.End(status, 1);
}

void WatermarkCodecManager::DetectPcmFile(WatermarkJobRecord& job)
{
    JobReport report(job);
    payloadLength = job.payloadLength;
    std::int32_t status = 0;
    {
        File input(plenk::platform::OpenFileStream(job.inputPath, "rb"));
        if (!input) status = QEL_STATUS_PCM_OPEN_FAILED;
        std::unique_ptr<WatermarkEngine> engine;
        if (status == 0) status = MakeEngine(job.sampleRate, job.channels, 2, engine);
        if (status == 0 && !engine->PrepareDetection(job.payloadLength)) status = QEL_STATUS_BAD_PAYLOAD;
        bool found = false;
        // Finding no mark is not an error: `status` stays 0 and `found` carries the answer to
        // ReportDetection.
        if (status == 0)
            status = DetectPass(*engine, plenk::codecs::FileSizeOf(input.get()), ReadFrom(input.get()), &report,
                                *job.runStatus, found);
        if (status == 0) ReportDetection(job, report, engine.get(), found);
    }
    report.EndRunStatus();
    report.End(status, 0);
}

}  // namespace qel
