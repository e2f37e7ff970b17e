// The friends'-shares header against the loopback product server's demo account (whose list holds a pending
// share from the demo friend): "Add to List" (a synthesised tap) accepts the share, puts the item into the list
// and the server hears it by the sync the header starts; "Ignore" removes the share, the server hears it with
// the next sync, and the screen goes back since no pending share is left. Reference images of the header.
#include "MediaTestSupport.h"
#include "ReaderTestSupport.h"

#include "devserver/DevServer.h"

#include "data/DataOperation.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/list/ListDataOperation.h"
#include "data/list/STWShare.h"
#include "data/services/STWSharedDelegate.h"
#include "data/social/STWFriendsCache.h"
#include "data/sync/APIRequest.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "platform/foundation/UserDefaults.h"
#include "friends/STWShareAttributionCell.h"
#include "reader/ShareAttribution.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

namespace {

using mediatest::HostScreen;

class SharedRows : public DataOperation {
public:
    QVariantMap rows;
    bool operation() override
    {
        // The demo friend's kite makers share (the demo holds several pending shares).
        return getQuery(QStringLiteral("SELECT s.unique_id FROM shared_items s JOIN items i ON i.unique_id = s.unique_id "
                                       "WHERE s.status = 0 AND i.url LIKE '%shared-kite-makers%'"),
                        {}, rows, QStringLiteral("$unique_id"));
    }
};

bool syncIdle(Sync* engine)
{
    return !engine->syncing() && !engine->sending() && !engine->getting() && !engine->fetching() &&
           engine->requests().operationCount() == 0 && DataOperationQueue::mainQueue()->operationCount() == 0;
}

class ShareAttributionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows the program registers at start-up.
        STWShareAttributionCell::registerWithReader();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        const QString token = server.addAccount("demo", "demo");
        ASSERT_GE(server.seedDemo("demo"), 20);
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        STWUser::loggedInUser()->setUsername("demo");
        STWUser::loggedInUser()->setAccessToken(token);
        STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
        ASSERT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
        STWFriendsCache::shared()->clear(); // a fresh database: forget the friends an earlier test's sync saved
        ListDataOperation::resetUniqueIdCounter();
        engine = Sync::mainDelegate();
        engine->resetForTesting();
        engine->sync(false);
        ASSERT_TRUE(test::waitUntil([&] {
            return UserDefaults::standardUserDefaults().boolForKey("hasFetched") && syncIdle(engine);
        }, 30000));
        auto rows = std::make_shared<SharedRows>();
        DataOperationQueue::mainQueue()->addOperation(rows);
        rows->waitUntilFinished();
        ASSERT_EQ(rows->rows.size(), 1);
        item = readertest::readItem({{"unique_id", rows->rows.firstKey().toLongLong()}, {"params", QVariantMap{{"state", "pending"}}}});
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->shares() && item->shares()->size() == 1);
        share = item->shares()->first();
    }

    void show(bool tablet, int style = 0)
    {
        screen = std::make_unique<HostScreen>(tablet);
        screen->item = item;
        header = std::make_shared<STWShareAttribution>(ui::Rect());
        screen->root->view()->addSubview(header);
        header->setReader(screen.get());
        header->setStyle(style);
        header->setItem(item);
        screen->root->view()->setBackgroundColor(style == 2   ? ui::Color::rgb255(51, 51, 51)
                                                 : style == 3 ? ui::Color::rgb255(247, 240, 227)
                                                              : ui::Color::whiteColor());
        ui::Rect f = header->frame();
        f.origin.y = 20;
        header->ui::View::setFrame(f);
        ui::View::runLayoutPass();
    }

    void TearDown() override
    {
        if (header)
            header->removeFromSuperview();
        header.reset();
        screen.reset();
        if (engine)
            test::waitUntil([&] { return syncIdle(engine); }, 15000);
    }

    void tap(const ui::ViewPtr& button)
    {
        ASSERT_TRUE(button);
        ASSERT_FALSE(button->isHidden());
        const ui::Rect f = button->bounds();
        ui::Screen::main().tap(button->convertPointToView(ui::Point(f.midX(), f.midY()), nullptr));
    }

    // The server's item for the shared one.
    QVariantMap serverItem() { return server.item("demo", item->itemId().value_or(0)); }

    devserver::DevServer server;
    Sync* engine = nullptr;
    ItemPtr item;
    std::shared_ptr<STWShare> share;
    std::unique_ptr<HostScreen> screen;
    std::shared_ptr<STWShareAttribution> header;
};

TEST_F(ShareAttributionTest, AcceptingPutsTheItemInTheListAndReachesTheServer)
{
    show(false);
    EXPECT_EQ(serverItem().value("has_pending_share").toString(), "1");
    ASSERT_EQ(header->rows().size(), 1u);
    EXPECT_GT(header->frame().height(), 0);
    tap(header->rows()[0]->acceptButtonView());

    EXPECT_EQ(share->status(), 1);
    EXPECT_EQ(item->status(), 0);
    EXPECT_GE(screen->controlUpdates, 1);
    EXPECT_EQ(screen->wentBack, 0);
    ui::View::runLayoutPass();
    EXPECT_TRUE(header->rows()[0]->acceptButtonView()->isHidden()); // answered: no buttons
    // The header started the sync that carries the action.
    ASSERT_TRUE(test::waitUntil([&] { return serverItem().value("has_pending_share").toString() == "0"; }, 30000));
    EXPECT_EQ(serverItem().value("status").toString(), "0");
}

TEST_F(ShareAttributionTest, IgnoringRemovesTheShareGoesBackAndReachesTheServer)
{
    show(false);
    const double before = header->frame().height();
    EXPECT_GT(before, 0);
    tap(header->rows()[0]->ignoreButtonView());

    EXPECT_TRUE(header->rows().empty());
    EXPECT_EQ(header->frame().height(), 0);
    EXPECT_FALSE(item->shares() && !item->shares()->isEmpty());
    EXPECT_EQ(screen->wentBack, 1); // no pending share left
    // No sync of its own: the next one carries the action.
    ASSERT_TRUE(test::waitUntil([&] { return syncIdle(engine); }, 15000));
    engine->sync(false);
    ASSERT_TRUE(test::waitUntil([&] { return serverItem().value("has_pending_share").toString() == "0"; }, 30000));
    EXPECT_NE(serverItem().value("status").toString(), "0"); // not put into the list
}

struct ShareLook {
    const char* name;
    bool tablet;
    int style;
};

class ShareAttributionLook : public ShareAttributionTest, public ::testing::WithParamInterface<ShareLook> {};

TEST_P(ShareAttributionLook, MatchesReference)
{
    const ShareLook look = GetParam();
    show(look.tablet, look.style);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("reader/reference"), look.name);
}

INSTANTIATE_TEST_SUITE_P(Looks, ShareAttributionLook,
                         ::testing::Values(ShareLook{"share_header_phone_light", false, 0},
                                           ShareLook{"share_header_phone_dark", false, 2},
                                           ShareLook{"share_header_phone_sepia", false, 3},
                                           ShareLook{"share_header_tablet_light", true, 0},
                                           ShareLook{"share_header_tablet_dark", true, 2},
                                           ShareLook{"share_header_tablet_sepia", true, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
