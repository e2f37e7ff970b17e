// The item cell's pictures: answers of the thumbnail service are kept only under the cell's own keys, a reused
// cell never shows the former row's picture, a friend's avatar is asked for once however many rows show it, and
// the drawing kept between frames is made again whenever the row changes.
#include "FriendsTestSupport.h"

#include "friends/STWItemCell.h"
#include "friends/STWNotificationCell.h"
#include "offline/ImageCache.h"
#include "offline/ImageRequest.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace {

using friendstest::ShareSeed;

class ItemCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Device::configure(ui::Device::Kind::Phone, 2);
        STWItemCell::clearAvatarCache();
        STWItemLayoutQueue::registerLayoutClasses();
    }

    // A cell showing a pending share from `seed`, 320 wide.
    std::shared_ptr<STWNotificationIncomingShareCell> cellFor(const ShareSeed& seed)
    {
        auto cell = STWStyledTableViewCell::create<STWNotificationIncomingShareCell>("STWNotificationIncomingShareCell");
        cell->setFrame(ui::Rect(0, 0, 320, 200));
        show(cell, seed);
        return cell;
    }
    void show(const std::shared_ptr<STWNotificationIncomingShareCell>& cell, const ShareSeed& seed)
    {
        auto entry = friendstest::entryFor(seed);
        auto layout = std::make_shared<STWNotificationIncomingShareLayout>();
        layout->setItem(entry->item());
        layout->setNotification(entry);
        layout->setFixedWidth(320);
        cell->setItemLayout(layout);
        cell->setNotification(entry);
    }

    // Answers as the thumbnail service does: a sized picture on disk and "imageInfoFetched" with the request.
    void answer(const QString& key, const QColor& color = Qt::red)
    {
        auto request = ImageRequest::requestWithDictionary({{"width", 30}, {"height", 30},
                                                            {"src", "https://pictures.example.com/" + key.toHtmlEscaped() + ".png"},
                                                            {"notificationKey", key}});
        ASSERT_TRUE(request);
        QDir().mkpath(QFileInfo(request->assetSizedPath()).absolutePath());
        QImage picture(60, 60, QImage::Format_ARGB32);
        picture.fill(color);
        ASSERT_TRUE(picture.save(request->assetSizedPath(), "PNG"));
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                                 {{"request", QVariant::fromValue(request)}});
    }
};

TEST_F(ItemCellTest, ForeignOrKeylessAnswersChangeNothing)
{
    auto cell = cellFor(ShareSeed{.localFriendId = 4, .name = "Sam"});
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kImageInfoFetchedNotification), nullptr, {});
    answer("STWItemCell-Avatar:5");
    answer("");
    test::runEventsFor(50);
    EXPECT_FALSE(cell->loadedAvatar());
    EXPECT_FALSE(cell->loadedThumb());
    EXPECT_EQ(cell->deferredRedrawRuns(), 0);

    answer("STWItemCell-Avatar:4");
    EXPECT_TRUE(cell->loadedAvatar());
    ASSERT_TRUE(test::waitUntil([&] { return cell->deferredRedrawRuns() == 1; }, 2000));
}

TEST_F(ItemCellTest, ArrivalsFoldIntoOneRedraw)
{
    auto cell = cellFor(ShareSeed{.localFriendId = 4, .name = "Sam"});
    answer("STWItemCell-Avatar:4");
    answer("STWItemCell-Avatar:4", Qt::blue);
    answer("STWItemCell-Avatar:4", Qt::green);
    ASSERT_TRUE(test::waitUntil([&] { return cell->deferredRedrawRuns() >= 1; }, 2000));
    test::runEventsFor(50);
    EXPECT_EQ(cell->deferredRedrawRuns(), 1);
}

// The cell keeps its drawing between frames: whatever changes the row's look draws it again, also at the same size.
TEST_F(ItemCellTest, TheKeptDrawingIsMadeAgainWhenTheRowChanges)
{
    auto cell = cellFor(ShareSeed{.localFriendId = 4, .name = "Sam", .title = "How the tide tables are made"});
    // The drawn part of the row, above its buttons (views of their own).
    const auto picture = [&] { return cell->snapshotImage(2)->qimage().copy(0, 0, 640, 220); };
    const QImage first = picture();
    EXPECT_EQ(picture(), first);
    cell->setFrame(ui::Rect(0, 40, 320, 200)); // a move alone (scrolling) keeps it
    EXPECT_EQ(picture(), first);

    show(cell, ShareSeed{.localFriendId = 7, .name = "Robin", .title = "A field guide to city birds"});
    const QImage second = picture();
    EXPECT_NE(second, first);
    cell->setHighlighted(true, false);
    EXPECT_NE(picture(), second);
    cell->setHighlighted(false, false);
    EXPECT_EQ(picture(), second);
}

TEST_F(ItemCellTest, AReusedCellNeverShowsTheFormerRowsPicture)
{
    auto cell = cellFor(ShareSeed{.localFriendId = 4, .name = "Sam"});
    answer("STWItemCell-Avatar:4");
    ASSERT_TRUE(cell->loadedAvatar());

    show(cell, ShareSeed{.localFriendId = 7, .name = "Robin"});
    EXPECT_FALSE(cell->loadedAvatar());
    // A late answer for the former row is not this row's.
    STWItemCell::clearAvatarCache();
    answer("STWItemCell-Avatar:4");
    EXPECT_FALSE(cell->loadedAvatar());
    EXPECT_EQ(cell->avatar(), STWItemCell::defaultAvatarImage());
}

TEST_F(ItemCellTest, AnAvatarIsAskedForOncePerFriendWhileScrolling)
{
    std::vector<std::shared_ptr<STWNotificationIncomingShareCell>> cells;
    for (int i = 0; i < 6; ++i)
        cells.push_back(cellFor(ShareSeed{.localFriendId = 4, .name = "Sam", .avatarUrl = "https://pictures.example.com/sam.png"}));
    const int before = STWItemCell::avatarRequestCount();
    // Every row draws (asks for its avatar) several times before and after the answer.
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& cell : cells)
            cell->avatar();
    EXPECT_EQ(STWItemCell::avatarRequestCount() - before, 1);
    answer("STWItemCell-Avatar:4");
    for (const auto& cell : cells)
        EXPECT_TRUE(cell->avatar() != STWItemCell::defaultAvatarImage());
    // A reused cell showing the friend again takes the shared avatar without asking.
    show(cells.front(), ShareSeed{.localFriendId = 4, .name = "Sam", .avatarUrl = "https://pictures.example.com/sam.png"});
    EXPECT_NE(cells.front()->avatar(), STWItemCell::defaultAvatarImage());
    EXPECT_EQ(STWItemCell::avatarRequestCount() - before, 1);
}

TEST_F(ItemCellTest, AnAvatarThatIsNoPictureLeavesTheDefaultAndIsNotAskedForAgain)
{
    auto cell = cellFor(ShareSeed{.localFriendId = 4, .name = "Sam", .avatarUrl = "https://pictures.example.com/sam.png"});
    const int before = STWItemCell::avatarRequestCount();
    cell->avatar();
    // The address answered with a page, not a picture: the sized file holds text.
    auto request = ImageRequest::requestWithDictionary({{"width", 30}, {"height", 30},
                                                        {"src", "https://pictures.example.com/not-a-picture.png"},
                                                        {"notificationKey", "STWItemCell-Avatar:4"}});
    ASSERT_TRUE(request);
    QDir().mkpath(QFileInfo(request->assetSizedPath()).absolutePath());
    QFile page(request->assetSizedPath());
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>Not found</body></html>");
    page.close();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kImageInfoFetchedNotification), nullptr,
                                             {{"request", QVariant::fromValue(request)}});
    EXPECT_FALSE(cell->loadedAvatar());
    EXPECT_EQ(cell->avatar(), STWItemCell::defaultAvatarImage());
    EXPECT_EQ(STWItemCell::avatarRequestCount() - before, 1);
}

TEST_F(ItemCellTest, ARowWithoutThumbnailDescriptionDrawsThePlaceholderAndAsksNothing)
{
    auto cell = STWStyledTableViewCell::create<STWItemCell>("STWItemCell");
    auto layout = std::make_shared<STWItemLayout>();
    layout->setItem(std::make_shared<Item>(QVariantMap{{"unique_id", 3}, {"title", "T"}, {"url", "https://example.com/t"}}));
    cell->setItemLayout(layout);
    EXPECT_EQ(cell->thumb(), STWItemCell::thumbPlaceholderImage());
    EXPECT_TRUE(STWItemCell::thumbPlaceholderImage());
    EXPECT_TRUE(STWItemCell::defaultAvatarImage());
}

} // namespace
