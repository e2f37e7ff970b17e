// The app detector's per-scheme answers and their renewal on the return to the foreground; the scroll-offset
// guard's counted locks and refused offset, through the kit's offset hook.
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"
#include "screens/FixedPositionProblem.h"
#include "screens/STWAppDetector.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

TEST(AppDetector, AsksOncePerSchemeUntilTheAppReturnsToTheForeground)
{
    STWAppDetector& detector = STWAppDetector::sharedDetector();
    QSet<QString> installed{QStringLiteral("ihttp"), QStringLiteral("maps")};
    QStringList asked;
    detector.setSystemQuery([&](const QUrl& url) {
        asked << url.toString();
        return installed.contains(url.scheme());
    });
    EXPECT_TRUE(detector.canOpenURL(QUrl(QStringLiteral("ihttp://example.com/a"))));
    EXPECT_TRUE(detector.canOpenURL(QUrl(QStringLiteral("ihttp://example.com/b"))));
    EXPECT_FALSE(detector.canOpenURL(QUrl(QStringLiteral("other://x"))));
    EXPECT_EQ(asked, (QStringList{"ihttp://example.com/a", "other://x"}));

    // No URL, or one without a scheme: NO, and the cache is left alone.
    const auto before = detector.cache();
    EXPECT_FALSE(detector.canOpenURL(QUrl()));
    EXPECT_FALSE(detector.canOpenURL(QUrl(QStringLiteral("just/a/path"))));
    EXPECT_EQ(detector.cache(), before);

    EXPECT_TRUE(detector.filteredArrayOfOpenableURLs({}).isEmpty());
    const QList<QUrl> mixed{QUrl(QStringLiteral("other://1")), QUrl(QStringLiteral("ihttp://2")),
                            QUrl(QStringLiteral("maps://3"))};
    EXPECT_EQ(detector.filteredArrayOfOpenableURLs(mixed),
              (QList<QUrl>{QUrl(QStringLiteral("ihttp://2")), QUrl(QStringLiteral("maps://3"))}));

    // The app went away while the application was in the background.
    installed.remove(QStringLiteral("ihttp"));
    asked.clear();
    NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(asked.size(), 3); // every cached scheme once, as "<scheme>:"
    EXPECT_TRUE(asked.contains(QStringLiteral("ihttp:")));
    EXPECT_FALSE(detector.canOpenURL(QUrl(QStringLiteral("ihttp://example.com/a"))));
    EXPECT_TRUE(detector.canOpenURL(QUrl(QStringLiteral("maps://y"))));
    EXPECT_EQ(asked.size(), 3);
    detector.setSystemQuery({});
}

class ScrollGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        FixedPositionProblem::install();
        scroller = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 400));
        scroller->setContentSize(ui::Size(320, 4000));
    }
    void TearDown() override
    {
        while (FixedPositionProblem::lockCount() > 0)
            FixedPositionProblem::setLockScrolling(false);
        FixedPositionProblem::resetBlockValue();
        FixedPositionProblem::uninstall();
    }
    // Whether the offset could be set to y.
    bool moves(double y)
    {
        scroller->setContentOffset(ui::Point(0, y));
        return scroller->contentOffset().y == y;
    }
    std::shared_ptr<ui::ScrollView> scroller;
};

TEST_F(ScrollGuard, TwoTimedLocksHoldUntilBothHaveEnded)
{
    FixedPositionProblem::setLockScrolling(true);
    FixedPositionProblem::setLockScrolling(true);
    EXPECT_FALSE(moves(100));
    ASSERT_TRUE(test::waitUntil([] { return FixedPositionProblem::lockCount() == 0; }, 5000));
    EXPECT_TRUE(moves(100));
}

TEST_F(ScrollGuard, AnUntimedLockHoldsUntilUnlockedAndAnExtraUnlockClearsTheBlock)
{
    FixedPositionProblem::setLockScrolling(true, false);
    EXPECT_FALSE(moves(10));
    test::runEventsFor(400); // longer than a timed lock's 0.3 s
    EXPECT_EQ(FixedPositionProblem::lockCount(), 1);
    EXPECT_FALSE(moves(10));
    FixedPositionProblem::setLockScrolling(false);
    EXPECT_TRUE(moves(10));

    FixedPositionProblem::setBlockValue(120);
    EXPECT_FALSE(moves(120));
    EXPECT_TRUE(moves(119.5));
    FixedPositionProblem::setLockScrolling(false); // the count is already 0
    EXPECT_TRUE(moves(120));
}

} // namespace
