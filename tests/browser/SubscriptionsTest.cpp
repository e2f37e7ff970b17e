// The subscription sites screen: templates by name (case ignored) and the custom-site row; choosing a site
// opens its login page, which logs in against a loopback login site, refusing a wrong password.
#include "BrowserTestSupport.h"

#include "data/sync/Subscriptions.h"
#include "platform/ui/NavigationController.h"
#include "support/servers/LoginSite.h"
#include "webapp/MGNAppController.h"
#include "webapp/STWSubscriptionsViewController.h"

namespace {

// Shared ground for the subscription suites: the signed-in application on one side and a login
// site that accepts alice with "p&ss" on the other. SetUp publishes three templates on the product
// server and returns once Subscriptions has loaded them; the helpers then open the screen, tap a
// row to reach its login page, and submit that page's form.
class SubscriptionSitesBase : public ::testing::Test {
protected:
    explicit SubscriptionSitesBase(const browsertest::Look& look) : site(look.kind, look.dark), paper("alice", "p&ss") {}
    void SetUp() override
    {
        ASSERT_TRUE(site.start()) << site.server.errorString().toStdString();
        ASSERT_TRUE(paper.start());
        QVariantMap second = paper.loginTemplate("the Weekly");
        // Templates are keyed by host, so the second and third get hosts of their own; only "Daily
        // Paper" keeps the host the login site gave it and can really be logged in to.
        second["host"] = "weekly.example";
        QVariantMap third = paper.loginTemplate("Bugle");
        third["host"] = "bugle.example";
        QVariantMap first = paper.loginTemplate("Daily Paper");
        first["userLabel"] = "Subscriber number";
        // The site proves a login with its session cookie.
        first["checkVar"] = "session";
        first["checkVal"] = "^s3cret";
        templates = {{"127.0.0.1", first}, {"weekly.example", second}, {"bugle.example", third}};
        site.server.setLoginTemplates(templates, {{"127.0.0.1", "127.0.0.1"}, {"weekly.example", "weekly.example"}, {"bugle.example", "bugle.example"}}, 1);
        Subscriptions* s = Subscriptions::currentSubscriptions();
        s->fetchLoginTemplates();
        // The fetch is asynchronous, and a screen shown before it ends would not list all three
        // sites.
        ASSERT_TRUE(test::waitUntil([&] { return s->templates().size() == 3; }, 20000));
    }
    void TearDown() override { site.drain(); }

    // Pushes the screen without animation and runs events for 50 ms, so that the table is laid out
    // before a test asks it for cells.
    std::shared_ptr<STWSubscriptionsViewController> showScreen()
    {
        auto screen = MGNViewController::make<STWSubscriptionsViewController>();
        screen->setPageOptions({{"page", "ignored"}});
        site.window.nav->pushViewController(screen, false);
        test::runEventsFor(50);
        return screen;
    }
    // Taps a row of the screen's table and waits for the login page pushed over it.
    std::shared_ptr<MGNAppController> chooseRow(STWSubscriptionsViewController& screen, int section, int row)
    {
        auto cell = screen.tableView()->cellForRowAtIndexPath(ui::IndexPath(section, row));
        EXPECT_TRUE(cell);
        // EXPECT_TRUE only records the failure, and ASSERT_TRUE cannot be used in a function that
        // returns a value, so the missing cell is handled here before it is dereferenced.
        if (!cell)
            return nullptr;
        browsertest::tapView(*cell);
        std::shared_ptr<MGNAppController> page;
        EXPECT_TRUE(test::waitUntil([&] {
            // The cast gives null while the subscriptions screen is still on top, which keeps the
            // wait going until the login page is pushed and ready. After a timeout the result may
            // be null, so callers check it.
            page = std::dynamic_pointer_cast<MGNAppController>(site.window.nav->topViewController());
            return page && page->pageReady();
        }, 30000));
        return page;
    }
    static QString js(MGNAppController& page, const QString& script) { return page.stringByEvaluatingJavaScriptFromString(script); }
    void logIn(MGNAppController& page, const QString& user, const QString& password)
    {
        // jsonString quotes the values for the script, and the two-argument arg() fills both
        // places in one pass, so a percent sign in the user name is not taken for a placeholder.
        // The button is enabled so that a tap can submit, and the closing 1 makes the script's
        // result a plain number.
        js(page, QStringLiteral("$('#username').val(%1); $('#password').val(%2); $('#login').prop('disabled', false); 1")
                     .arg(jsonString(user), jsonString(password)));
        // Tapped until the form was submitted once (a loaded machine may still be settling the page).
        const int before = js(page, "window.tSubmits || 0").toInt();
        // The handler is installed once per page. Without the flag a second logIn on the same page
        // would add another handler and count each submit twice. The counter is not reset, which
        // is why the wait compares it with the value read before.
        js(page, "if (!window.tCounting) { window.tCounting = true; "
                 "$('#template').on('submit', function () { window.tSubmits = (window.tSubmits || 0) + 1; }); } 1");
        // A failure here returns from logIn only; the calling test carries on to its own checks.
        ASSERT_TRUE(browsertest::tapElementUntil(*page.webView(), "#login",
                                                 [&] { return js(page, "window.tSubmits || 0").toInt() > before; }));
    }
    // The cast holds because SignedInSite::start installs a HeadlessSharedDelegate as the main
    // delegate; call this only after SetUp has succeeded.
    HeadlessSharedDelegate& shared() { return static_cast<HeadlessSharedDelegate&>(*STWSharedDelegate::mainDelegate()); }

    browsertest::SignedInSite site;
    test::LoginSite paper;
    QVariantMap templates;
};

// Every look.
class SubscriptionSites : public SubscriptionSitesBase, public ::testing::WithParamInterface<browsertest::Look> {
protected:
    // GetParam can be used this early because the framework sets the parameter before it
    // constructs the fixture.
    SubscriptionSites() : SubscriptionSitesBase(GetParam()) {}
};

// What does not depend on the look: once, on the light phone.
class SubscriptionSitesOnce : public SubscriptionSitesBase {
protected:
    SubscriptionSitesOnce() : SubscriptionSitesBase(browsertest::Look{ui::Device::Kind::Phone, false}) {}
};

TEST_P(SubscriptionSites, ListsTheSitesByNameAndLogsInToTheChosenOne)
{
    auto screen = showScreen();
    ASSERT_EQ(screen->pageSections().size(), 2);
    QStringList labels;
    for (const QVariant& row : screen->pageSections()[0].toMap().value("list").toList())
        labels << row.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Bugle", "Daily Paper", "the Weekly"})) << "the order ignores case";
    EXPECT_EQ(screen->pageSections()[1].toMap().value("header").toString(), "Other Sites");
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("browser/reference"),
                                   QString::fromStdString("subscriptions-" + browsertest::lookName(GetParam())));
    // Only the light phone goes on to log in; the other three looks end with their screenshot.
    if (GetParam().dark || GetParam().kind == ui::Device::Kind::Tablet)
        return;

    // Row 1 in the sorted list is "Daily Paper", the one template whose host is the loopback login
    // site.
    auto page = chooseRow(*screen, 0, 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageOptions().value("hostName").toString(), "Daily Paper");
    EXPECT_EQ(page->pageOptions().value("host").toString(), "127.0.0.1");
    EXPECT_EQ(js(*page, "$('#user-label').text()"), "Subscriber number");
    EXPECT_EQ(page->parentTitle(), "Subscriptions");

    // A wrong password: the site refuses, the user is told, nothing is marked.
    logIn(*page, "alice", "wrong");
    // The prompt marks the end of the refused attempt, so the login state is checked after the
    // answer and not while the call is still under way.
    ASSERT_TRUE(test::waitUntil([&] { return !shared().prompts().isEmpty(); }, 20000))
        << "logins " << paper.loginCount() << " tokens " << paper.tokenPageCount() << " status " << js(*page, "$('#login').prop('disabled')").toStdString();
    EXPECT_EQ(shared().prompts().last().first, "Could Not Log In") << shared().prompts().last().second.toStdString();
    EXPECT_FALSE(Subscriptions::currentSubscriptions()->isLoggedInToHost("127.0.0.1"));
    // At least one, not exactly one, because logIn may tap the button more than once.
    EXPECT_GE(paper.loginCount(), 1) << shared().prompts().last().second.toStdString() << " token pages " << paper.tokenPageCount();

    // The right one (its "&" stays inside the password field).
    logIn(*page, "alice", "p&ss");
    ASSERT_TRUE(test::waitUntil([&] { return Subscriptions::currentSubscriptions()->isLoggedInToHost("127.0.0.1"); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return js(*page, "$('#status').text()").contains("You are logged in to Daily Paper"); }, 10000));
    // The one prompt is the refusal from before; a successful login adds none.
    EXPECT_EQ(shared().prompts().size(), 1);
}

TEST_F(SubscriptionSitesOnce, TheCustomSiteRowOpensTheLoginPageForAnySite)
{
    auto screen = showScreen();
    auto page = chooseRow(*screen, 1, 0);
    ASSERT_TRUE(page);
    // The whole map is compared, so a host or a site name passed along with customDomain would
    // fail the test.
    EXPECT_EQ(page->pageOptions(), (QVariantMap{{"customDomain", true}}));
    EXPECT_EQ(js(*page, "$('#custom').is(':visible') ? 'yes' : 'no'"), "yes");
}

// When the server has no login templates, the sites section is empty and has no heading asking the user to
// choose one; the custom site row stays.
TEST(SubscriptionSitesWithoutTemplates, ShowNoHeadingOverNoSites)
{
    // SubscriptionSitesBase is not used here because its SetUp waits for three templates.
    browsertest::SignedInSite site;
    ASSERT_TRUE(site.start()) << site.server.errorString().toStdString();
    site.server.setLoginTemplates({}, {}, 1);
    Subscriptions::currentSubscriptions()->fetchLoginTemplates();
    // The list is empty before the fetch as well as after it, so its size cannot show that the
    // answer came. The wait is for the request to reach the server, and the events run after it
    // let the reply be handled.
    ASSERT_TRUE(test::waitUntil([&] { return site.server.requestCount("loginlist") > 0; }, 20000));
    test::runEventsFor(200);
    ASSERT_TRUE(Subscriptions::currentSubscriptions()->templates().isEmpty());

    auto screen = MGNViewController::make<STWSubscriptionsViewController>();
    screen->setPageOptions({{"page", "ignored"}});
    site.window.nav->pushViewController(screen, false);
    test::runEventsFor(50);
    ui::TableView* table = screen->tableView().get();
    ASSERT_EQ(screen->numberOfSectionsInTableView(table), 2);
    EXPECT_EQ(screen->numberOfRowsInSection(table, 0), 0);
    // A missing title becomes "(none)", which tells it apart from a title that is present but
    // empty.
    EXPECT_EQ(screen->titleForHeaderInSection(table, 0).value_or("(none)").toStdString(), "(none)");
    EXPECT_EQ(screen->numberOfRowsInSection(table, 1), 1);
    EXPECT_EQ(screen->titleForHeaderInSection(table, 1).value_or("(none)").toStdString(), "Other Sites");
    // There is no fixture TearDown in this test, so the calls under way are waited for here,
    // before the site's destructor clears the server addresses.
    site.drain();
}

// Test names may hold only letters, digits and underscores, which lookName keeps to, as in
// phone_dark; the same name ends the reference image's name.
INSTANTIATE_TEST_SUITE_P(Looks, SubscriptionSites, browsertest::kLooks,
                         [](const auto& info) { return browsertest::lookName(info.param); });

} // namespace
