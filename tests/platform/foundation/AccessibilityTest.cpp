/*
 * Checks that accessibility posts are both kept in a record and announced through the notification
 * center. Posts go in through postNotification, with an optional element pointer, or
 * postAnnouncement, with a text; the tests read them back from recordedPosts or from an observer.
 * The record is shared by the whole process and bounded, so the fixture empties it around each
 * test and the tests size their posts against kRecordLimit.
 */
#include "platform/foundation/Accessibility.h"

#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QThread>

#include <thread>
#include <vector>

namespace {

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override { Accessibility::clearRecordedPosts(); }
    void TearDown() override
    {
        // The observer in the announcement test holds a reference to a local vector, so it must be
        // gone before a later test posts.
        NotificationCenter::defaultCenter().removeObserver(this);
        Accessibility::clearRecordedPosts();
    }
};

TEST_F(AccessibilityTest, PostsAreRecordedInOrderWithTheirArgument)
{
    // The integers serve just as distinct addresses; their values are never looked at.
    int firstTile = 0;
    int firstRow = 0;
    Accessibility::postNotification(Accessibility::Kind::ScreenChanged, &firstTile);
    Accessibility::postNotification(Accessibility::Kind::LayoutChanged, &firstRow);
    Accessibility::postNotification(Accessibility::Kind::ScreenChanged);
    Accessibility::postAnnouncement(Accessibility::Kind::Announcement, QStringLiteral("Saved!"));

    const QList<Accessibility::Post> posts = Accessibility::recordedPosts();
    ASSERT_EQ(posts.size(), 4);
    EXPECT_EQ(posts[0].kind, Accessibility::Kind::ScreenChanged);
    EXPECT_EQ(posts[0].argument, &firstTile);
    EXPECT_EQ(posts[1].kind, Accessibility::Kind::LayoutChanged);
    EXPECT_EQ(posts[1].argument, &firstRow);
    EXPECT_EQ(posts[2].argument, nullptr);
    EXPECT_EQ(posts[3].kind, Accessibility::Kind::Announcement);
    EXPECT_EQ(posts[3].announcement, QStringLiteral("Saved!"));

    Accessibility::clearRecordedPosts();
    EXPECT_TRUE(Accessibility::recordedPosts().isEmpty());
}

TEST_F(AccessibilityTest, EachPostIsAnnouncedSynchronouslyOnThePostingThread)
{
    struct Seen {
        QString name;
        const void* object;
        QVariantMap userInfo;
        QThread* thread;
    };
    std::vector<Seen> seen;
    // The null object means no filter: posts about &cell and posts without an element both reach
    // this observer.
    NotificationCenter::defaultCenter().addObserver(this, kAccessibilityPostedNotification, nullptr,
                                                    [&seen](const Notification& n) {
                                                        seen.push_back({n.name, n.object, n.userInfo,
                                                                        QThread::currentThread()});
                                                    });
    int cell = 0;
    QThread* poster = nullptr;
    std::thread worker([&] {
        poster = QThread::currentThread();
        Accessibility::postNotification(Accessibility::Kind::LayoutChanged, &cell);
    });
    // Joining before the second post keeps the two push_back calls from overlapping and makes
    // poster and seen readable here without a lock.
    worker.join();
    Accessibility::postAnnouncement(Accessibility::Kind::PageScrolled, QStringLiteral("Page 2 of 3"));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].object, &cell);
    // A delivery queued to the main thread would record another thread here. No event loop runs
    // before these checks either, so both posts must have been delivered within their calls.
    EXPECT_EQ(seen[0].thread, poster);
    EXPECT_EQ(seen[0].userInfo.value("kind").toInt(), int(Accessibility::Kind::LayoutChanged));
    // The announcement key is present just for posts that carry a text.
    EXPECT_FALSE(seen[0].userInfo.contains("announcement"));
    EXPECT_EQ(seen[1].thread, QThread::currentThread());
    EXPECT_EQ(seen[1].userInfo.value("kind").toInt(), int(Accessibility::Kind::PageScrolled));
    EXPECT_EQ(seen[1].userInfo.value("announcement").toString(), QStringLiteral("Page 2 of 3"));
}

TEST_F(AccessibilityTest, TheRecordKeepsTheLatestPostsOnly)
{
    std::vector<int> elements(Accessibility::kRecordLimit + 10);
    // Taken by reference, since a copy would not give the addresses inside the vector that are
    // compared below.
    for (int& element : elements)
        Accessibility::postNotification(Accessibility::Kind::LayoutChanged, &element);
    const QList<Accessibility::Post> posts = Accessibility::recordedPosts();
    ASSERT_EQ(posts.size(), Accessibility::kRecordLimit);
    // Ten posts more than the limit push out elements 0 to 9, leaving element 10 as the oldest.
    EXPECT_EQ(posts.first().argument, &elements[10]);
    EXPECT_EQ(posts.last().argument, &elements.back());
}

TEST_F(AccessibilityTest, PostsFromManyThreadsAreAllRecorded)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 25; // 200 posts: within the record limit
    static_assert(kThreads * kEach <= Accessibility::kRecordLimit);
    // Sized before the threads start, so the element addresses stay fixed. Each thread posts its
    // own slice: thread 2 at i = 3 uses element 53.
    std::vector<int> elements(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&elements, t] {
            for (int i = 0; i < kEach; ++i)
                Accessibility::postNotification(Accessibility::Kind::ScreenChanged, &elements[t * kEach + i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A set drops duplicates, so reaching 200 proves that no post was lost or overwritten by
    // another.
    QSet<const void*> arguments;
    for (const Accessibility::Post& post : Accessibility::recordedPosts())
        arguments.insert(post.argument);
    EXPECT_EQ(arguments.size(), kThreads * kEach);
}

} // namespace
