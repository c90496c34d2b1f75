// qel-wm: embeds a hexadecimal payload into audio, or detects it, through
// the watermark library's C interface.
//
//   qel-wm embed  [format] --payload HEX INPUT OUTPUT
//   qel-wm detect [format] [--digits N] INPUT
//
// format: WAV by default; "--mp3" for MP3 files; "--raw --rate N --channels N
// --bits 16|24" for headerless little-endian PCM. OUTPUT is a new path or a
// regular file in a folder that takes new files, which the marked copy
// replaces; anything else is refused with its path and the reason. detect
// prints the payload and exits 0, prints "no mark" and exits 1; errors exit 2.
#include "platform/fs/TempFile.h"
#include "platform/fs/FileIo.h"
#include "watermark/QelDll/QelDll.h"
#include "watermark/QelDll/QelOutputPath.h"
#include "watermark/QelDll/QelStatusText.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: qel-wm embed [--mp3 | --raw --rate N --channels N --bits 16|24] --payload HEX INPUT OUTPUT\n"
                 "       qel-wm detect [--mp3 | --raw --rate N --channels N --bits 16|24] [--digits N] INPUT\n");
    return 2;
}

bool ParseInt(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || parsed <= 0 || parsed > 1000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Waits for the job's end message.
struct JobWait {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;

    static void Sink(void* context, std::uint32_t message, std::uint32_t wParam, std::int32_t)
    {
        auto* self = static_cast<JobWait*>(context);
        if (message == WM_WATERMARK_PROGRESS) return;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->message = message;
        self->wParam = wParam;
        self->done = true;
        self->ended.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return done; });
    }
};

struct Options {
    int kind = QEL_KIND_WAV;
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    std::string payload;
    int digits = 32;
    bool digitsGiven = false;
    std::vector<std::string> files;
};

// Every refusal ends here: one line on stderr, exit status 2, with the
// library's status code when it gave one (0 is no refusal's). A refused embed
// writes nothing; its line says so and names the output, which a reason
// about the output names already.
int Refuse(const Options& o, bool embed, const std::string& reason, std::int32_t status = 0, bool aboutOutput = false)
{
    std::string line = "qel-wm: " + reason;
    if (embed) line += aboutOutput ? "; nothing was written" : "; nothing was written to " + o.files[1];
    if (status != 0) {
        char code[32];
        std::snprintf(code, sizeof code, " (status 0x%08X)", static_cast<unsigned>(status));
        line += code;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return 2;
}

// The output could not be created or written: its path and the system's
// reason, measured against the input's size.
int RefuseOutput(const Options& o, int error, std::int32_t status = 0)
{
    return Refuse(o, true, MarkedCopyFailureText(o.files[0], o.files[1], error), status, true);
}

// Headerless 24-bit PCM goes through the byte block codec.
int RunRaw24(const Options& o, bool embed)
{
    std::FILE* in = plenk::platform::OpenFileStream(o.files[0], "rb");
    if (!in) {
        const int error = errno;
        return Refuse(o, embed, "cannot open the input " + o.files[0] + ": " + plenk::platform::WhyNotOpened(o.files[0], error));
    }
    // The marked copy is written beside the output and renamed into place
    // whole: a killed run leaves only a name the start-up sweep removes.
    std::string temp;
    const int fd = embed ? plenk::platform::CreateTempBeside(o.files[1], temp) : -1;
    std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (embed && !out) {
        const int error = errno;
        if (fd >= 0) {
            close(fd);
            std::remove(temp.c_str());
        }
        std::fclose(in);
        return RefuseOutput(o, error);
    }
    constexpr int kChunk = 65536 * 3;
    int result = 0;
    if (!fnQel_InitBlockCodec3(embed ? 1 : 0, o.rate, o.channels, o.bits, kChunk))
        result = Refuse(o, embed, "the block codec refused the format or payload");
    std::vector<std::uint8_t> buffer(kChunk);
    int writeError = 0;  // errno of the failed write
    for (std::size_t got = 1; result == 0 && writeError == 0 && got > 0;) {
        got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (!embed) {
            fnQel_RunBlockDecode3(buffer.data(), static_cast<int32_t>(got));
            continue;
        }
        int32_t size = 0;
        uint8_t* marked = nullptr;
        fnQel_RunBlockEncode3(buffer.data(), static_cast<int32_t>(got), &size, &marked);
        if (std::fwrite(marked, 1, size, out) != static_cast<std::size_t>(size)) writeError = errno;
    }
    std::fclose(in);
    if (out && std::fclose(out) != 0 && writeError == 0) writeError = errno;
    // Ending the codec reports a stream too short for one whole mark (for a
    // detection that only means no mark was read).
    JobWait wait;
    fnQel_SetWindowsHandle(fnQel_RegisterMessageSink(&JobWait::Sink, &wait));
    fnQel_UninitBlockCodec3();
    const auto codecStatus = embed && wait.done ? static_cast<std::int32_t>(wait.wParam) : 0;
    if (!embed) return result;
    if (result == 0 && writeError == 0 && codecStatus == 0 &&
        (chmod(temp.c_str(), 0644) != 0 || std::rename(temp.c_str(), o.files[1].c_str()) != 0))
        writeError = errno;
    if (result == 0 && writeError == 0 && codecStatus == 0) return 0;
    // Gone before the refusal, which tells the space left without it.
    std::remove(temp.c_str());
    if (result != 0) return result;
    if (writeError != 0) return RefuseOutput(o, writeError);
    return Refuse(o, embed, QelStatusText(codecStatus), codecStatus);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--raw") {
            o.kind = QEL_KIND_PCM16;
        } else if (arg == "--mp3") {
            o.kind = QEL_KIND_MP3;
        } else if (arg == "--rate" && hasValue) {
            if (!ParseInt(argv[++i], o.rate)) return Usage();
        } else if (arg == "--channels" && hasValue) {
            if (!ParseInt(argv[++i], o.channels)) return Usage();
        } else if (arg == "--bits" && hasValue) {
            if (!ParseInt(argv[++i], o.bits) || (o.bits != 16 && o.bits != 24)) return Usage();
        } else if (arg == "--payload" && hasValue) {
            o.payload = argv[++i];
        } else if (arg == "--digits" && hasValue) {
            if (!ParseInt(argv[++i], o.digits)) return Usage();
            o.digitsGiven = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            o.files.push_back(arg);
        }
    }
    const bool embed = command == "embed";
    if (!embed && command != "detect") return Usage();
    if (o.files.size() != (embed ? 2u : 1u) || (embed && o.payload.empty())) return Usage();
    // The output is written beside its path and renamed over it, which would
    // replace whatever the path names: anything but a missing path or a
    // regular file in a folder that takes new files is refused before any work.
    if (embed) {
        if (const std::string problem = OutputPathProblem(o.files[1]); !problem.empty())
            return Refuse(o, embed, problem, 0, true);
    }
    if (embed && !o.digitsGiven) o.digits = static_cast<int>(o.payload.size());
    if (embed ? !fnQel_SetEncodedInformation(o.payload.c_str(), static_cast<int16_t>(o.digits))
              : !fnQel_SetEncodedInformation("", static_cast<int16_t>(o.digits)))
        return Refuse(o, embed, "payload too long");

    int result = 0;
    if (o.kind == QEL_KIND_PCM16 && o.bits == 24) {
        result = RunRaw24(o, embed);
    } else {
        JobWait wait;
        fnQel_SetWindowsHandle(fnQel_RegisterMessageSink(&JobWait::Sink, &wait));
        if (!fnQel_InitFileCodec(embed ? 1 : 0) && o.kind == QEL_KIND_MP3)
            return Refuse(o, embed, QelStatusText(QEL_STATUS_NOT_BOUND));
        if (embed)
            fnQel_RunFileEncode(o.files[0].c_str(), o.files[1].c_str(), o.kind, o.rate, o.channels);
        else
            fnQel_RunFileDecode(o.files[0].c_str(), o.kind, o.rate, o.channels);
        wait.Wait();
        std::int32_t outputError = 0;
        fnQel_GetLastOutputError(&outputError);
        fnQel_UnInit();
        if (wait.message == WM_WATERMARK_ERROR) {
            const auto status = static_cast<std::int32_t>(wait.wParam);
            if (outputError != 0) return RefuseOutput(o, outputError, status);
            return Refuse(o, embed, QelFailureText(status, o.kind, o.files[0]), status);
        }
    }
    if (result != 0) return result;
    if (embed) return 0;
    char text[QEL_TEXT_LIMIT];
    if (!fnQel_GetEncodedInformation(text)) {
        std::printf("no mark\n");
        return 1;
    }
    std::printf("%s\n", text);
    return 0;
}
