#include "download/workflow/RouteFallBack.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plenk;

namespace {

// A route that only notes that it ran and ends as told.
class StandInRoute : public TransferRoute {
public:
    StandInRoute(std::string name, std::vector<std::string>& ran) : m_name(std::move(name)), m_ran(ran) {}
    TransferResult Transfer(const TransferFile& file) override
    {
        m_ran.push_back(m_name);
        lastFile = file;
        return result;
    }
    TransferResult result = TransferResult::Done;
    TransferFile lastFile;

private:
    std::string m_name;
    std::vector<std::string>& m_ran;
};

class RouteFallBackTest : public ::testing::Test {
protected:
    DownloadItem Item(int metaTypeId, bool cdnUrl)
    {
        DownloadItem item;
        item.MetaTypeID = metaTypeId;
        item.DevoVovarUrl = cdnUrl ? "http://cdn.test/a.mp4" : "";
        item.server_file_name = "a.mp4";
        item.temporary_path = "/tmp/a.tmp";
        item.FileSize = 1234;
        item.ManagerDownloadHost = "10.0.0.1";
        item.ManagerDownloadPort = "7000";
        item.IsOnline = "LOC";
        return item;
    }

    std::vector<std::string> ran;
    StandInRoute accelerated{"accelerated", ran}, cdn{"cdn", ran}, socket{"socket", ran};
    DeliveryRoutes routes{&accelerated, &cdn, &socket};
    TransferSession session;
    CancelToken cancel;
};

}  // namespace

TEST_F(RouteFallBackTest, OrderByMediaKindPermissionAndCdnUrl)
{
    using List = std::vector<std::string>;
    // The socket route has no column: its result stays Done throughout the table.
    struct Case {
        const char* name;
        int metaTypeId;
        bool permitted, cdnUrl;
        TransferResult accelerated, cdn;
        List ran;
        TransferResult result;
    };
    const auto done = TransferResult::Done, failed = TransferResult::Failed;
    // In the third row, type 16 with the permission starts on the accelerated route; its Failed
    // leads to the socket, and the CDN is passed over although the item has a URL for it.
    const Case cases[] = {
        {"order video, permitted", 16, true, true, done, done, {"accelerated"}, done},
        {"release video, permitted", 1642, true, false, done, done, {"accelerated"}, done},
        {"accelerated fails: socket, never the CDN", 16, true, true, failed, done, {"accelerated", "socket"}, done},
        {"video without the permission: CDN", 16, false, true, done, done, {"cdn"}, done},
        {"audio never goes accelerated", 1, true, true, done, done, {"cdn"}, done},
        {"CDN fails: socket", 1, true, true, done, failed, {"cdn", "socket"}, done},
        {"no CDN URL: socket only", 1, true, false, done, done, {"socket"}, done},
        {"video, no permission, no CDN URL", 16, false, false, done, done, {"socket"}, done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        session.acceleratedPermitted = c.permitted;
        accelerated.result = c.accelerated;
        cdn.result = c.cdn;
        EXPECT_EQ(TransferDelivery(Item(c.metaTypeId, c.cdnUrl), session, routes, cancel), c.result);
        EXPECT_EQ(ran, c.ran);
    }
    // The last route's failure is the delivery's.
    ran.clear();
    cdn.result = failed;
    socket.result = failed;
    EXPECT_EQ(TransferDelivery(Item(1, true), session, routes, cancel), failed);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(ran, (List{"cdn", "socket"}));
}

TEST_F(RouteFallBackTest, CancelAndLocalFileErrorNeverFallBack)
{
    session.acceleratedPermitted = true;
    for (TransferResult end : {TransferResult::Cancelled, TransferResult::FileError}) {
        // With the permission set, 16 starts on the accelerated route and 1 on the CDN, so both
        // ends are tried on either first route.
        for (int metaTypeId : {16, 1}) {
            ran.clear();
            accelerated.result = end;
            cdn.result = end;
            EXPECT_EQ(TransferDelivery(Item(metaTypeId, true), session, routes, cancel), end);
            EXPECT_EQ(ran.size(), 1u) << ran.back();
            EXPECT_NE(ran.back(), "socket");
        }
    }
}

TEST_F(RouteFallBackTest, RoutesSeeTheItemsFileRefusedItemsGoNowhereAbsentRoutesAreSkipped)
{
    EXPECT_EQ(TransferDelivery(Item(1, true), session, routes, cancel), TransferResult::Done);
    const TransferFile& file = cdn.lastFile;
    EXPECT_EQ(file.localPath, "/tmp/a.tmp");
    EXPECT_EQ(file.serverFileName, "a.mp4");
    EXPECT_EQ(file.metaTypeId, 1);
    EXPECT_EQ(file.fileLocation, "LOC");
    EXPECT_EQ(file.fileSize, 1234);
    EXPECT_EQ(file.serverHost, "10.0.0.1");
    EXPECT_EQ(file.serverPort, "7000");
    EXPECT_EQ(file.cdnUrl, "http://cdn.test/a.mp4");

    ran.clear();
    DownloadItem refused = Item(1, true);
    // The same item went through above, so the error text alone has to stop it.
    refused.path_error = "file size -1.000000 is not a byte count";
    EXPECT_EQ(TransferDelivery(refused, session, routes, cancel), TransferResult::Failed);
    EXPECT_TRUE(ran.empty());

    session.acceleratedPermitted = true;
    // A permitted video with a CDN URL would start on the accelerated route; with null for the
    // first two, only the socket may run.
    DeliveryRoutes socketOnly{nullptr, nullptr, &socket};
    EXPECT_EQ(TransferDelivery(Item(16, true), session, socketOnly, cancel), TransferResult::Done);
    EXPECT_EQ(ran, std::vector<std::string>{"socket"});
}
