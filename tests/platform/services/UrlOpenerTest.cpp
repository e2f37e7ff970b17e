// Opening URLs: the own schemes come back to the application on a later turn, web and mail addresses go to
// the desktop, and can-open answers from the registry (own schemes, the registry file, the desktop's
// handlers, cached per scheme).
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/services/UrlOpener.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <atomic>

namespace {

class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UrlOpener::registerOwnScheme(QStringLiteral("stowly"));
        UrlOpener::setOwnUrlHandler([this](const QUrl& url) { own.append(url); });
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            desktop.append(url);
            return true;
        });
        UrlOpener::setDesktopHandlerQuery([this](const QString& scheme) {
            asked.append(scheme);
            return scheme == QLatin1String("desktopscheme");
        });
        Paths::writeFile(UrlOpener::registryFile(),
                         "# schemes a developer added\nihttp\n  Instapaper: # with colon\nnot a scheme\n"
                         "drafts http://127.0.0.1:8080/svc/apps/drafts # a stand-in page on this machine\n"
                         "faraway https://example.com/apps/faraway\n");
        UrlOpener::reloadRegistry();
    }
    QList<QUrl> own, desktop;
    QStringList asked;
};

struct CanOpenCase {
    const char* url;
    bool canOpen;
};

class UrlOpenerCanOpenTest : public UrlOpenerTest, public ::testing::WithParamInterface<CanOpenCase> {};

TEST_P(UrlOpenerCanOpenTest, AnswersFromTheRegistry)
{
    EXPECT_EQ(UrlOpener::canOpenURL(QUrl(QString::fromUtf8(GetParam().url))), GetParam().canOpen) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Schemes, UrlOpenerCanOpenTest,
                         ::testing::Values(CanOpenCase{"https://example.com/", true}, CanOpenCase{"http://a/", true},
                                           CanOpenCase{"mailto:someone@example.com", true},
                                           CanOpenCase{"stowly://add?url=x", true}, CanOpenCase{"ihttp://x", true},
                                           CanOpenCase{"instapaper://?", true}, CanOpenCase{"desktopscheme:x", true},
                                           CanOpenCase{"drafts://x-callback-url/create?text=a", true},
                                           // A route to a page elsewhere is refused with its scheme.
                                           CanOpenCase{"faraway://x", false},
                                           CanOpenCase{"unknownapp://x", false}, CanOpenCase{"", false},
                                           CanOpenCase{"no-scheme-here", false}));

TEST_F(UrlOpenerTest, TheDesktopIsAskedOncePerScheme)
{
    EXPECT_FALSE(UrlOpener::canOpenURL(QUrl("unknownapp://one")));
    EXPECT_FALSE(UrlOpener::canOpenURL(QUrl("unknownapp://two")));
    EXPECT_TRUE(UrlOpener::canOpenURL(QUrl("desktopscheme:a")));
    EXPECT_EQ(asked, QStringList({"unknownapp", "desktopscheme"}));
}

// The desktop's answer takes a helper program a second or more: `whenKnown` asks it on a worker thread, only for
// the schemes that need it, once each, and the answers are cached for `canOpenURL` by the time `done` runs.
TEST_F(UrlOpenerTest, TheDesktopIsAskedOffTheMainThreadWhenTheAnswersAreWanted)
{
    std::atomic<int> askedOnMain{0};
    UrlOpener::setDesktopHandlerQuery([this, &askedOnMain](const QString& scheme) {
        askedOnMain += isMainThread() ? 1 : 0;
        asked.append(scheme);
        return scheme == QLatin1String("desktopscheme");
    });
    bool known = false;
    UrlOpener::whenKnown({QUrl("desktopscheme:a"), QUrl("unknownapp://x"), QUrl("desktopscheme:b"), QUrl("ihttp://x"),
                          QUrl("https://example.com/"), QUrl("stowly://add")},
                         [&] { known = true; });
    EXPECT_FALSE(known) << "the answers come back through the main queue";
    ASSERT_TRUE(test::waitUntil([&] { return known; }, 10000));
    EXPECT_EQ(askedOnMain, 0);
    EXPECT_EQ(asked, QStringList({"desktopscheme", "unknownapp"}));
    EXPECT_TRUE(UrlOpener::canOpenURL(QUrl("desktopscheme:c")));
    EXPECT_FALSE(UrlOpener::canOpenURL(QUrl("unknownapp://y")));
    EXPECT_EQ(asked.size(), 2) << "answered from the cache";

    // Nothing left to ask: at once.
    bool again = false;
    UrlOpener::whenKnown({QUrl("desktopscheme:d"), QUrl("mailto:a@example.com")}, [&] { again = true; });
    EXPECT_TRUE(again);
}

TEST_F(UrlOpenerTest, OwnSchemesReachTheApplicationOnALaterTurnAndOthersTheDesktop)
{
    EXPECT_TRUE(UrlOpener::openURL(QUrl("stowly://reverse/success")));
    EXPECT_TRUE(own.isEmpty()); // never inside the call
    EXPECT_TRUE(UrlOpener::openURL(QUrl("https://example.com/page")));
    EXPECT_TRUE(UrlOpener::openURL(QUrl("mailto:a@example.com")));
    EXPECT_FALSE(UrlOpener::openURL(QUrl("unknownapp://x")));
    ASSERT_TRUE(test::waitUntil([&] { return !own.isEmpty(); }));
    EXPECT_EQ(own, QList<QUrl>({QUrl("stowly://reverse/success")}));
    EXPECT_EQ(desktop, QList<QUrl>({QUrl("https://example.com/page"), QUrl("mailto:a@example.com")}));
}

TEST_F(UrlOpenerTest, ARoutedSchemeOpensItsStandInPageWithTheWholeAddress)
{
    const QUrl app(QStringLiteral("drafts://x-callback-url/create?x-success=stowly%3A&text=A%20%26%20B"));
    EXPECT_TRUE(UrlOpener::openURL(app));
    ASSERT_EQ(desktop.size(), 1);
    EXPECT_EQ(desktop.first().adjusted(QUrl::RemoveQuery), QUrl("http://127.0.0.1:8080/svc/apps/drafts"));
    EXPECT_EQ(QUrlQuery(desktop.first()).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
              app.toString(QUrl::FullyEncoded));
}

// With the test-run variable set, the desktop's URLs are written to its file instead of opened; the own
// schemes still reach the application.
TEST_F(UrlOpenerTest, ATestRunRecordsTheDesktopsUrlsInsteadOfOpeningThem)
{
    UrlOpener::setDesktopOpener({});
    const QString record = Paths::supportDirectory() + QStringLiteral("/desktop-opened.txt");
    Paths::removeRecursively(record);
    qputenv("STW_DESKTOP_OPEN_LOG", record.toUtf8());
    EXPECT_TRUE(UrlOpener::openURL(QUrl("https://example.com/a b")));
    EXPECT_TRUE(UrlOpener::openURL(QUrl("desktopscheme://back?code=1")));
    EXPECT_TRUE(UrlOpener::openURL(QUrl("stowly://reverse/success")));
    qunsetenv("STW_DESKTOP_OPEN_LOG");
    bool ok = false;
    EXPECT_EQ(Paths::readFile(record, &ok), "https://example.com/a%20b\ndesktopscheme://back?code=1\n");
    EXPECT_TRUE(ok);
    ASSERT_TRUE(test::waitUntil([&] { return !own.isEmpty(); }));
    EXPECT_EQ(own, QList<QUrl>({QUrl("stowly://reverse/success")}));
}

} // namespace
