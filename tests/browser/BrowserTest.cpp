// The in-app browser: the link policy by scheme (mail, the former site's app pages, web, and a question before
// any other scheme leaves), the signed-in "goto" page posted once, and its look.
#include "BrowserTestSupport.h"

#include "webapp/WebContentController.h"

#include "platform/foundation/Json.h"
#include "platform/web/WebView.h"

namespace {

using browsertest::SignedInSite;
using Action = WebViewController::LinkAction;

struct LinkCase {
    const char* url;
    Action action;
    bool mainFrame;
};

class LinkPolicy : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkPolicy, DecidesByTheScheme)
{
    const LinkCase c = GetParam();
    EXPECT_EQ(int(WebViewController::linkActionForURL(QUrl(QString::fromUtf8(c.url)), c.mainFrame)), int(c.action)) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, LinkPolicy,
    ::testing::Values(LinkCase{"http://example.com/a", Action::Load, true},
                      LinkCase{"HTTPS://example.com/a", Action::Load, true},
                      // Only the scheme counts: "httpx" is not web, and "mailto:" inside a web address is no mail link.
                      LinkCase{"httpx://example.com/", Action::AskBeforeOpening, true},
                      LinkCase{"http2:example", Action::AskBeforeOpening, true},
                      LinkCase{"https://example.com/?next=mailto:x@y.z", Action::Load, true},
                      LinkCase{"mailto:ann@example.com?subject=Hi", Action::Mail, true},
                      LinkCase{"MAILTO:ann@example.com", Action::Mail, true},
                      LinkCase{"tel:+15551234", Action::AskBeforeOpening, true},
                      LinkCase{"otherapp://open?id=3", Action::AskBeforeOpening, true},
                      // A frame of the page never sends the user elsewhere.
                      LinkCase{"otherapp://open?id=3", Action::Refuse, false},
                      LinkCase{"about:blank", Action::Load, false},
                      // The former web site's app pages leave, in any letter case; its other pages load here.
                      LinkCase{"https://getstowly.com/OUTSIDE/x", Action::OpenOutside, true},
                      LinkCase{"http://GetStowly.com/apps/", Action::OpenOutside, true},
                      LinkCase{"https://getstowly.com/about", Action::Load, true}));

TEST(MailLink, TheRecipientKeepsTheQuery)
{
    EXPECT_EQ(WebViewController::mailRecipient(QUrl("mailto:ann@example.com?subject=Hi")), "ann@example.com?subject=Hi");
}

// Counts the POST requests its screen asks it to load.
class CountingWebView : public ui::WebView {
public:
    void loadRequest(const UrlRequest& request) override
    {
        posts += request.httpMethod() == QLatin1String("POST");
        ui::WebView::loadRequest(request);
    }
    int posts = 0;
};

// Counts the page loads the browser starts.
class CountingBrowser : public WebContentController {
public:
    explicit CountingBrowser(const UrlRequest& request) : WebContentController(request)
    {
        setWebView(counting);
    }
    std::shared_ptr<CountingWebView> counting = std::make_shared<CountingWebView>();
    void webViewDidStartLoad(ui::WebView* webView) override
    {
        ++starts;
        WebContentController::webViewDidStartLoad(webView);
    }
    int starts = 0;
};

QString toolbarTitle(const WebContentController& b)
{
    return b.toolbar() ? b.toolbar()->title() : QString();
}

// Puts a large link to `href` at the top of the page and taps it with a synthesised touch.
void tapLink(WebContentController& browser, const QString& href)
{
    browser.webView()->stringByEvaluatingJavaScriptFromString(
        QStringLiteral("(function(){var a=document.getElementById('t-link');if(!a){a=document.createElement('a');"
                       "a.id='t-link';a.textContent='Follow this link';"
                       "a.style.cssText='display:block;font-size:28px;padding:24px;background:#ffd';"
                       "document.body.insertBefore(a,document.body.firstChild);}a.setAttribute('href',%1);return 1;})()")
            .arg(jsonString(href)));
    ASSERT_TRUE(browsertest::tapElementUntil(*browser.webView(), "#t-link",
                                             [&] { return browser.leaveAlert() && browser.leaveAlert()->isVisible(); }));
}

class SignedInBrowserBase : public ::testing::Test {
protected:
    explicit SignedInBrowserBase(const browsertest::Look& look) : site(look.kind, look.dark) {}
    void SetUp() override
    {
        ASSERT_TRUE(site.start()) << site.server.errorString().toStdString();
        // The one password the application keeps: an earlier version's, in the keychain until it is exchanged.
        storeKeychainPassword(QStringLiteral("demo"), QLatin1String(STWUser::kKeychainPasswordAccount));
    }
    void TearDown() override { site.drain(); }

    // The signed-in account page, shown and loaded.
    std::shared_ptr<CountingBrowser> showAccountPage()
    {
        auto browser = MGNViewController::make<CountingBrowser>(WebContentController::gotoRequest(QStringLiteral("account")));
        browser->setDoneButtonTitle(QStringLiteral("Save"));
        site.window.nav->pushViewController(browser, false);
        EXPECT_TRUE(test::waitUntil([&] { return toolbarTitle(*browser) == "Your account"; }, 30000))
            << toolbarTitle(*browser).toStdString();
        return browser;
    }

    SignedInSite site;
};

// Every look.
class SignedInBrowser : public SignedInBrowserBase, public ::testing::WithParamInterface<browsertest::Look> {
protected:
    SignedInBrowser() : SignedInBrowserBase(GetParam()) {}
};

// What does not depend on the look: once, on the light phone.
class SignedInBrowserOnce : public SignedInBrowserBase {
protected:
    SignedInBrowserOnce() : SignedInBrowserBase(browsertest::Look{ui::Device::Kind::Phone, false}) {}
};

TEST_P(SignedInBrowser, SignsInThroughGotoOnceAndKeepsTheSignedInPage)
{
    auto browser = showAccountPage();
    EXPECT_EQ(browser->starts, 1);
    const QString body = browser->webView()->stringByEvaluatingJavaScriptFromString("document.body.textContent");
    EXPECT_TRUE(body.contains("demo")) << body.toStdString();
    EXPECT_EQ(browser->webView()->request().url().path(), "/account");
    // The credentials were form-encoded into one POST body.
    EXPECT_EQ(QString::fromUtf8(browser->URLRequest().httpBody()), "username=demo&password=demo");

    // Another screen over it and back: the browser appears again without posting the password again.
    auto other = MGNViewController::make<MGNViewController>();
    site.window.nav->pushViewController(other, false);
    site.window.nav->popViewControllerAnimated(false);
    EXPECT_EQ(browser->counting->posts, 1) << "the password was posted once";
    EXPECT_EQ(browser->webView()->request().url().path(), "/account");
    EXPECT_EQ(toolbarTitle(*browser), "Your account");

    if (GetParam().kind == ui::Device::Kind::Phone && !GetParam().dark) {
        // The Done item titled "Save" sits at the right and, without a handler, closes the screen.
        auto done = browser->toolbar()->itemByName("done");
        ASSERT_TRUE(done && done->button());
        EXPECT_GT(done->button()->convertPointToView(ui::Point(), nullptr).x, 200);
    }
    const QImage shot = uitest::settledScreenshot();
    EXPECT_EQ(browser->starts, 1) << "no page load after the second appearance";
    uitest::expectMatchesReference(shot, QStringLiteral("browser/reference"),
                                   QString::fromStdString("browser-" + browsertest::lookName(GetParam())));
}

TEST_F(SignedInBrowserOnce, AsksBeforeAnotherSchemeLeavesAndRefusesHttpxAsWeb)
{
    // The desktop has an application for the scheme.
    UrlOpener::setDesktopHandlerQuery([](const QString& scheme) { return scheme == "httpx"; });
    auto browser = showAccountPage();

    // The user taps a link to "httpx:": not loaded, not opened; the user is asked.
    tapLink(*browser, "httpx://example.com/next");
    ASSERT_TRUE(test::waitUntil([&] { return browser->leaveAlert() && browser->leaveAlert()->isVisible(); }, 10000));
    EXPECT_TRUE(site.opened.isEmpty());
    auto cancel = browsertest::alertButton(*browser->leaveAlert(), "Cancel");
    ASSERT_TRUE(cancel);
    browsertest::tapView(*cancel);
    ASSERT_TRUE(test::waitUntil([&] { return !browser->leaveAlert(); }, 5000));
    EXPECT_TRUE(site.opened.isEmpty()) << "cancelled: nothing left the application";
    EXPECT_TRUE(browser->webView()->stringByEvaluatingJavaScriptFromString("location.href").endsWith("/account"))
        << "the view did not load the address";

    // Asked again, the user agrees: the address goes to the desktop as it was.
    tapLink(*browser, "httpx://example.com/next");
    ASSERT_TRUE(test::waitUntil([&] { return browser->leaveAlert() && browser->leaveAlert()->isVisible(); }, 10000));
    auto open = browsertest::alertButton(*browser->leaveAlert(), "Open");
    ASSERT_TRUE(open);
    browsertest::tapView(*open);
    ASSERT_TRUE(test::waitUntil([&] { return !site.opened.isEmpty(); }, 5000));
    EXPECT_EQ(site.opened.value(0).toString(), "httpx://example.com/next");
    EXPECT_TRUE(browser->webView()->stringByEvaluatingJavaScriptFromString("location.href").endsWith("/account"));
}

INSTANTIATE_TEST_SUITE_P(Looks, SignedInBrowser, browsertest::kLooks,
                         [](const auto& info) { return browsertest::lookName(info.param); });

} // namespace
