/*
 * Checks that the eight-byte PNG signature is told as image/png.
 */
#include "media/Id3Frames.h"
#include "media/ImageType.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <id3v2tag.h>

using namespace plenk;

TEST(Id3Frames, Placeholder) { EXPECT_EQ(ImageMimeType("\x89PNG\r\n\x1A\n"), "image/png"); }
