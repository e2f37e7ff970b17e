#pragma once
// Shared pieces of the friends' screens tests: entries made in memory, a window on the device with animations
// that complete at once, and pending shares written into a fresh list database.
#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/list/Item.h"
#include "data/list/ListDataOperation.h"
#include "data/list/STWNotification.h"
#include "data/list/STWShare.h"
#include "data/services/DeviceServices.h"
#include "data/social/STWFriend.h"
#include "data/social/STWFriendsCache.h"
#include "friends/STWItemLayout.h"
#include "friends/STWNotificationLayout.h"
#include "platform/app/Application.h"
#include "platform/sqlite/Database.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "screens/MGNApplicationShell.h"
#include "screens/MGNNavigationController.h"
#include "screens/VorodIvevor.h"
#include "support/Wait.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace friendstest {

// A share as it is seeded: the item, the share and its sender.
struct ShareSeed {
    qint64 uniqueId = 1;
    qint64 shareId = 1;
    qint64 localFriendId = 1;
    QString name, email, username;
    qint64 time = 0;
    QString comment, quote;
    QString title = QStringLiteral("A shared article");
    QString url = QStringLiteral("https://example.com/articles/shared");
    int status = 0;
    QString avatarUrl;
};

inline std::shared_ptr<STWFriend> friendFor(const ShareSeed& s)
{
    auto person = std::make_shared<STWFriend>();
    person->setLocalFriendId(s.localFriendId);
    person->setFriendId(s.localFriendId + 1000);
    person->setName(s.name);
    person->setEmail(s.email);
    person->setUsername(s.username);
    person->setAvatarSrc(s.avatarUrl);
    return person;
}

// An inbox entry for a pending share, made in memory.
inline std::shared_ptr<STWNotification> entryFor(const ShareSeed& s)
{
    auto item = std::make_shared<Item>(QVariantMap{{"unique_id", s.uniqueId}, {"item_id", s.uniqueId + 5000},
                                                   {"title", s.title}, {"url", s.url}, {"status", 3}});
    auto share = std::make_shared<STWShare>();
    share->setShareId(s.shareId);
    share->setUniqueId(s.uniqueId);
    share->setComment(s.comment);
    share->setQuote(s.quote);
    share->setTimeShared(double(s.time));
    share->setStatus(s.status);
    share->setFromFriend(friendFor(s));
    return STWNotification::pendingItemNotificationWithItem(item, share);
}

// Lines "line 1" ... "line n", one per paragraph: a quote of exactly n lines at any row width.
inline QString linesOfText(int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Writes the seeds into the list database as pending (or answered) shares of items that wait for an answer.
class SeedShares : public DataOperation {
public:
    explicit SeedShares(std::vector<ShareSeed> seeds) : m_seeds(std::move(seeds)) {}
    bool operation() override
    {
        auto connection = db();
        for (const ShareSeed& s : m_seeds) {
            if (!connection->executeUpdate(QStringLiteral("INSERT OR REPLACE INTO items (unique_id, item_id, url, given_url, title, "
                                                          "time_added, status, has_pending_share) VALUES (?, ?, ?, ?, ?, ?, 3, 1)"),
                                           {s.uniqueId, s.uniqueId + 5000, s.url, s.url, s.title, s.time}))
                return false;
            if (!connection->executeUpdate(QStringLiteral("INSERT OR REPLACE INTO friends (local_friend_id, friend_id, username, name, "
                                                          "avatar_url) VALUES (?, ?, ?, ?, ?)"),
                                           {s.localFriendId, s.localFriendId + 1000, s.username, s.name,
                                            s.avatarUrl.isEmpty() ? QVariant() : QVariant(s.avatarUrl)}))
                return false;
            if (!s.email.isEmpty()
                && !connection->executeUpdate(QStringLiteral("INSERT OR REPLACE INTO ac_emails (local_friend_id, email) VALUES (?, ?)"),
                                              {s.localFriendId, s.email}))
                return false;
            if (!connection->executeUpdate(QStringLiteral("INSERT INTO shared_items (share_id, unique_id, from_local_friend_id, "
                                                          "time_shared, comment, quote, status) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                           {s.shareId, s.uniqueId, s.localFriendId, s.time, s.comment, s.quote, s.status}))
                return false;
        }
        return true;
    }

private:
    std::vector<ShareSeed> m_seeds;
};

inline void seedShares(std::vector<ShareSeed> seeds)
{
    auto op = std::make_shared<SeedShares>(std::move(seeds));
    DataOperationQueue::mainQueue()->addOperation(op);
    op->waitUntilFinished();
    ASSERT_TRUE(op->success());
}

// The application delegate's part the framework uses.
class FakeShell : public ui::ApplicationDelegate, public MGNApplicationShell {
public:
    std::shared_ptr<ui::NavigationController> rootNavigationController() const override { return root; }
    bool customStatusBarOn() const override { return false; }
    void setCustomStatusBarOn(bool) override {}
    std::shared_ptr<ui::NavigationController> root;
};

// A shown window holding a root navigation screen on a phone or tablet, relative times told against a fixed
// clock, animations completing at once.
class WindowFixture {
public:
    explicit WindowFixture(bool tablet)
    {
        ui::Device::configure(tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 2);
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        // The styles ask the device services whether this is a tablet.
        auto device = std::make_shared<HeadlessDevice>();
        device->setPad(tablet);
        DeviceServices::setShared(device);
        ui::Animations::setCompletesImmediately(true);
        STWNotificationLayout::setNowForTesting(now());
        shell = std::make_shared<FakeShell>();
        ui::Application::sharedApplication().setDelegate(shell);
        window = std::make_shared<VorodIvevor>();
        nav = std::make_shared<MGNNavigationController>();
        nav->setNavigationBarHidden(true, false);
        shell->root = nav;
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    ~WindowFixture()
    {
        if (nav->presentedViewController())
            nav->dismissViewControllerAnimated(false);
        window->setHidden(true);
        ui::Application::sharedApplication().setDelegate(nullptr);
        ui::Animations::setCompletesImmediately(false);
        STWNotificationLayout::setNowForTesting(std::nullopt);
        DeviceServices::setShared(nullptr);
    }
    static QDateTime now() { return QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC); }
    static qint64 minutesAgo(int minutes) { return now().toSecsSinceEpoch() - qint64(minutes) * 60; }

    std::shared_ptr<FakeShell> shell;
    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<MGNNavigationController> nav;
};

// Taps the centre of a view as a user does.
inline void tapView(const ui::ViewPtr& view)
{
    ASSERT_TRUE(view);
    ASSERT_FALSE(view->isHidden());
    const ui::Rect b = view->bounds();
    ui::Screen::main().tap(view->convertPointToView(ui::Point(b.midX(), b.midY()), nullptr));
    test::runEventsFor(20);
}

} // namespace friendstest
