/*
 * Describes test videos as ffmpeg argument lists and makes them on demand from generated pictures
 * and tones, so no sample files are needed. The recipe lists are built once, on first use, and
 * stay in place, so references to them and their recipes remain good. MakeRecipeVideo turns one
 * recipe into a file, and MakeRecipeVideos runs it for a list in small batches. A label serves
 * both as the key for RecipeNamed and as the stem of the file name, so it should be unique across
 * the lists.
 */
#include "tests/support/VideoCorpus.h"

#include "platform/process/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <stdexcept>

namespace plenk::test {
namespace {

using Args = std::vector<std::string>;

// Keeps the order of the parts, which matters to ffmpeg: inputs come first, then the options of
// the output.
Args Join(std::initializer_list<Args> parts)
{
    Args all;
    for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// These generated sources have no end of their own; the duration or a frame count given later
// stops them.
const Args kPicture = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25"};
const Args kPalPicture = {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25"};
const Args kSound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};

}  // namespace

const std::vector<VideoRecipe>& VideoRecipes()
{
    // The label, the file ending and the muxer are set separately, because an ending does not
    // settle the content: .mpg covers program streams and bare video here, and .mp2 covers audio
    // and a program stream.
    static const std::vector<VideoRecipe> recipes = {
        {"mov mpeg4", ".mov", Join({kPicture, {"-c:v", "mpeg4", "-f", "mov"}})},
        {"mov h264 aac", ".mov", Join({kPicture, kSound, {"-c:v", "libx264", "-c:a", "aac", "-f", "mov"}})},
        {"mov mjpeg", ".mov", Join({kPicture, {"-c:v", "mjpeg", "-f", "mov"}})},
        {"mov prores", ".mov", Join({kPicture, {"-c:v", "prores_ks", "-f", "mov"}})},
        {"qt h264", ".qt", Join({kPicture, {"-c:v", "libx264", "-f", "mov"}})},
        {"mp4 moov first", ".mp4",
         Join({kPicture, kSound, {"-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"}})},
        {"mp4 moov last", ".mp4", Join({kPicture, kSound, {"-c:v", "libx264", "-c:a", "aac", "-f", "mp4"}})},
        {"mp4 aac alone", ".mp4", Join({kSound, {"-c:a", "aac", "-f", "mp4"}})},
        {"mp4 one frame", ".mp4", Join({kPicture, {"-frames:v", "1", "-c:v", "libx264", "-f", "mp4"}})},
        {"m4v mp4", ".m4v", Join({kPicture, {"-c:v", "libx264", "-f", "mp4"}})},
        {"m4v raw mpeg4", ".m4v", Join({kPicture, {"-c:v", "mpeg4", "-f", "m4v"}})},
        {"mpg program stream", ".mpg", Join({kPicture, kSound, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}})},
        {"mpg mpeg1 program stream", ".mpg", Join({kPicture, {"-c:v", "mpeg1video", "-f", "mpeg"}})},
        {"mpg bare mpeg2 video", ".mpg", Join({kPicture, {"-c:v", "mpeg2video", "-f", "mpeg2video"}})},
        {"mpeg transport stream", ".mpeg",
         Join({kPicture, kSound, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}})},
        {"mpeg transport stream h264", ".mpeg", Join({kPicture, {"-c:v", "libx264", "-f", "mpegts"}})},
        {"mp2 mpeg audio", ".mp2", Join({kSound, {"-c:a", "mp2", "-f", "mp2"}})},
        {"mp2 program stream", ".mp2", Join({kPicture, kSound, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}})},
        {"avi mpeg4", ".avi", Join({kPicture, {"-c:v", "mpeg4", "-f", "avi"}})},
        {"avi mjpeg", ".avi", Join({kPicture, {"-c:v", "mjpeg", "-f", "avi"}})},
        {"avi h264", ".avi", Join({kPicture, {"-c:v", "libx264", "-f", "avi"}})},
        {"mxf op1a mpeg2", ".mxf", Join({kPalPicture, {"-c:v", "mpeg2video", "-f", "mxf"}})},
        {"mxf d10", ".mxf",
         {"-f", "lavfi", "-i", "testsrc=size=720x608:rate=25", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-b:v",
          "30M", "-minrate", "30M", "-maxrate", "30M", "-bufsize", "1200000", "-g", "1", "-flags", "+ildct+low_delay",
          "-dc", "10", "-ps", "1", "-qmin", "1", "-qmax", "12", "-rc_init_occupancy", "1200000", "-f", "mxf_d10"}},
        {"mxf op-atom dnxhd", ".mxf",
         {"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-c:v", "dnxhd", "-b:v", "36M", "-pix_fmt",
          "yuv422p", "-f", "mxf_opatom"}},
        {"gxf mpeg2", ".gxf", Join({kPalPicture, {"-c:v", "mpeg2video", "-f", "gxf"}})},
        {"flv sorenson aac", ".flv", Join({kPicture, kSound, {"-c:v", "flv", "-c:a", "aac", "-f", "flv"}})},
        {"flv h264", ".flv", Join({kPicture, {"-c:v", "libx264", "-f", "flv"}})},
        {"wmv wmv2", ".wmv", Join({kPicture, {"-c:v", "wmv2", "-f", "asf"}})},
        {"wmv wmv1", ".wmv", Join({kPicture, {"-c:v", "wmv1", "-f", "asf"}})},
        {"wmv msmpeg4", ".wmv", Join({kPicture, {"-c:v", "msmpeg4", "-f", "asf"}})},
    };
    return recipes;
}

namespace {

// `frames` pictures or audio frames (`count` is "-frames:v" or "-frames:a").
VideoRecipe FramesOf(const std::string& what, const std::string& kind, const std::string& count, int frames,
                     const Args& args)
{
    // The count joins the label, as in "mp2 mpeg audio 4 frames", so cuts of one stream get
    // different names and files. The frame option goes last, behind the inputs, and so limits the
    // output.
    return {what + " " + std::to_string(frames) + (frames > 1 ? " frames" : " frame"), kind,
            Join({args, {count, std::to_string(frames)}})};
}

// Built from kSound, so it must stay below it: constants of one source file are initialised from
// top to bottom.
const Args kMp2 = Join({kSound, {"-c:a", "mp2", "-f", "mp2"}});

}  // namespace

const std::vector<VideoRecipe>& ShortStreamRecipes()
{
    // The lambda runs once, at the first call, since the loops cannot be written as a plain
    // initialiser list.
    static const std::vector<VideoRecipe> recipes = [] {
        const Args tiny = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25"};
        std::vector<VideoRecipe> all = {
            FramesOf("mpg bare mpeg2 video", ".mpg", "-frames:v", 1, Join({kPicture, {"-c:v", "mpeg2video", "-f", "mpeg2video"}}))};
        for (int frames = 1; frames <= 5; ++frames)
            all.push_back(FramesOf("mpg mpeg1 program stream 64x48", ".mpg", "-frames:v", frames,
                                   Join({tiny, {"-c:v", "mpeg1video", "-f", "mpeg"}})));
        for (int frames = 1; frames <= 3; ++frames)
            all.push_back(FramesOf("m4v raw mpeg4", ".m4v", "-frames:v", frames, Join({kPicture, {"-c:v", "mpeg4", "-f", "m4v"}})));
        // Starts at 4 because TooShortAudioRecipes holds 1 to 3 frames of the same stream; an
        // overlap would give two recipes one label.
        for (int frames = 4; frames <= 6; ++frames)
            all.push_back(FramesOf("mp2 mpeg audio", ".mp2", "-frames:a", frames, kMp2));
        return all;
    }();
    return recipes;
}

const std::vector<VideoRecipe>& TooShortAudioRecipes()
{
    static const std::vector<VideoRecipe> recipes = [] {
        std::vector<VideoRecipe> all;
        for (int frames = 1; frames <= 3; ++frames)
            all.push_back(FramesOf("mp2 mpeg audio", ".mp2", "-frames:a", frames, kMp2));
        return all;
    }();
    return recipes;
}

const VideoRecipe& RecipeNamed(const std::string& label)
{
    // The first match in this order wins, and the reference points into a list that lives until
    // the program ends.
    for (const auto* recipes : {&VideoRecipes(), &ShortStreamRecipes(), &TooShortAudioRecipes()})
        for (const VideoRecipe& recipe : *recipes)
            if (recipe.label == label) return recipe;
    throw std::out_of_range("no video recipe " + label);
}

std::string MakeRecipeVideo(const VideoRecipe& recipe, const std::string& folder, double seconds)
{
    std::string name = recipe.label;
    std::replace(name.begin(), name.end(), ' ', '_');
    char duration[32];
    // 0.04 s is one picture at 25 a second, so a duration of 0 still gives a frame. %g drops
    // trailing zeros: 2.0 becomes "2", and "mov mpeg4" is written to mov_mpeg4_2s.mov.
    std::snprintf(duration, sizeof duration, "%g", std::max(seconds, 0.04));
    const std::string path = folder + "/" + name + "_" + duration + "s" + recipe.kind;
    // -nostdin keeps ffmpeg from reading the test's own input, and -y lets it replace an earlier
    // file without asking.
    Args argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), recipe.args.begin(), recipe.args.end());
    // Placed after the inputs, -t limits the output, and the path must come last. Where a recipe
    // also counts frames, the limit reached first ends the file: 5 pictures need at least 0.2 s.
    argv.insert(argv.end(), {"-t", duration, path});
    const platform::CommandOutput made = platform::RunCommandOutput(argv, std::chrono::minutes(10));
    // The check does not leave the function, so the path is returned after a failure too and
    // callers must not take it as proof of a good file.
    EXPECT_TRUE(made.ran && made.status == 0) << recipe.label << ": ffmpeg failed";
    return path;
}

std::vector<std::string> MakeRecipeVideos(const std::string& folder, double seconds,
                                          const std::vector<VideoRecipe>& recipes)
{
    constexpr std::size_t kAtOnce = 3;
    std::vector<std::string> made;
    // Seven recipes are made as 3, 3 and 1; a batch ends before the next one starts, so no more
    // than three ffmpeg runs go on at once.
    for (std::size_t first = 0; first < recipes.size(); first += kAtOnce) {
        std::vector<std::future<std::string>> making;
        // The index is captured by value because the loop moves it on while the threads run. The
        // rest is captured by reference, which holds because the futures are waited for before
        // this function returns.
        for (std::size_t i = first; i < std::min(first + kAtOnce, recipes.size()); ++i)
            making.push_back(std::async(std::launch::async,
                                        [&, i] { return MakeRecipeVideo(recipes[i], folder, seconds); }));
        // Taking the results in starting order keeps the paths in the order of the recipes,
        // whichever run ends first.
        for (auto& one : making) made.push_back(one.get());
    }
    return made;
}

}  // namespace plenk::test
