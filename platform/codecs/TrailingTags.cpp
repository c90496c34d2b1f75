/*
 * Finds where the audio ends by peeling tags off the back of a file. FindTrailingTags tries an APE
 * tag, a sized Lyrics3 tag, an ID3v2 tag with a footer and a Lyrics3 v1 tag in turn, each ending
 * at the current `start`, and begins again after each one it takes. The helpers return false only
 * for a read error and report a missing tag through their out parameter, so callers must check
 * both. A claimed range is also walked for MP3 frames before it is given up as a tag.
 */
#include "platform/codecs/TrailingTags.h"

#include "platform/codecs/Id3v2Tag.h"
#include "platform/codecs/MediaFileIo.h"
#include "platform/codecs/Mp3FrameWalk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plenk::codecs {

namespace {

constexpr std::size_t kApeFooterBytes = 32;
constexpr char kLyricsBegin[] = "LYRICSBEGIN";
constexpr std::size_t kLyricsBeginBytes = sizeof kLyricsBegin - 1;
constexpr std::int64_t kLyrics3v1Text = 5100;

bool HasTextAt(std::FILE* file, std::int64_t at, const char* text, std::size_t n, bool& has)
{
    std::vector<std::uint8_t> bytes(n);
    std::size_t got = 0;
    has = false;
    // A place before the file's first byte is a plain no, as is a short read; only a failed read
    // returns false.
    if (at < 0) return true;
    if (!ReadFileAt(file, at, bytes.data(), n, got)) return false;
    has = got == n && std::memcmp(bytes.data(), text, n) == 0;
    return true;
}

// Start of a Lyrics3 v1 tag ending at `end` ("LYRICSEND"); `end` when none.
bool FindLyrics3v1(std::FILE* file, std::int64_t audioStart, std::int64_t end, std::int64_t& start)
{
    start = end;
    const std::int64_t markerAt = end - 9;
    bool marked = false;
    if (!HasTextAt(file, markerAt, "LYRICSEND", 9, marked)) return false;
    if (!marked) return true;
    // The search reaches back over 5100 bytes of text plus the opening marker: a closing marker at
    // 10000 gives 10000 - 5100 - 11 = 4889, or the audio start if that lies later.
    const std::int64_t from = std::max(audioStart, markerAt - kLyrics3v1Text - static_cast<std::int64_t>(kLyricsBeginBytes));
    if (markerAt <= from) return true;
    std::vector<std::uint8_t> text(static_cast<std::size_t>(markerAt - from));
    std::size_t got = 0;
    if (!ReadFileAt(file, from, text.data(), text.size(), got)) return false;
    // The last "LYRICSBEGIN": the lyrics hold no such text of their own.
    for (std::size_t i = got; i >= kLyricsBeginBytes; --i)
        if (std::memcmp(&text[i - kLyricsBeginBytes], kLyricsBegin, kLyricsBeginBytes) == 0) {
            start = from + static_cast<std::int64_t>(i - kLyricsBeginBytes);
            return true;
        }
    return true;
}

// Size of an ID3v2 tag whose footer ("3DI", as ID3v2.4 appends it) ends at
// `end` and whose header stands where the footer's size says; 0 when there
// is none. False on a read error.
bool ReadId3v2FooterSize(std::FILE* file, std::int64_t end, std::int64_t& size)
{
    size = 0;
    std::uint8_t footer[kId3v2HeaderBytes];
    std::size_t got = 0;
    if (!ReadFileAt(file, end - static_cast<std::int64_t>(sizeof footer), footer, sizeof footer, got)) return false;
    if (got != sizeof footer || std::memcmp(footer, "3DI", 3) != 0) return true;
    // The footer repeats the header but for its first three letters.
    std::memcpy(footer, "ID3", 3);
    const std::int64_t whole = Id3v2TagSize(footer, sizeof footer);
    std::uint8_t header[kId3v2HeaderBytes];
    if (!ReadFileAt(file, end - whole, header, sizeof header, got)) return false;
    // All ten bytes must agree, so a chance "3DI" counts only when a matching header stands
    // exactly `whole` bytes before `end`.
    if (end - whole >= 0 && got == sizeof header && std::memcmp(header, footer, sizeof header) == 0) size = whole;
    return true;
}

}  // namespace

bool ReadApeTagSize(std::FILE* file, std::int64_t end, std::int64_t& size)
{
    size = 0;
    std::uint8_t footer[kApeFooterBytes];
    std::size_t got = 0;
    if (!ReadFileAt(file, end - static_cast<std::int64_t>(kApeFooterBytes), footer, sizeof footer, got)) return false;
    if (got != sizeof footer || std::memcmp(footer, "APETAGEX", 8) != 0) return true;
    size = LoadLe32(footer + 12);
    // The size field leaves out the 32-byte header, so a stated 100 becomes 132 when the flags
    // announce one.
    if (LoadLe32(footer + 8) / 1000 > 1 && (LoadLe32(footer + 20) & 0x80000000u)) size += 32;  // header present
    return true;
}

bool ReadLyrics3Size(std::FILE* file, std::int64_t end, std::int64_t& size)
{
    size = 0;
    std::uint8_t marker[9];
    std::size_t got = 0;
    if (!ReadFileAt(file, end - 9, marker, sizeof marker, got)) return false;
    if (got != sizeof marker || (std::memcmp(marker, "LYRICS200", 9) != 0 && std::memcmp(marker, "LYRICSEND", 9) != 0))
        return true;
    char digits[7] = {};
    if (!ReadFileAt(file, end - 15, reinterpret_cast<std::uint8_t*>(digits), 6, got)) return false;
    // The stated size leaves out its own six digits and the nine marker bytes: "000200" gives 215.
    size = std::atoi(digits) + 15;
    bool begins = false;
    if (!HasTextAt(file, end - size, kLyricsBegin, kLyricsBeginBytes, begins)) return false;
    // Here -1 means a closing marker without its opening where the size says, and 0 no marker at
    // all. FindTrailingTags passes over both, which leaves a "LYRICSEND" to the search in
    // FindLyrics3v1.
    if (!begins) size = -1;
    return true;
}

bool FindTrailingTags(std::FILE* file, std::int64_t audioStart, std::int64_t end, std::int64_t& start)
{
    // A tag's size is only its word: where a run of frames starts inside the
    // bytes it claims, they are audio, and no tag ends here.
    Mp3FileWindow window(file, end);
    // The window keeps the original `end` while `start` moves back, so a run that starts inside
    // the claimed bytes is still recognised when its frames reach past `to`.
    const auto holdsNoAudio = [&](std::int64_t from, std::int64_t to) { return !Mp3RunStartsWithin(window, from, to); };
    start = end;
    for (;;) {
        std::int64_t size = 0;
        if (!ReadApeTagSize(file, start, size)) return false;
        // The lower bound drops 0 (no tag) and sizes too small for the footer itself; the upper
        // one keeps a tag from reaching back past the audio start.
        if (size >= static_cast<std::int64_t>(kApeFooterBytes) && size <= start - audioStart) {
            bool header = true;
            std::uint8_t footer[kApeFooterBytes];
            std::size_t got = 0;
            if (!ReadFileAt(file, start - static_cast<std::int64_t>(kApeFooterBytes), footer, sizeof footer, got))
                return false;
            const bool promised = LoadLe32(footer + 8) / 1000 > 1 && (LoadLe32(footer + 20) & 0x80000000u);
            // A header the footer announces must stand at the computed start; without that promise
            // `header` stays true and the footer is enough.
            if (promised && !HasTextAt(file, start - size, "APETAGEX", 8, header)) return false;
            if (header && holdsNoAudio(start - size, start)) {
                start -= size;
                // Every tag taken moves `start` back by at least one byte, so the loop ends, and
                // starting over lets tags stacked in another order come off too.
                continue;
            }
        }
        if (!ReadLyrics3Size(file, start, size)) return false;
        if (size > 0 && size <= start - audioStart && holdsNoAudio(start - size, start)) {
            start -= size;
            continue;
        }
        if (!ReadId3v2FooterSize(file, start, size)) return false;
        if (size > 0 && size <= start - audioStart && holdsNoAudio(start - size, start)) {
            start -= size;
            continue;
        }
        std::int64_t v1 = start;
        if (!FindLyrics3v1(file, audioStart, start, v1)) return false;
        if (v1 < start && holdsNoAudio(v1, start)) {
            start = v1;
            continue;
        }
        // A failed window read looks like "no frames here" to the walk and could let a tag be
        // taken wrongly, so the whole result is refused here.
        return !window.Failed();
    }
}

}  // namespace plenk::codecs
