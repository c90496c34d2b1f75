// Writes the descriptors this process was started with, above the standard
// streams, one "NUMBER TARGET" line each, then "end": to standard output
// when the argument is "-", else into the file it names.
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    std::string lines;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return 2;
    while (const dirent* entry = readdir(folder)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd < 3 || fd == dirfd(folder)) continue;
        char target[512];
        const ssize_t length = readlinkat(dirfd(folder), entry->d_name, target, sizeof target - 1);
        lines += std::string(entry->d_name) + " " + std::string(target, length > 0 ? length : 0) + "\n";
    }
    closedir(folder);
    lines += "end\n";
    const std::string out = argv[1];
    const int fd = out == "-" ? 1 : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd >= 0 && write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size()) ? 0 : 1;
}
