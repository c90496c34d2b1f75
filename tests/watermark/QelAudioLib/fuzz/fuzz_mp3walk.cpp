// The MP3 frame walk: bytes told in pieces are walked as when told at once
// (the decoder's walk and the reader's scan agree), every frame is a whole
// Layer III frame inside the bytes, and every step moves on.
#include "tests/watermark/QelAudioLib/fuzz/WalkSteps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0] * 16u;
    std::uint64_t whole = 0;
    std::uint64_t pieces = 0;
    if (WalkAll(data + 1, size - 1, 0, whole) != WalkAll(data + 1, size - 1, piece, pieces) || whole != pieces)
        std::abort();
    return 0;
}
