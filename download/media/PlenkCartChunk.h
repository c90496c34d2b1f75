#pragma once
#include <array>
#include <cstddef>
#include <string>

// The broadcast "cart" chunk (AES46) that automation systems read from a
// delivered WAV file: title, artist and client of the cut.
namespace plenk {

inline constexpr std::size_t kCartChunkSize = 2056;  // 8-byte header + 2048 bytes of data
using CartChunk = std::array<char, kCartChunkSize>;

// Texts are UTF-8; the chunk holds them in Windows-1252. A text of more than
// 64 characters keeps its first 61 and ends in "...".
CartChunk BuildCartChunk(const std::string& artist, const std::string& title, const std::string& composer,
                         const std::string& songwriter, const std::string& url);

// The ClientID text: songwriter and composer, "S,C" when both are set and differ.
std::string CartClientId(const std::string& composer, const std::string& songwriter);

// The service's public address for the URL field (scheme, host and port of
// the connection settings).
std::string CartChunkUrl();

// Writes the WAV at `sourcePath` (where the caller moved the delivery from
// `filePath`) to `targetPath` with a cart chunk after its fmt chunk (after a
// fact chunk that directly follows fmt), then moves it onto `filePath`.
// 1 on success; 0 otherwise, with `filePath` holding the original bytes
// again. `sourcePath` and `targetPath` must be names no other job can hold
// (made exclusively by the caller): both are removed by name afterwards.
// The audio is streamed through a fixed buffer.
int WriteWavCartChunk(std::string artist, std::string title, std::string composer, std::string songwriter,
                      std::string filePath, std::string sourcePath, std::string targetPath);

// Writes the WAV at `sourcePath` with a cart chunk to `targetPath` (through a
// temporary file renamed when whole and on disk), the source left as it is.
// 1 on success; 0 otherwise, with nothing new at `targetPath`.
int WriteWavCartChunkCopy(const std::string& artist, const std::string& title, const std::string& composer,
                          const std::string& songwriter, const std::string& sourcePath, const std::string& targetPath);

}  // namespace plenk
