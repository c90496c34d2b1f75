/*
 * Shells out to lame and mediainfo to make and inspect MP3s, and drives the block codec's C
 * functions piece by piece. Paths go through Quote before they reach the shell. The strings built
 * from a rate case match what the tools take and print, so tests compare them whole.
 */
#include "tests/watermark/QelDll/Mp3TestTools.h"

#include "tests/watermark/QelDll/JobProbe.h"

#include <gtest/gtest.h>

namespace plenk::test {

void RunTool(const std::string& command)
{
    // Starting at -1 makes a status that is never set count as failure. ASSERT_EQ returns from
    // this helper only, so the caller runs on.
    int status = -1;
    const std::string out = RunCommand(command + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << ": " << out;
}

std::string MediaInfo(const std::string& path)
{
    return RunCommand("mediainfo --Inform='Audio;%SamplingRate% %Channel(s)% %BitRate%' " + Quote(path));
}

// Each size byte carries seven bits: 0, 0, 2, 1 gives 2 * 128 + 1 = 257, plus the 10-byte header,
// 267. The caller must pass at least ten bytes.
std::size_t Id3v2Size(const std::string& bytes)
{
    return 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F));
}

std::string NoiseMp3(const TempDir& dir, const std::string& name, double seconds, const std::string& format, int kbps,
                     const std::string& lameOptions)
{
    const std::string mp3 = dir / (name + ".mp3");
    RunTool("lame --quiet -b " + std::to_string(kbps) + " " + lameOptions + " " +
            Quote(MakeNoiseWav(dir, name + ".wav", seconds, format)) + " " + Quote(mp3));
    return mp3;
}

// Does not init the codec, so the caller must. 10000 bytes in pieces of 4096 go in as 4096, 4096
// and 1808, then an empty last call whose output is kept too. `piece` must not be zero.
std::string EncodeWithBlockCodecTwo(const std::string& in, std::size_t piece)
{
    std::string marked;
    for (std::size_t at = 0;; at += piece) {
        const bool last = at >= in.size();
        const int32_t n = last ? 0 : static_cast<int32_t>(std::min<std::size_t>(piece, in.size() - at));
        int32_t size = 0;
        uint8_t* out = nullptr;
        fnQel_RunBlockEncode2(last ? 1 : 0, reinterpret_cast<const uint8_t*>(in.data() + (last ? 0 : at)), n, &size,
                              &out);
        marked.append(reinterpret_cast<const char*>(out), size);
        if (last) return marked;
    }
}

std::string DetectWithBlockCodecTwo(const std::string& in, std::size_t piece)
{
    char text[QEL_TEXT_LIMIT] = "";
    fnQel_SetEncodedInformation(text, 32);
    if (fnQel_InitBlockCodec2(0, static_cast<int32_t>(piece)) != 1) return "not begun";
    for (std::size_t at = 0; at < in.size(); at += piece)
        fnQel_RunBlockDecode2(0, reinterpret_cast<const uint8_t*>(in.data() + at),
                              static_cast<int32_t>(std::min(piece, in.size() - at)));
    fnQel_RunBlockDecode2(1, nullptr, 0);
    // Read after the last call and before the codec is closed.
    fnQel_GetEncodedInformation(text);
    fnQel_UninitBlockCodec2();
    return text;
}

std::string SoxFormat(const Mp3RateCase& c)
{
    return "-r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16";
}

std::string CopyMediaInfo(const Mp3RateCase& c)
{
    return std::to_string(c.rate) + " " + std::to_string(c.channels) + " " + std::to_string(c.copyKbps * 1000) + "\n";
}

std::string CaseName(const Mp3RateCase& c)
{
    return std::to_string(c.rate) + "Hz" + std::to_string(c.channels) + "ch" + std::to_string(c.kbps) + "kbps";
}

}  // namespace plenk::test
