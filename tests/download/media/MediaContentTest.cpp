// The content check of decrypted videos: every good video of every kind is
// media, random bytes and files of another kind under a kind's name are not,
// and what is no regular file is not read.
#include "download/media/MediaContent.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TagBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoCorpus.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace plenk;
using namespace plenk::test;

namespace {

const char* const kKinds[] = {".mov", ".qt",  ".mp4", ".m4v", ".mpg", ".mpeg", ".mp2",
                              ".avi", ".mxf", ".lxf", ".gxf", ".flv", ".wmv"};

std::string Said(const MediaJudgement& judged)
{
    return "demuxer '" + judged.demuxer + "' score " + std::to_string(judged.score);
}

}  // namespace

TEST(MediaContentTest, GoodVideosOfEveryKindAreMedia)
{
    TempDir dir;
    const std::vector<std::string> videos = MakeRecipeVideos(dir.path(), 0.3);
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const VideoRecipe& recipe = VideoRecipes()[i];
        SCOPED_TRACE(recipe.label);
        const MediaJudgement judged = JudgeMediaContent(videos[i], recipe.kind);
        EXPECT_EQ(judged.content, MediaContent::Media) << Said(judged);
        // Its name is no part of the judgement: under a meaningless one it is the same.
        std::filesystem::rename(videos[i], dir / "renamed.bin");
        EXPECT_EQ(JudgeMediaContent(dir / "renamed.bin", recipe.kind).content, MediaContent::Media);
    }
}

// A stream of a frame or a few shows too few headers for the probe to be sure
// by them alone: it decodes to its end without a fault.
TEST(MediaContentTest, ShortStreamsAreMedia)
{
    TempDir dir;
    const std::vector<std::string> videos = MakeRecipeVideos(dir.path(), 1, ShortStreamRecipes());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const VideoRecipe& recipe = ShortStreamRecipes()[i];
        SCOPED_TRACE(recipe.label);
        const MediaJudgement judged = JudgeMediaContent(videos[i], recipe.kind);
        EXPECT_EQ(judged.content, MediaContent::Media) << Said(judged);
    }
}

// A cover picture makes a tag longer than the probe looks at: what follows the
// tags is judged, however long they are.
TEST(MediaContentTest, MediaBehindId3v2TagsIsMedia)
{
    TempDir dir;
    const std::string audio = ReadFile(MakeRecipeVideo(RecipeNamed("mp2 mpeg audio"), dir.path(), 1));
    const std::string shortAudio = ReadFile(MakeRecipeVideo(RecipeNamed("mp2 mpeg audio 5 frames"), dir.path(), 1));
    const std::string shortVideo = ReadFile(MakeRecipeVideo(RecipeNamed("m4v raw mpeg4 1 frame"), dir.path(), 1));
    constexpr std::size_t kMiB = 1 << 20;
    struct Case {
        std::string label, kind, bytes;
    };
    const Case cases[] = {
        {"2 MB cover in ID3v2.3", ".mp2", Id3v2CoverTag(3, 2 * kMiB) + audio},
        {"2 MB cover in footed ID3v2.4", ".mp2", Id3v2CoverTag(4, 2 * kMiB) + audio},
        {"two tags in a row", ".mp2", Id3v2CoverTag(4, kMiB) + Id3v2CoverTag(3, kMiB) + audio},
        {"100 KB cover", ".mp2", Id3v2CoverTag(3, 100 * 1024) + audio},
        {"5 frames behind a 2 MB cover", ".mp2", Id3v2CoverTag(3, 2 * kMiB) + shortAudio},
        {"bare mpeg4 frame behind a 2 MB cover", ".m4v", Id3v2CoverTag(4, 2 * kMiB) + shortVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / ("tagged" + c.kind);
        WriteFile(path, c.bytes);
        const MediaJudgement judged = JudgeMediaContent(path, c.kind);
        EXPECT_EQ(judged.content, MediaContent::Media) << Said(judged);
    }
}

// A wrong pass phrase leaves random bytes: of every kind and size, none is media.
TEST(MediaContentTest, RandomBytesOfEveryKindAreNoMedia)
{
    TempDir dir;
    const std::size_t sizes[] = {188, 4096, 65536, 300 * 1024, 1024 * 1024 + 7};
    unsigned seed = 1;
    for (const char* kind : kKinds) {
        for (const std::size_t size : sizes) {
            for (int round = 0; round < 5; ++round, ++seed) {
                // Named as the delivery is: the kind is its extension.
                const std::string path = dir / ("garbage" + std::string(kind));
                WriteFile(path, RandomBytes(size, seed));
                const MediaJudgement judged = JudgeMediaContent(path, kind);
                EXPECT_EQ(judged.content, MediaContent::NotMedia)
                    << kind << ", " << size << " bytes, seed " << seed << ": " << Said(judged);
            }
        }
    }
}

// Neither a tag nor a short stream's headers make what follows them media.
TEST(MediaContentTest, RandomBytesBehindTagsOrStreamHeadersAreNoMedia)
{
    TempDir dir;
    unsigned seed = 1000;
    for (const char* kind : {".mp2", ".mpg", ".m4v"}) {
        const std::string path = dir / ("tagged" + std::string(kind));
        WriteFile(path, Id3v2CoverTag(3, 2 << 20));
        EXPECT_EQ(JudgeMediaContent(path, kind).content, MediaContent::NotMedia) << kind << ": the tag alone";
        for (const std::size_t size : {std::size_t{188}, std::size_t{65536}}) {
            WriteFile(path, Id3v2CoverTag(4, 2 << 20) + RandomBytes(size, ++seed));
            const MediaJudgement judged = JudgeMediaContent(path, kind);
            EXPECT_EQ(judged.content, MediaContent::NotMedia) << kind << ", " << size << " bytes: " << Said(judged);
        }
    }
    // Each short stream cut inside its first frame, the rest random. MPEG
    // video cut just after its second slice's start code gives a first
    // picture the decoder calls whole: only the faults after it tell.
    const std::vector<std::string> videos = MakeRecipeVideos(dir.path(), 1, ShortStreamRecipes());
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const VideoRecipe& recipe = ShortStreamRecipes()[i];
        const std::string good = ReadFile(videos[i]);
        std::vector<std::size_t> cuts = {good.size() / 32, good.size() / 16, good.size() / 8, good.size() / 4};
        const std::size_t secondSlice = good.find(std::string("\0\0\1\2", 4));
        if (recipe.kind == ".mpg") {
            EXPECT_NE(secondSlice, std::string::npos) << recipe.label;
            if (secondSlice != std::string::npos) cuts.push_back(secondSlice + 3);
        }
        for (const std::size_t cut : cuts) {
            for (int round = 0; round < 5; ++round, ++seed) {
                const std::string path = dir / ("headed" + recipe.kind);
                WriteFile(path, good.substr(0, cut) + RandomBytes(good.size() - cut, seed));
                const MediaJudgement judged = JudgeMediaContent(path, recipe.kind);
                EXPECT_EQ(judged.content, MediaContent::NotMedia)
                    << recipe.label << " cut at " << cut << ", seed " << seed << ": " << Said(judged);
            }
        }
    }
}

// A file that is media of one kind only is no file of a kind that cannot hold it.
TEST(MediaContentTest, MediaOfAnotherKindOrCutShortIsNoMedia)
{
    TempDir dir;
    const std::string mp4 = MakeRecipeVideo(RecipeNamed("mp4 moov last"), dir.path(), 1);
    const std::string audio = MakeRecipeVideo(RecipeNamed("mp2 mpeg audio"), dir.path(), 1);
    const std::string avi = MakeRecipeVideo(RecipeNamed("avi mpeg4"), dir.path(), 1);
    const std::string ts = MakeRecipeVideo(RecipeNamed("mpeg transport stream"), dir.path(), 1);
    // An MP4 whose index at the end never arrived.
    const std::string cut = dir / "cut.mp4";
    WriteFile(cut, ReadFile(mp4).substr(0, std::filesystem::file_size(mp4) / 2));
    struct Case {
        std::string file, kind;
    };
    const Case cases[] = {
        {mp4, ".mp2"}, {mp4, ".avi"}, {mp4, ".mpg"},  {audio, ".mov"}, {audio, ".m4v"},
        {avi, ".wmv"}, {avi, ".mov"}, {ts, ".flv"}, {ts, ".mxf"},   {cut, ".mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " as " + c.kind);
        const MediaJudgement judged = JudgeMediaContent(c.file, c.kind);
        EXPECT_EQ(judged.content, MediaContent::NotMedia) << Said(judged);
    }
}

// Nothing is read from what is no regular file, so nothing waits on it.
TEST(MediaContentTest, WhatIsNoRegularFileIsNotRead)
{
    TempDir dir;
    std::vector<SpecialFile> specials = MakeSpecialFiles(dir, "mov");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.mov");
    specials.push_back({"dangling link", dir / "dangling.mov"});
    specials.push_back({"nothing", dir / "missing.mov"});
    for (const SpecialFile& special : specials) {
        SCOPED_TRACE(special.kind);
        EXPECT_EQ(JudgeMediaContent(special.path, ".mov").content, MediaContent::Unreadable);
    }
}
