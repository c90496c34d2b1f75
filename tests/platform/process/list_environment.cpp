// Writes the environment this process was started with, one "NAME=value"
// line each, then "end": to standard output when the argument is "-", else
// into the file it names.
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    std::string lines;
    for (char** entry = environ; entry && *entry; ++entry) lines += std::string(*entry) + "\n";
    lines += "end\n";
    const std::string out = argv[1];
    const int fd = out == "-" ? 1 : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd >= 0 && write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 1;
}
