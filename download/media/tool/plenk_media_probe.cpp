// Judges one decrypted video by its content, in a process of its own: a
// parser fault on hostile bytes ends this program, never the one that asked.
//
//   plenk-media-probe KIND FILE      (KIND: ".mov", ".mp2", ...)
//
// Prints nothing. Exit status: 0 the file is media of its kind, 1 it is not,
// 2 it could not be checked (no regular file, a kind not checked, a usage error).
#include "download/media/MediaContent.h"

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    switch (plenk::JudgeMediaContent(argv[2], argv[1]).content) {
    case plenk::MediaContent::Media: return 0;
    case plenk::MediaContent::NotMedia: return 1;
    case plenk::MediaContent::Unreadable: return 2;
    }
    return 2;
}
