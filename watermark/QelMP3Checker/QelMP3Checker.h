#pragma once
// QelMP3Checker: tells whether a file is one clean constant-bit-rate MPEG audio
// stream with nothing but known tags around its frames.
#include <cstdint>

// The caller's handle slot; Initialize stores the checker in it.
using MP3CheckerHandle = std::intptr_t;

extern "C" {
__attribute__((visibility("default"))) std::int32_t Initialize(MP3CheckerHandle* handle);
// `valid` gets 1 only for a clean CBR stream; the result says whether the check could run.
__attribute__((visibility("default"))) std::int32_t IsValidMP3File(MP3CheckerHandle* handle, const char* path,
                                                                   std::int32_t* valid);
__attribute__((visibility("default"))) std::int32_t GetMP3LastError(MP3CheckerHandle* handle, std::int32_t* code,
                                                                    char** text);
__attribute__((visibility("default"))) std::int32_t Uninitialize(MP3CheckerHandle* handle);
}

namespace MP3CheckStatus {
inline constexpr std::int32_t Success = 0;
inline constexpr std::int32_t ResultFalse = 1;
inline constexpr std::int32_t NullPointer = static_cast<std::int32_t>(0x80041001);
inline constexpr std::int32_t OutOfMemory = static_cast<std::int32_t>(0x80041002);
inline constexpr std::int32_t OpenFailed = static_cast<std::int32_t>(0x80041010);
inline constexpr std::int32_t ReadFailed = static_cast<std::int32_t>(0x80041020);
inline constexpr std::int32_t NoHeader = static_cast<std::int32_t>(0x80042001);
inline constexpr std::int32_t InvalidStream = static_cast<std::int32_t>(0x80042002);
inline constexpr std::int32_t UnknownData = static_cast<std::int32_t>(0x80042003);
inline constexpr std::int32_t VbrHeader = static_cast<std::int32_t>(0x80042004);
inline constexpr std::int32_t StreamChanged = static_cast<std::int32_t>(0x80042005);
inline constexpr std::int32_t BadLyrics3 = static_cast<std::int32_t>(0x80042010);
}  // namespace MP3CheckStatus
