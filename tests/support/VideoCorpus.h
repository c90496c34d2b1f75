#pragma once
#include <string>
#include <vector>

namespace plenk::test {

// One good video of a kind the program checks by content, as ffmpeg makes it.
struct VideoRecipe {
    std::string label;              // "mov mpeg4", "mp4 moov last" ...
    std::string kind;               // ".mov" ...: the file's name ends in it
    std::vector<std::string> args;  // ffmpeg's inputs, codecs and muxer
};

// Every kind with several codecs and layouts: QuickTime (MPEG-4, H.264,
// Motion JPEG, ProRes), .qt, MP4 with its index first and last, sound alone
// and one frame, .m4v as MP4 and bare MPEG-4, MPEG program, transport and
// bare streams, .mp2 as MPEG audio and program stream, AVI, MXF (OP1a, D10,
// OP-Atom), GXF, FLV, ASF (.wmv).
const std::vector<VideoRecipe>& VideoRecipes();

// Streams a bare-stream probe sees too few headers of to be sure, each cut
// to a few frames: bare MPEG-2 video of one frame, 64x48 MPEG-1 program
// streams of 1 to 5 frames, bare MPEG-4 of 1 to 3, MPEG audio of 4 to 6.
const std::vector<VideoRecipe>& ShortStreamRecipes();

// MPEG audio of 1 to 3 frames: its probe finds what chance gives random
// bytes too, so it cannot be told from them.
const std::vector<VideoRecipe>& TooShortAudioRecipes();

// The recipe of one of the lists above by its label; std::out_of_range when none has it.
const VideoRecipe& RecipeNamed(const std::string& label);

// Makes `recipe`'s video of `seconds` (at least one frame) in `folder`;
// returns its path. ffmpeg's failure fails the calling test.
std::string MakeRecipeVideo(const VideoRecipe& recipe, const std::string& folder, double seconds);

// Every recipe's video of `seconds`, in the order of `recipes`, made a few at
// a time: ffmpeg spends most of its time starting.
std::vector<std::string> MakeRecipeVideos(const std::string& folder, double seconds,
                                          const std::vector<VideoRecipe>& recipes = VideoRecipes());

}  // namespace plenk::test
