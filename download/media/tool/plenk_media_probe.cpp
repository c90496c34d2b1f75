// Judges decrypted videos by their content, in processes of their own: a
// parser fault on hostile bytes ends a process of this program, never the one
// that asked.
//
//   plenk-media-probe KIND FILE      (KIND: ".mov", ".mp2", ...)
//       Prints nothing. Exit status: 0 the file is media of its kind, 1 it is
//       not, 2 it could not be checked (no regular file, a kind not checked,
//       a usage error).
//   plenk-media-probe --serve
//       Standard input and output are one socket. Each request is KIND and
//       FILE, each ended by a NUL byte; each is judged in a child forked for
//       it, so that the libraries are loaded once, and answered with the lines
//       "pid <child>" and then "exit <status>" or "signal <number>". Ends at
//       the end of its input, or after some minutes without a request.
#include "download/media/MediaContent.h"
#include "platform/fs/FileIo.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kIdleMs = 5 * 60 * 1000;

int Judge(const char* kind, const char* file)
{
    switch (plenk::JudgeMediaContent(file, kind).content) {
    case plenk::MediaContent::Media: return 0;
    case plenk::MediaContent::NotMedia: return 1;
    case plenk::MediaContent::Unreadable: return 2;
    }
    return 2;
}

bool Say(const std::string& line) { return plenk::platform::WriteAll(1, line.data(), line.size()); }

// The next request's two fields from standard input; false at its end or when idle.
bool NextRequest(std::string& pending, std::string& kind, std::string& file)
{
    for (;;) {
        const std::size_t first = pending.find('\0');
        const std::size_t second = first == std::string::npos ? first : pending.find('\0', first + 1);
        if (second != std::string::npos) {
            kind = pending.substr(0, first);
            file = pending.substr(first + 1, second - first - 1);
            pending.erase(0, second + 1);
            return true;
        }
        pollfd input{0, POLLIN, 0};
        const int ready = poll(&input, 1, kIdleMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[4096];
        const ssize_t got = plenk::platform::ReadSome(0, chunk, sizeof chunk);
        if (got <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

int Serve()
{
    std::string pending, kind, file;
    while (NextRequest(pending, kind, file)) {
        const pid_t child = fork();
        if (child == 0) _exit(Judge(kind.c_str(), file.c_str()));
        if (child < 0) {
            if (!Say("pid 0\nexit 2\n")) return 0;
            continue;
        }
        int status = 0;
        const bool said = Say("pid " + std::to_string(child) + "\n");
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        if (!said) return 0;
        const std::string outcome = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                        : "exit " + std::to_string(WEXITSTATUS(status));
        if (!Say(outcome + "\n")) return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--serve") return Serve();
    if (argc != 3) return 2;
    return Judge(argv[1], argv[2]);
}
