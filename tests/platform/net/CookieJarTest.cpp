/*
 * Checks which cookies a jar accepts, which it sends to a URL, and what survives in its file. Most
 * tests put cookies in through header text and ask for them by URL; to see what was saved, they
 * open a second jar on the same path. The last part starts this test program again as a child
 * process, which changes the shared jar and ends in one of four ways. The parent waits for that
 * end, checks the exit code and only then reads the child's file.
 */
#include "platform/net/CookieJar.h"
#include "platform/net/UrlResponse.h"

#include "platform/foundation/Paths.h"
#include "support/ChildTest.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Sorted so that comparisons do not depend on the jar's order; expected lists must therefore be in
// sorted order too. Duplicates stay, so one name stored under two domains shows up twice.
QStringList names(const QList<QNetworkCookie>& cookies)
{
    QStringList out;
    for (const auto& c : cookies)
        out.append(QString::fromUtf8(c.name()));
    out.sort();
    return out;
}

class CookieJarTest : public ::testing::Test {
protected:
    // Must be declared before the jar, since members are initialized in declaration order and the
    // jar takes this path. GoogleTest builds a new fixture for each test, so the fresh UUID keeps
    // tests off each other's files.
    QString path = qEnvironmentVariable("STW_HOME", QDir::tempPath()) + "/cookies-"
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/Cookies.txt";
    CookieJar jar{path};
};

TEST_F(CookieJarTest, DomainAndHostOnlyCookiesMatchTheRightHosts)
{
    const QUrl site("http://www.example.com/articles/1");
    // One header value carries three cookies, separated by newlines.
    ASSERT_TRUE(jar.setCookiesFromHeader("host_only=1; Path=/\nwide=2; Domain=example.com; Path=/\n"
                                         "deep=3; Path=/articles",
                                         site));
    EXPECT_EQ(names(jar.cookiesForUrl(QUrl("http://www.example.com/articles/2"))),
              (QStringList{"deep", "host_only", "wide"}));
    EXPECT_EQ(names(jar.cookiesForUrl(QUrl("http://www.example.com/"))), (QStringList{"host_only", "wide"}));
    EXPECT_EQ(names(jar.cookiesForUrl(QUrl("http://news.example.com/"))), (QStringList{"wide"}));
    EXPECT_TRUE(jar.cookiesForUrl(QUrl("http://example.org/")).isEmpty());
    // The most specific path comes first in the header text.
    EXPECT_TRUE(jar.cookieHeaderForUrl(QUrl("http://www.example.com/articles/2")).startsWith("deep=3; "));
}

TEST_F(CookieJarTest, CookiesForAnotherSiteAreRefused)
{
    EXPECT_FALSE(jar.setCookiesFromHeader("evil=1; Domain=other.com", QUrl("http://www.example.com/")));
    // "com" is a suffix of the host, so suffix matching alone would let this one through.
    EXPECT_FALSE(jar.setCookiesFromHeader("tld=1; Domain=com", QUrl("http://www.example.com/")));
    EXPECT_TRUE(jar.allCookies().isEmpty());
}

TEST_F(CookieJarTest, AnExpiredCookieDeletesTheStoredOne)
{
    const QUrl site("http://example.com/");
    ASSERT_TRUE(jar.setCookiesFromHeader("token=abc; Max-Age=3600; Path=/", site));
    // False because nothing was stored, although the call does its work: same name, host and path,
    // with an expiry in the past, remove the earlier token.
    EXPECT_FALSE(jar.setCookiesFromHeader("token=gone; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Path=/", site));
    EXPECT_TRUE(jar.allCookies().isEmpty());
    jar.flush();
    CookieJar reloaded(path);
    EXPECT_TRUE(reloaded.allCookies().isEmpty());
}

TEST_F(CookieJarTest, LoadDropsSessionAndExpiredCookiesAndSurvivesDamage)
{
    // QFile::open does not create missing parent directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the first entry qualifies: old expired in 2000, session has no expiry, and nodomain
    // names no domain. The damaged line must not cost the jar its good entry.
    file.write("# cookies 1\n"
               "kept=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=example.com; path=/\n"
               "old=2; expires=Sat, 01-Jan-2000 00:00:00 GMT; domain=example.com; path=/\n"
               "session=3; domain=example.com; path=/\n"
               "\x01\x02 not a cookie at all\n"
               "nodomain=4; expires=Fri, 01-Jan-2100 00:00:00 GMT; path=/\n");
    // Closing writes out QFile's buffer; before that the next jar could find the file empty.
    file.close();
    CookieJar loaded(path);
    EXPECT_EQ(names(loaded.allCookies()), (QStringList{"kept"}));
    EXPECT_EQ(loaded.cookieHeaderForUrl(QUrl("http://example.com/x")), "kept=1");
}

TEST_F(CookieJarTest, SessionCookiesAreNotWrittenAndPersistentOnesAre)
{
    const QUrl site("https://shop.example.com/");
    ASSERT_TRUE(jar.setCookiesFromHeader("cart=1; Path=/", site));
    ASSERT_TRUE(jar.setCookiesFromHeader("login=me; Max-Age=86400; Path=/; Secure; HttpOnly", site));
    jar.flush();
    CookieJar reloaded(path);
    const QList<QNetworkCookie> cookies = reloaded.allCookies();
    // An assertion that ends the test, because the lines below index the first element.
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies[0].name(), "login");
    EXPECT_TRUE(cookies[0].isSecure());
    EXPECT_TRUE(cookies[0].isHttpOnly());
    EXPECT_EQ(cookies[0].domain(), "shop.example.com"); // still host-only
    // The URL is https, so the Secure attribute cannot be what keeps the cookie back; only the
    // host-only rule can.
    EXPECT_TRUE(reloaded.cookiesForUrl(QUrl("https://www.shop.example.com/")).isEmpty());
}

TEST_F(CookieJarTest, ChangesReachTheFileSoonWithoutFlush)
{
    ASSERT_TRUE(jar.setCookiesFromHeader("a=1; Max-Age=600; Path=/", QUrl("http://example.com/")));
    ASSERT_TRUE(jar.setCookiesFromHeader("b=2; Max-Age=600; Path=/", QUrl("http://example.com/")));
    // Each poll opens a new jar, so the count comes from the file and not from memory. Waiting for
    // 2 keeps a save of just the first cookie from ending the wait.
    EXPECT_TRUE(test::waitUntil([&] { return CookieJar(path).allCookies().size() == 2; }, 2000));
}

TEST_F(CookieJarTest, DestroyingTheJarSavesPendingChanges)
{
    {
        // The inner scope destroys this jar before the file is read, and no flush is called. The
        // suffix gives it a file apart from the fixture's.
        CookieJar shortLived(path + ".2");
        shortLived.setCookiesFromHeader("late=1; Max-Age=600; Path=/", QUrl("http://example.com/"));
    }
    EXPECT_EQ(CookieJar(path + ".2").cookieHeaderForUrl(QUrl("http://example.com/")), "late=1");
}

TEST_F(CookieJarTest, DeleteForUrlAlsoRemovesTheSitesSecureCookies)
{
    jar.setCookiesFromHeader("secure_login=1; Secure; Max-Age=600; Path=/", QUrl("https://example.com/"));
    jar.setCookiesFromHeader("plain=2; Max-Age=600; Path=/", QUrl("http://example.com/"));
    jar.setCookiesFromHeader("elsewhere=3; Max-Age=600; Path=/", QUrl("http://example.org/"));
    // The http URL would not be sent the Secure cookie, yet deletion counts it: secure_login and
    // plain make 2.
    EXPECT_EQ(jar.deleteCookiesForUrl(QUrl("http://example.com")), 2);
    EXPECT_EQ(names(jar.allCookies()), (QStringList{"elsewhere"}));
    jar.flush();
    CookieJar reloaded(path);
    EXPECT_EQ(names(reloaded.allCookies()), (QStringList{"elsewhere"}));
}

TEST_F(CookieJarTest, SetCookieReplacesTheSameNameDomainAndPath)
{
    QNetworkCookie cookie("qwrc", "fullsite");
    cookie.setDomain(".news.example");
    cookie.setPath("/");
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    ASSERT_TRUE(jar.setCookie(cookie));
    // Name, domain and path stay the same, so the second call must replace the value; an added
    // cookie would put qwrc into the header twice.
    cookie.setValue("mobile");
    ASSERT_TRUE(jar.setCookie(cookie));
    EXPECT_EQ(jar.cookieHeaderForUrl(QUrl("http://www.news.example/")), "qwrc=mobile");
    EXPECT_TRUE(jar.deleteCookie(cookie));
    EXPECT_TRUE(jar.allCookies().isEmpty());
    // No URL comes with the call, so there is no host to stand in for the missing domain.
    EXPECT_FALSE(jar.setCookie(QNetworkCookie("no_domain", "x")));
}

TEST_F(CookieJarTest, ObserversHearAdditionsAndRemovals)
{
    QStringList heard;
    const int token = jar.addChangeObserver([&](const QNetworkCookie& c, bool removed) {
        heard.append((removed ? "-" : "+") + QString::fromUtf8(c.name()));
    });
    jar.setCookiesFromHeader("a=1; Path=/", QUrl("http://example.com/"));
    jar.deleteCookiesForUrl(QUrl("http://example.com/"));
    jar.removeChangeObserver(token);
    // Set after the observer is gone, so b must not appear in the list.
    jar.setCookiesFromHeader("b=1; Path=/", QUrl("http://example.com/"));
    EXPECT_EQ(heard, (QStringList{"+a", "-a"}));
}

TEST_F(CookieJarTest, ResponseCookiesAreStoredForTheResponseUrl)
{
    // The two cookie headers differ in case and repeat the name; both must be stored.
    UrlResponse response(QUrl("http://example.com/login"), 200,
                         {{"Set-Cookie", "sid=1; Path=/"}, {"set-cookie", "pref=2; Path=/"}, {"X-Other", "y"}});
    EXPECT_TRUE(jar.setCookiesFromResponse(response));
    EXPECT_EQ(names(jar.cookiesForUrl(QUrl("http://example.com/"))), (QStringList{"pref", "sid"}));
}

TEST_F(CookieJarTest, SafeFromManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([this, t] {
            const QUrl site(QString("http://host%1.example.com/").arg(t));
            for (int i = 0; i < 50; ++i) {
                jar.setCookiesFromHeader(QString("c%1=v; Max-Age=600; Path=/").arg(i).toUtf8(), site);
                jar.cookiesForUrl(site);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // All threads use the names c0 to c49, but each has its own host: 8 hosts times 50 names are
    // 400 separate cookies.
    EXPECT_EQ(jar.allCookies().size(), 400);
    jar.flush();
    CookieJar reloaded(path);
    EXPECT_EQ(reloaded.allCookies().size(), 400);
}

// The writer takes the jar's state once the changes of a moment have gathered and writes it outside the lock; a
// flush at that point must not return before the state is in the file. Each round aims its flush at another
// point of the writer's save, the rounds together crossing the moment it takes the state.
TEST_F(CookieJarTest, AFlushDuringTheWritersSaveReturnsWithTheFileWritten)
{
    const QByteArray value(2000, 'v');
    for (int round = 0; round < 60; ++round) {
        jar.setCookiesFromHeader("c" + QByteArray::number(round) + "=" + value + "; Max-Age=600; Path=/",
                                 QUrl("http://example.com/"));
        // The delay is turned into microseconds and moved on by 250 a round: round 7 adds 1750,
        // round 19 adds 4750, and round 20 starts again at 0. Sixty rounds make three sweeps.
        std::this_thread::sleep_for(std::chrono::microseconds(CookieJar::kSaveDelayMs * 1000 + (round % 20) * 250));
        jar.flush();
        // Every round adds a new name, so after round 0 the file must hold 1 cookie and after
        // round 59 it must hold 60.
        ASSERT_EQ(CookieJar(path).allCookies().size(), round + 1) << "round " << round;
    }
}

// ---- The shared jar at the end of a process -------------------------------------------------------------
// A child process (this test program, with the child's test selected) changes the shared jar and ends at once,
// well within the writer's gathering delay, so the change is still pending; the parent then reads the file.

constexpr char kExitChildHome[] = "STW_COOKIE_EXIT_CHILD_HOME";
constexpr char kExitChildMode[] = "STW_COOKIE_EXIT_CHILD_MODE";
// Must spell the suite and test names as they are registered below, or the child would select
// nothing.
constexpr char kExitChildFilter[] = "--gtest_filter=CookieJarExitChild.ChangesAndEnds";
constexpr int kExitChildCode = 42; // no test run ends with it

// Ends with 3, which no case expects, so the parent's exit code check fails. _Exit runs no exit
// handlers or destructors and need not flush streams, hence the explicit flush.
[[noreturn]] void exitChildFails(const char* why)
{
    std::fprintf(stderr, "cookie exit child: %s\n", why);
    std::fflush(stderr);
    std::_Exit(3);
}

void runExitChild()
{
    // Has to come before the first call for the shared jar, so that the jar is set up in the
    // parent's temporary home; the path check below confirms it.
    qputenv("STW_HOME", qgetenv(kExitChildHome));
    const QByteArray mode = qgetenv(kExitChildMode);
    const std::shared_ptr<CookieJar> jar = CookieJar::shared();
    if (jar->filePath() != Paths::home() + "/Library/Cookies/Cookies.txt")
        exitChildFails("the shared jar is not in the application home");
    // The mode is part of the name, so the parent can tell which way of ending wrote the file:
    // "quit" leaves pending_quit.
    if (!jar->setCookiesFromHeader("pending_" + mode + "=1; Max-Age=600; Path=/", QUrl("http://example.com/")))
        exitChildFails("the cookie was refused");
    if (mode == "quit") {
        // The application quits its loop; nothing runs after that.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        // The zero timer delivers the quit once the loop is running; a quit called before exec
        // would have no effect.
        QCoreApplication::exec();
        // _Exit skips exit handlers and static destructors, so the change must be in the file by
        // the time exec returns.
        std::_Exit(kExitChildCode);
    } else if (mode == "exit") {
        // std::exit does not destroy local objects, so this function's pointer still holds the
        // jar; the save cannot depend on that reference being dropped.
        std::exit(kExitChildCode); // exit handlers and static destruction, the application object left alone
    } else if (mode == "afterShutdown") {
        // After shutdown a change has to be on disk when the setting call returns, since the
        // process ends right behind it.
        jar->shutdown();
        if (!jar->setCookiesFromHeader("late=1; Max-Age=600; Path=/", QUrl("http://example.com/")))
            exitChildFails("the late cookie was refused");
        std::_Exit(kExitChildCode); // only what is already on disk counts
    }
    // "return": the test ends and the program returns from main, destroying the application object.
}

// Initializing this constant registers the child test before main runs; nothing reads the value,
// hence the attribute.
[[maybe_unused]] const bool exitChildRegistered
    = test::registerChildTest(kExitChildHome, "CookieJarExitChild", "ChangesAndEnds", runExitChild);

struct ExitCase {
    const char* mode;
    int exitCode;
    QStringList expected; // cookie names in the file afterwards
};

class SharedCookieJarAtExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SharedCookieJarAtExit, APendingChangeReachesTheFile)
{
    const ExitCase c = GetParam();
    // Removed with its contents when the test returns, so the file has to be read before then.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    // Setting a process environment replaces the inherited one, so the child's two variables are
    // added to a full copy.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kExitChildHome), home.path());
    environment.insert(QString::fromLatin1(kExitChildMode), QString::fromLatin1(c.mode));
    child.setProcessEnvironment(environment);
    // The child's failure messages reach the parent's error output, while its own test report is
    // discarded.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kExitChildFilter)});
    ASSERT_TRUE(child.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed";
    ASSERT_EQ(child.exitCode(), c.exitCode);

    const QString file = home.path() + "/Library/Cookies/Cookies.txt";
    // Tells a file that was never written from one with the wrong cookies.
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(names(CookieJar(file).allCookies()), c.expected);
}

// Only "return" ends through main with the test run's own result, 0; the other modes pass
// kExitChildCode themselves. "late" is listed first because names() sorts.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedCookieJarAtExit,
    ::testing::Values(ExitCase{"quit", kExitChildCode, {"pending_quit"}},
                      ExitCase{"exit", kExitChildCode, {"pending_exit"}},
                      ExitCase{"return", 0, {"pending_return"}},
                      ExitCase{"afterShutdown", kExitChildCode, {"late", "pending_afterShutdown"}}),
    [](const auto& info) { return std::string(info.param.mode); });

} // namespace
