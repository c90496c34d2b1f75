/*
 * Carries one transcode job from its options to a finished output file. RunTranscodeJob fixes the
 * output name first, then runs the encoder once, or twice with statistics shared through a
 * temporary folder, and finally judges the result by the exit status and the size of the file.
 * Each encoder run goes through RunPass, which logs the command and the reason for a failure. The
 * cancel flag and the output sink are handed down unchanged to every run.
 */
#include "tools/transcoder/logic/TranscodeJobRunner.h"

#include "core/log/Log.h"
#include "core/util/UniqueFileName.h"
#include "tools/transcoder/logic/TranscodeCommand.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace plenk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnit = "DlgTranscoding";
constexpr const char* kSystemEncoder = "/usr/bin/ffmpeg";

// The encoder's last line, for the log.
std::string LastLine(const std::string& output)
{
    // Trailing line breaks go first, or the search below would find the last of them and return an
    // empty text. A carriage return also ends a line: "frame=1\rframe=2\n" gives "frame=2".
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto cut = text.find_last_of("\r\n");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// Runs the encoder once and gives true only when it started, was not cancelled and ended with
// status 0. Otherwise the log gets the first reason that applies, in that order, with the
// encoder's last line.
bool RunPass(const std::string& program, const std::vector<std::string>& arguments, const std::atomic<bool>& cancel,
             const EncoderOutputSink& sink)
{
    WriteLogInfo("PLENK Manager: Transcoder: " + program + TranscodeCommandText(arguments), PLENK_LOCATION(kUnit));
    const EncoderExit exit = RunEncoder(program, arguments, cancel, sink);
    if (exit.started && !exit.cancelled && exit.status == 0) return true;
    std::string reason = !exit.started    ? "could not be started"
                         : exit.cancelled ? "cancelled"
                                          : "ended with status " + std::to_string(exit.status);
    WriteLogError("PLENK Manager: Transcoder: the encoder " + reason + ": " + LastLine(exit.lastOutput),
                  PLENK_LOCATION(kUnit));
    return false;
}

// A private folder for the first pass's statistics, removed with the job.
class PassLogFolder final {
public:
    PassLogFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "plenk-transcode-XXXXXX").string();
        // mkdtemp replaces the X's in the text itself, so the pattern holds the real folder name
        // afterwards. On failure m_path stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~PassLogFolder()
    {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    PassLogFolder(const PassLogFolder&) = delete;
    PassLogFolder& operator=(const PassLogFolder&) = delete;
    bool Made() const { return !m_path.empty(); }
    std::string Prefix() const { return m_path + "/pass"; }

private:
    std::string m_path;
};

// Both passes must be given the same log prefix, because the second reads what the first wrote.
// The folder lives until this function returns, so it outlasts both runs and is removed on every
// way out.
bool RunBothPasses(const std::string& program, const TranscodeJob& job, const std::atomic<bool>& cancel,
                   const EncoderOutputSink& sink)
{
    PassLogFolder log;
    if (!log.Made()) return false;
    // The first pass only gathers video statistics: no audio, no output file.
    std::vector<std::string> first{"-i", job.input};
    // Leaves out "-af" together with its value: "-vf yadif -af loudnorm" becomes "-vf yadif". The
    // video filter stays, so both passes see the same pictures.
    for (std::size_t i = 0; i < job.options.size(); ++i) {
        if (job.options[i] == "-af" && i + 1 < job.options.size()) {
            ++i;
            continue;
        }
        first.push_back(job.options[i]);
    }
    // These follow the preset's options because the encoder takes the last value of a repeated
    // option, so "-f null" wins over a preset's own "-f".
    first.insert(first.end(), {"-pass", "1", "-passlogfile", log.Prefix(), "-an", "-f", "null", "-"});
    if (!RunPass(program, first, cancel, sink)) return false;
    std::vector<std::string> second = job.options;
    second.insert(second.end(), {"-pass", "2", "-passlogfile", log.Prefix()});
    return RunPass(program, TranscodeArguments(job.input, second, job.outputPath), cancel, sink);
}

// A missing or unreadable file counts as 0 bytes, so the caller treats it like an empty output.
std::uintmax_t SizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

const char* TranscodeJobStateText(TranscodeJobState state)
{
    switch (state) {
        case TranscodeJobState::Queued:
            return "Queued";
        case TranscodeJobState::Transcoding:
            return "Transcoding...";
        case TranscodeJobState::Complete:
            return "Complete";
        case TranscodeJobState::Failed:
            return "Failed";
        case TranscodeJobState::Cancelled:
            return "Cancelled";
    }
    return "";
}

// The regular file test is needed beside X_OK, since a folder named "ffmpeg" could pass the access
// check too. An empty install folder goes straight to the system's encoder, as "/ffmpeg" would
// otherwise be tried.
std::string FindEncoderProgram(const std::string& installFolder)
{
    const std::string bundled = installFolder + "/ffmpeg";
    struct stat st {};
    if (!installFolder.empty() && stat(bundled.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(bundled.c_str(), X_OK) == 0)
        return bundled;
    return kSystemEncoder;
}

TranscodeJobState RunTranscodeJob(const std::string& program, TranscodeJob& job, const std::atomic<bool>& cancel,
                                  const EncoderOutputSink& sink)
{
    // Must come before any encoder run: the clean-up below deletes whatever lies at this path.
    job.outputPath = MakeUniqueFileName(job.output, false);
    const bool done = job.twoPass
                          ? RunBothPasses(program, job, cancel, sink)
                          : RunPass(program, TranscodeArguments(job.input, job.options, job.outputPath), cancel, sink);
    // The name was free when the job began, so whatever lies there now is this job's.
    if (done && SizeOf(job.outputPath) > 0) return TranscodeJobState::Complete;
    // Reached after a failure, a cancel or an empty output. A cancelled job therefore also comes
    // back as Failed; Cancelled is not given here.
    std::error_code ignored;
    if (fs::remove(job.outputPath, ignored))
        WriteLogInfo("PLENK Manager: Transcoder: removed the unfinished " + job.outputPath, PLENK_LOCATION(kUnit));
    // RunPass has logged nothing wrong when the encoder reported success, so an empty output needs
    // its own line.
    if (done) WriteLogError("PLENK Manager: Transcoder: no output in " + job.outputPath, PLENK_LOCATION(kUnit));
    return TranscodeJobState::Failed;
}

}  // namespace plenk
