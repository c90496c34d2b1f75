/*
 * Puts each input on disk and takes one checker handle through its whole life: set up, check, last
 * error read, torn down.
 */
#include "tests/watermark/QelAudioLib/fuzz/FuzzInput.h"
#include "watermark/QelMP3Checker/QelMP3Checker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = FuzzInputFile(data, size);
    MP3CheckerHandle handle = 0;
    Initialize(&handle);
    std::int32_t valid = 0;
    IsValidMP3File(&handle, path.c_str(), &valid);
    std::int32_t code = 0;
    char* text = nullptr;
    GetMP3LastError(&handle, &code, &text);
    Uninitialize(&handle);
    return 0;
}
