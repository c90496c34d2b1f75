// The MP3 file jobs: the audio library decodes to 16-bit PCM and encodes the
// marked PCM with the input's stream format, carrying the ID3 tags over.
#include "platform/codecs/Mp3FrameHeader.h"
#include "watermark/QelDll/library/JobSupport.h"
#include "watermark/QelDll/library/StreamMarkCheck.h"

#include <algorithm>
#include <new>
#include <vector>

namespace qel {

namespace {

static_assert(QEL_STATUS_FORMAT_CHANGES == AudioStatus::StreamFormatChanges);
static_assert(QEL_STATUS_NO_MP3_FRAME == AudioStatus::NoFrameSync);
static_assert(QEL_STATUS_NOT_LAYER3 == AudioStatus::NotLayer3);
static_assert(QEL_STATUS_FREE_FORMAT == AudioStatus::FreeFormat);

// Reader, stream format and the sizes the MP3 jobs work in.
struct Mp3Input {
    AudioStreamFormat format{};
    std::uint64_t total = 0;  // PCM bytes of the whole seconds
    std::uint32_t chunk = 0;  // 1764 sample frames
    std::uint64_t perSecond = 0;
};

// minimumSeconds: what the job needs (embedding: one whole mark; detection:
// what the detector can read).
std::int32_t OpenMp3Input(IAudioFileReader& reader, const WatermarkJobRecord& job, int minimumSeconds, Mp3Input& input)
{
    if (const AudioResult opened = reader.Open(job.inputPath.c_str()); opened < 0) return opened;
    std::int32_t seconds = 0;
    std::uint32_t size = sizeof input.format;
    if (const AudioResult r = reader.GetDuration(&seconds); r < 0) return r;
    if (const AudioResult r = reader.GetData(StreamFormat, &input.format, &size); r < 0) return r;
    if (input.format.channels < 1 || input.format.channels > 2) return QEL_STATUS_UNSUPPORTED;
    if (seconds < minimumSeconds) return QEL_STATUS_TOO_SHORT;
    input.perSecond = static_cast<std::uint64_t>(input.format.sampleRate) * input.format.channels * 2;
    input.total = input.perSecond * static_cast<std::uint64_t>(seconds);
    input.chunk = static_cast<std::uint32_t>(input.format.channels) * 3528;
    return 0;
}

// Reads one ID3 tag when the file has one; 1 when it has none.
std::int32_t ReadTag(IAudioFileReader& reader, std::uint32_t id, std::vector<std::uint8_t>& tag)
{
    std::uint32_t size = 0;
    const AudioResult result = reader.GetData(id, nullptr, &size);
    if (result != 0) return result;
    try {
        tag.resize(size);
    } catch (const std::bad_alloc&) {
        return QEL_STATUS_OUT_OF_MEMORY;
    }
    return reader.GetData(id, tag.data(), &size);
}

// Hands PCM to the writer in pieces it accepts.
std::int32_t WritePcm(IAudioFileWriter& writer, const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < size;) {
        const auto piece = static_cast<std::uint32_t>(std::min(kPiece, size - at));
        std::uint32_t accepted = 0;
        if (const AudioResult r = writer.Write(data + at, piece, &accepted); r < 0) return r;
        if (accepted != piece) return QEL_STATUS_WRITE_FAILED;
        at += piece;
    }
    return 0;
}

std::int32_t EndStream(IAudioFileWriter& writer)
{
    static const std::uint8_t kNothing = 0;
    std::uint32_t accepted = 0;
    const AudioResult r = writer.Write(&kNothing, 0, &accepted);
    return r < 0 ? r : 0;
}

// Reads PCM from the open reader into the detecting stream until the mark is
// found, the stream ends or a stop is asked for.
std::int32_t DetectOverReader(IAudioFileReader& reader, const Mp3Input& input, BlockStream& stream, JobReport* report,
                              bool& found)
{
    std::vector<std::uint8_t> chunk(input.chunk);
    std::uint64_t remaining = input.total;
    found = false;
    while (!found && !(report && report->StopRequested())) {
        std::uint32_t got = 0;
        const AudioResult read = reader.Read(chunk.data(), input.chunk, &got);
        if (read < 0) return read;
        if (read != 0 || got == 0) break;
        remaining -= std::min<std::uint64_t>(got, remaining);
        if (report) report->Progress(remaining, input.total);
        found = stream.Detect(chunk.data(), got);
    }
    if (!found && !(report && report->StopRequested())) {
        stream.engine().FinishDetection();
        found = stream.engine().detectState() == WatermarkEngine::kFound;
    }
    return 0;
}

// Reads a marked MP3 copy back: true when a fresh detection finds the
// payload. Reports progress and ends at a stop request (false then).
bool Mp3ReadsBack(IAudioFileReader& reader, const WatermarkJobRecord& job, const std::string& path, JobReport& report)
{
    WatermarkJobRecord probe = job;
    probe.inputPath = path;
    Mp3Input input;
    std::unique_ptr<WatermarkEngine> engine;
    bool found = false;
    if (OpenMp3Input(reader, probe, DetectMinimumSeconds(job.payloadLength), input) == 0 &&
        MakeEngine(input.format.sampleRate, input.format.channels, 2, engine) == 0 &&
        engine->PrepareDetection(job.payloadLength, true)) {
        BlockStream stream(std::move(engine), input.chunk);
        found = DetectOverReader(reader, input, stream, &report, found) == 0 && found &&
                SamePayload(stream.engine(), job.payload, job.payloadLength);
    }
    reader.Close();
    return found;
}

// The tags a copy carries: ID3v1, ID3v2 and what else stands after the audio.
struct Mp3Tags {
    std::vector<std::uint8_t> id3v1;
    std::vector<std::uint8_t> id3v2;
    std::vector<std::uint8_t> afterAudio;
};

std::int32_t ReadTags(IAudioFileReader& reader, Mp3Tags& tags)
{
    const std::pair<std::uint32_t, std::vector<std::uint8_t>*> items[] = {
        {Id3v1Tag, &tags.id3v1}, {Id3v2Tag, &tags.id3v2}, {TagsAfterAudio, &tags.afterAudio}};
    for (const auto& [id, tag] : items)
        if (const std::int32_t status = ReadTag(reader, id, *tag); status != 0 && status != 1) return status;
    return 0;
}

// Hands the stream format and the tags to the opened writer.
std::int32_t SetUpWriter(IAudioFileWriter& writer, const AudioStreamFormat& format, const Mp3Tags& tags)
{
    std::int32_t status = writer.SetData(StreamFormat, &format, sizeof format);
    const std::pair<std::uint32_t, const std::vector<std::uint8_t>*> items[] = {
        {Id3v2Tag, &tags.id3v2}, {TagsAfterAudio, &tags.afterAudio}, {Id3v1Tag, &tags.id3v1}};
    for (const auto& [id, tag] : items)
        if (status == 0 && !tag->empty())
            status = writer.SetData(id, tag->data(), static_cast<std::uint32_t>(tag->size()));
    return status;
}

// A writer's status, where a file operation failed the output's.
std::int32_t WriterStatus(PendingOutput& output, std::int32_t status)
{
    return status == AudioStatus::OpenFailed || status == AudioStatus::WriteFailed ? output.Failed(status) : status;
}

// Writes one marked copy of the job's input to `output` at the format
// `copyFormat` names. With `choose`, that format is first chosen from the
// source (its average rate, but not one so low that the mark does not
// survive this very encoding; sample rates whose table stops short of that
// take their table's top). With `markInPcm`, the marked PCM is looked at
// for the mark on its way to the encoder, and the answer left there.
std::int32_t EncodeMarkedCopy(IAudioFileReader& reader, IAudioFileWriter& writer, const WatermarkJobRecord& job,
                              JobReport& report, PendingOutput& output, bool choose, AudioStreamFormat& copyFormat,
                              bool* markInPcm)
{
    Mp3Input input;
    std::int32_t status = OpenMp3Input(reader, job, EmbedMinimumSeconds(job.payloadLength), input);
    bool writerOpen = false;
    Mp3Tags tags;
    if (status == 0) status = ReadTags(reader, tags);
    if (status == 0) {
        status = WriterStatus(output, writer.Open(output.temp().c_str()));
        writerOpen = status >= 0;
    }
    if (choose) {
        copyFormat = input.format;
        copyFormat.bitRate = MarkedCopyBitRate(input.format.sampleRate, input.format.bitRate);
    }
    if (status == 0) status = WriterStatus(output, SetUpWriter(writer, copyFormat, tags));
    std::unique_ptr<WatermarkEngine> engine;
    if (status == 0) status = MakeEngine(input.format.sampleRate, input.format.channels, 2, engine);
    if (status == 0 && !engine->PrepareEmbedding(job.payload, job.payloadLength)) status = QEL_STATUS_BAD_PAYLOAD;
    std::unique_ptr<BlockStream> stream;
    if (status == 0) stream = std::make_unique<BlockStream>(std::move(engine), input.chunk);
    std::vector<std::uint8_t> chunk(input.chunk);
    std::uint64_t remaining = input.total;
    // The first second passes unmarked, then every whole block is marked; the
    // held remainder goes out unmarked at the end. The copy's header names
    // the encoder's delay, so it decodes from its first PCM sample and the
    // marked blocks (a second is whole blocks) fall on the grid of a
    // detector that frames the copy from its start: each block is read
    // whole, not as parts of two, which loses the margin the read-back asks
    // for on noise-like sources.
    std::uint64_t leadIn = input.perSecond;
    // A mark not found in the marked PCM on its way to the encoder is not in
    // the source at all (too little audio in the marked band), and no rate of
    // encoding brings it back. It is looked for as the read-back looks.
    StreamMarkCheck check;
    if (status == 0 && markInPcm)
        status = check.Start(input.format.sampleRate, input.format.channels, input.chunk, job.payloadLength, true);
    const auto write = [&](const std::uint8_t* data, std::size_t size) {
        if (markInPcm) check.Feed(data, size);
        return WriterStatus(output, WritePcm(writer, data, size));
    };
    while (status == 0) {
        if (report.StopRequested()) break;
        const std::uint32_t want =
            leadIn > 0 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(input.chunk, leadIn)) : input.chunk;
        std::uint32_t got = 0;
        const AudioResult read = reader.Read(chunk.data(), want, &got);
        if (read < 0) {
            status = read;
            break;
        }
        if (read == AudioStatus::EndOfStream || got == 0) {
            status = write(stream->held(), stream->heldBytes());
            break;
        }
        remaining -= std::min<std::uint64_t>(got, remaining);
        report.Progress(remaining, input.total);
        if (leadIn > 0) {
            leadIn -= std::min<std::uint64_t>(got, leadIn);
            status = write(chunk.data(), got);
        } else {
            const std::size_t marked = stream->Embed(chunk.data(), got);
            status = write(stream->output(), marked);
        }
    }
    if (status == 0) status = WriterStatus(output, EndStream(writer));
    reader.Close();
    if (writerOpen) {
        const AudioResult closed = writer.Close();
        if (status == 0 && closed < 0) status = WriterStatus(output, closed);
    }
    if (status == 0 && !report.StopRequested() && (!stream || !stream->engine().embedPassDone()))
        status = QEL_STATUS_TOO_SHORT;
    if (markInPcm) *markInPcm = status == 0 && check.Found(job.payload, job.payloadLength);
    return status;
}

}  // namespace

void WatermarkCodecManager::EmbedMp3File(WatermarkJobRecord& job)
{
    JobReport report(job);
    payloadLength = job.payloadLength;
    std::int32_t status = EnsureAudioLibrary() ? CheckPayload(job.payload, job.payloadLength) : QEL_STATUS_NOT_BOUND;
    {
        PendingOutput output(job);
        AudioStreamFormat copyFormat{};
        bool markInPcm = false;
        bool readsBack = false;
        // One copy and its read-back, in the span of the percent they fill.
        const auto copyAndReadBack = [&](int from, int copied, int readBack, bool choose, bool* checkPcm) {
            report.Span(from, copied);
            status = EncodeMarkedCopy(*m_reader, *m_writer, job, report, output, choose, copyFormat, checkPcm);
            if (status != 0 || report.StopRequested()) return;
            report.Span(copied, readBack);
            readsBack = Mp3ReadsBack(*m_reader, job, output.temp(), report);
        };
        if (status == 0) copyAndReadBack(0, 80, 90, true, &markInPcm);
        // A copy that lost a mark its PCM held lost too much of the marked
        // band to the encoding: it is made once more at the top rate of its
        // table, which keeps the most. Where the PCM did not hold the mark, no
        // rate brings it back, and the source is refused at once.
        const int topRate = plenk::codecs::HighestMp3CopyBitRate(copyFormat.sampleRate);
        if (status == 0 && !readsBack && markInPcm && !report.StopRequested() && copyFormat.bitRate < topRate) {
            copyFormat.bitRate = topRate;
            copyAndReadBack(90, 97, 99, false, nullptr);
        }
        if (status == 0 && !readsBack && !report.StopRequested()) status = QEL_STATUS_VERIFY_FAILED;
        if (status == 0 && !output.Commit()) status = QEL_STATUS_WRITE_FAILED;
        if (status == 0 && !report.StopRequested()) report.Percent(100);
    }
    report.EndRunStatus();
    report.End(status, 1);
}

void WatermarkCodecManager::DetectMp3File(WatermarkJobRecord& job)
{
    JobReport report(job);
    payloadLength = job.payloadLength;
    std::int32_t status = EnsureAudioLibrary() ? 0 : QEL_STATUS_NOT_BOUND;
    {
        Mp3Input input;
        bool readerOpen = false;
        if (status == 0) {
            status = OpenMp3Input(*m_reader, job, DetectMinimumSeconds(job.payloadLength), input);
            readerOpen = true;
        }
        std::unique_ptr<WatermarkEngine> engine;
        if (status == 0) status = MakeEngine(input.format.sampleRate, input.format.channels, 2, engine);
        if (status == 0 && !engine->PrepareDetection(job.payloadLength)) status = QEL_STATUS_BAD_PAYLOAD;
        std::unique_ptr<BlockStream> stream;
        if (status == 0) stream = std::make_unique<BlockStream>(std::move(engine), input.chunk);
        bool found = false;
        if (status == 0) status = DetectOverReader(*m_reader, input, *stream, &report, found);
        if (readerOpen) m_reader->Close();
        if (status == 0) ReportDetection(job, report, stream ? &stream->engine() : nullptr, found);
    }
    report.EndRunStatus();
    report.End(status, 0);
}

}  // namespace qel
