// The page router: fixed names before anything else, "email", web addresses by their URL type (the signed-in
// account page as a POST with escaped fields), and every other name as a new web-app host for that page file.
#include "account/STWEditAccountViewController.h"
#include "app/STWRouter.h"

#include "app/STWAuthorizationController.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/sync/STWUser.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "webapp/MGNAppController.h"
#include "webapp/WebAppRouting.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// The program's own screen for the account page (no test registration in between).
TEST(RouterScreens, TheEditAccountPageIsTheNativeAccountScreen)
{
    // The name looks like a page file, and a name without a fixed entry would become a web-app
    // host; the cast shows that the entry wins.
    auto screen = STWRouter::sharedRouter().viewControllerNamed(QStringLiteral("login-edit-mobile.html"), {}, {});
    EXPECT_TRUE(std::dynamic_pointer_cast<STWEditAccountViewController>(screen));
}

// Carries the name it was made for, so that a test can tell which route the router took without
// building the real screen.
class Marker : public ui::ViewController {
public:
    explicit Marker(QString n) : name(std::move(n)) {}
    QString name;
};

class Router : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each factory keeps its own copy of the name, because it is called long after the loop
        // variable has gone.
        for (const QString& name : STWRouter::nativeScreenNames())
            router.registerNativeScreen(name, [name, this](const QVariantMap& options) {
                lastOptions = options;
                return std::make_shared<Marker>(name);
            });
        // Nothing is loaded: the request and the title of the done button are recorded for the
        // test, and a marker named "browser" stands for the route.
        router.setBrowserFactory([this](const UrlRequest& request, const QString& done) {
            browserRequests.push_back(request);
            doneTitles << done;
            return std::make_shared<Marker>(QStringLiteral("browser"));
        });
    }
    // The router is shared and outlives the fixture, while the browser factory writes to the
    // fixture's members, so it is taken out here. The page router is cleared for the test that
    // calls install().
    void TearDown() override
    {
        router.setBrowserFactory(nullptr);
        webapp::setPageRouter(nullptr);
    }
    // Gives a null string for no controller and for one that is not a Marker, so a comparison with
    // an expected name fails instead of crashing.
    static QString nameOf(const std::shared_ptr<ui::ViewController>& c)
    {
        auto m = std::dynamic_pointer_cast<Marker>(c);
        return m ? m->name : QString();
    }
    STWRouter& router = STWRouter::sharedRouter();
    QVariantMap lastOptions;
    std::vector<UrlRequest> browserRequests;
    QStringList doneTitles;
};

TEST_F(Router, FixedNamesComeFirstEvenWithAUrlType)
{
    // The "internal" URL type is passed along with each fixed name; getting the marker of the same
    // name back shows that the type did not divert it.
    for (const QString& name : STWRouter::nativeScreenNames())
        EXPECT_EQ(nameOf(router.viewControllerNamed(name, {{"page", "x.json"}}, {{"urlType", "internal"}})), name);
    EXPECT_EQ(lastOptions.value("page").toString(), "x.json");
    EXPECT_TRUE(browserRequests.empty());
}

TEST_F(Router, AccountPagesArePostedSignedInWithEscapedFields)
{
    // The user name and password hold "&", "=", "@" and a space, characters that would split or
    // change the form body if they went in raw.
    STWUser::loggedInUser()->setUsername("a&b=c");
    storeKeychainPassword("p@ss word&x=1", STWUser::kKeychainPasswordAccount);
    auto screen = router.viewControllerNamed("https://stowly.com/premium", {{"doneButton", QVariantMap{{"title", "Done"}}}},
                                             {{"urlType", "accounturl"}});
    EXPECT_EQ(nameOf(screen), "browser");
    ASSERT_EQ(browserRequests.size(), 1u);
    const UrlRequest& r = browserRequests.front();
    EXPECT_EQ(r.httpMethod(), "POST");
    // The address asked for is not requested itself: its path "/premium" becomes the "page" value
    // of a "/goto" request.
    EXPECT_EQ(r.url().path(), "/goto");
    EXPECT_EQ(QUrlQuery(r.url()).queryItemValue("page"), "premium");
    // "&" becomes %26, "=" %3D, "@" %40 and the space %20 rather than "+", so the only raw "&" is
    // the one between the two fields.
    EXPECT_EQ(r.httpBody(), "username=a%26b%3Dc&password=p%40ss%20word%26x%3D1");
    EXPECT_EQ(doneTitles, QStringList{"Done"});

    // The "page" type is the contrast: a plain GET to the address's own host.
    router.viewControllerNamed("https://example.com/a b", {}, {{"urlType", "page"}});
    ASSERT_EQ(browserRequests.size(), 2u);
    EXPECT_EQ(browserRequests.back().httpMethod(), "GET");
    EXPECT_EQ(browserRequests.back().url().host(), "example.com");
}

TEST_F(Router, OtherNamesAreNewHostsForThatPageFile)
{
    // The authorization hosts are chosen by a name that begins with theirs.
    auto page = std::dynamic_pointer_cast<STWAuthorizationController>(
        router.viewControllerNamed("authorize.html?app=1", {{"k", 1}}, {}));
    // The name carries a query, "?app=1", and still finds its host, since only the beginning is
    // compared.
    ASSERT_TRUE(page);
    EXPECT_FALSE(std::dynamic_pointer_cast<STWAuthorizationLoginController>(page));
    EXPECT_EQ(page->pageOptions().value("k").toInt(), 1);
    EXPECT_TRUE(page->darkStyleAllowed());
    EXPECT_TRUE(std::dynamic_pointer_cast<STWAuthorizationLoginController>(
        router.viewControllerNamed("login-authorize-mobile.html", {}, {})));
    // Contains "authorize" but does not begin with it, so it gets the general host.
    auto later = router.viewControllerNamed("help-authorize.html", {}, {});
    ASSERT_TRUE(std::dynamic_pointer_cast<MGNAppController>(later));
    EXPECT_FALSE(std::dynamic_pointer_cast<STWAuthorizationController>(later)) << "the prefix must be at the start";
    auto tour = std::dynamic_pointer_cast<MGNAppController>(router.viewControllerNamed("walkthrough-updateTour.html", {}, {}));
    ASSERT_TRUE(tour);
    EXPECT_FALSE(tour->darkStyleAllowed());

    // Installed, it is what "showPage" asks.
    STWRouter::install();
    // The marker coming back shows that the web-app side now asks this same router, with the
    // screens registered in SetUp.
    EXPECT_EQ(nameOf(webapp::viewControllerNamed("tags.html", {}, {})), "tags.html");
}

TEST_F(Router, PageNamesAreAddressesOnlyWhenTheySayTheirScheme)
{
    // None of these has a scheme; "example.com/page" reads like a host, yet it is refused just as
    // the bare word and the empty name are.
    for (const char* name : {"foo", "/x", "example.com/page", ""})
        EXPECT_FALSE(router.viewControllerNamed(name, {}, {{"urlType", "page"}})) << name;
    EXPECT_TRUE(browserRequests.empty());
    // The in-app browser shows web pages, never a file or another program's address.
    EXPECT_FALSE(router.viewControllerNamed("file:///etc/passwd", {}, {{"urlType", "page"}}));
    EXPECT_FALSE(router.viewControllerNamed("ftp://example.com/a", {}, {{"urlType", "accounturl"}}));
    EXPECT_TRUE(browserRequests.empty());
    // The scheme is matched without regard to case.
    EXPECT_EQ(nameOf(router.viewControllerNamed("HTTPS://example.com/a", {}, {{"urlType", "page"}})), "browser");
}

TEST_F(Router, ExternalAddressesOpenWebAndMailAtOnceAndAskForOtherSchemes)
{
    QList<QUrl> opened;
    // The opener writes to a local list, so it has to be reset before the test returns.
    UrlOpener::setDesktopOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const QVariantMap external{{"urlType", "externalurl"}};
    // No name yields a controller, since an external address has no screen in the program. Of the
    // five, the two web addresses and the mail address reach the opener, which makes the count of
    // three below.
    for (const char* name : {"https://example.com/a b", "http://example.com/", "mailto:help@example.com", "foo", "/x"})
        EXPECT_FALSE(router.viewControllerNamed(name, {}, external)) << name;
    ASSERT_EQ(opened.size(), 3) << "names without a scheme open nothing";
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), "https://example.com/a%20b");
    EXPECT_EQ(opened[2].scheme(), "mailto");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // Another scheme waits for the user: "Cancel" opens nothing, "Open" opens it.
    UrlOpener::setDesktopHandlerQuery([](const QString& scheme) { return scheme == "ihttp"; });
    // Called after each change of the handler query, here and again at the end.
    UrlOpener::reloadRegistry();
    // Button 0 is "Cancel" and 1 is "Open". Cancel goes first, so the count of three checked in
    // the second pass also proves that it opened nothing; only after "Open" are there four.
    for (int button : {0, 1}) {
        router.viewControllerNamed("ihttp://example.com/a", {}, external);
        ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_EQ(opened.size(), 3);
        ui::AlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(button, false);
    }
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(opened.back().toString(), "ihttp://example.com/a");
    UrlOpener::setDesktopOpener(nullptr);
    UrlOpener::setDesktopHandlerQuery(nullptr);
    UrlOpener::reloadRegistry();
}

TEST_F(Router, EmailBodyCarriesTheSupportLinesWhenAsked)
{
    STWUser::loggedInUser()->setUsername("reader");
    // Without "includeSupportData" the body is the message alone, and with no options it is empty.
    EXPECT_EQ(STWRouter::emailBody({{"message", "Hello"}}), "Hello");
    EXPECT_EQ(STWRouter::emailBody({}), "");
    const QString body = STWRouter::emailBody({{"message", "Hello"}, {"includeSupportData", true}});
    ASSERT_TRUE(body.startsWith("Hello<br/><br/>"));
    // Past the message and its blank line, single breaks separate the support lines, so the split
    // gives one entry for each.
    const QStringList lines = body.mid(QStringLiteral("Hello<br/><br/>").size()).split("<br/>");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("iOS Version: "));
    // Anchored at both ends: some version text, then digits in parentheses, as in "Stowly Version:
    // 1.2 (34)".
    EXPECT_TRUE(lines[1].contains(QRegularExpression(R"(^Stowly Version: .+ \(\d+\)$)")));
    EXPECT_EQ(lines[2], "Stowly Username: reader");
}

} // namespace
