/*
 * Pins the file name drawn from a primary image's address: the last path part, with 200jpg turned
 * into 100jpg, or nothing when there is no image.
 */
#include "download/transfer/SocketDownload.h"

#include <gtest/gtest.h>

using namespace plenk;

TEST(PrimaryImage, FileNameFromTheRelease)
{
    EXPECT_EQ(PrimaryImageFileName("https://svc.test/img/cover_200jpg.jpg"), "cover_100jpg.jpg");
    EXPECT_EQ(PrimaryImageFileName("cover.png"), "cover.png");
    EXPECT_EQ(PrimaryImageFileName("No Primary Image"), "");
    EXPECT_EQ(PrimaryImageFileName(""), "");
    // The last part here is "..", which would name the parent folder, so a plain underscore stands
    // in for it.
    EXPECT_EQ(PrimaryImageFileName("a/.."), "_");
}
