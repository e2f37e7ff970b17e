// Which pages reach a web-app host's bridge, in the real engine: the page's main frame never leaves the web-app
// folder (a script's navigation, a redirect or a page opening itself to another site is refused before anything
// of that site loads, and a web link the user taps opens in the in-app browser instead), and another document in
// the main frame (a page of the folder the host did not load) gets no answer to its boot, to "getOptions" or to
// any command.
#include "WebAppTestSupport.h"

#include "data/sync/STWUser.h"
#include "platform/web/WebView.h"
#include "webapp/WebAppRouting.h"

#include "platform/web/WebTestSupport.h"
#include "support/servers/LoopbackServer.h"

#include <atomic>

namespace {

using webapptest::HostTest;

// A page of another site that speaks the bridge (it hands over a "probe" command and asks for options).
QByteArray foreignPage()
{
    QFile file(QStringLiteral(STW_TEST_SOURCE_DIR "/support/web/foreign-bridge.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class HostPageTrust : public HostTest {
protected:
    void SetUp() override
    {
        const std::string page = foreignPage().toStdString();
        ASSERT_FALSE(page.empty());
        site.server().Get("/elsewhere.html", [this, page](const httplib::Request&, httplib::Response& res) {
            ++siteRequests;
            res.set_content(page, "text/html");
        });
        site.server().Get("/leaked", [this](const httplib::Request&, httplib::Response& res) {
            ++siteRequests;
            res.status = 204;
        });
        site.server().Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            ++siteRequests;
            res.set_redirect(req.get_param_value("to"), 302);
        });
        site.server().Post("/elsewhere.html", [this, page](const httplib::Request&, httplib::Response& res) {
            ++siteRequests;
            res.set_content(page, "text/html");
        });
        ASSERT_TRUE(site.start());
        host = showHost("fixture.html", QVariantMap{{"name", "list"}});
        host->registerWebFunction("probe", [this](const QVariantList& arguments) { probes << arguments.value(0).toString(); });
    }

    // Runs `script` in whatever document the host's main frame holds (not through the host, which talks only to
    // its own page).
    QString inFrame(const QString& script) { return host->webView()->stringByEvaluatingJavaScriptFromString(script); }
    int logged(const QString& text) const
    {
        int n = 0;
        for (const QString& line : log.lines())
            n += line.contains(text);
        return n;
    }

    screens_test::LogRecorder log;
    test::LoopbackServer site;
    std::atomic<int> siteRequests{0};
    QStringList probes;
    std::shared_ptr<MGNAppController> host;
};

struct LeavingCase {
    const char* name;
    const char* script; // run in the host's page; %1 is the other site's address (a JSON string)
    const char* path;   // the address it leads to, on the other site
};

class HostPageLeaving : public HostPageTrust, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(HostPageLeaving, IsRefusedBeforeTheOtherSiteLoadsAndItsPageSendsNothing)
{
    const LeavingCase c = GetParam();
    const QString target = QString::fromUtf8(QJsonDocument(QJsonArray{site.url(QString::fromUtf8(c.path)).toString()})
                                                 .toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    inFrame(QString::fromUtf8(c.script).arg(target));
    const QString refusal = QStringLiteral("may not leave its folder");
    ASSERT_TRUE(test::waitUntil([&] { return logged(refusal) > 0 || siteRequests > 0 || !probes.isEmpty(); }, 20000));
    EXPECT_EQ(siteRequests, 0) << "the other site was asked for its page";
    EXPECT_EQ(logged(refusal), 1);
    EXPECT_TRUE(inFrame("location.href").endsWith(QLatin1String("/fixture.html"))) << inFrame("location.href").toStdString();
    EXPECT_TRUE(host->showsOwnPage());
    // The host's own page still reaches it.
    js(*host, "app.call('probe', 'own'); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return !probes.isEmpty(); }, 10000));
    EXPECT_EQ(probes.join(", ").toStdString(), "own");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HostPageLeaving,
    ::testing::Values(LeavingCase{"ScriptSetsTheLocation", "location.href = %1; 'ok'", "/elsewhere.html"},
                      LeavingCase{"ScriptFollowsARedirect", "location.href = %1; 'ok'", "/redirect?to=/elsewhere.html"},
                      LeavingCase{"PageOpensAnotherSiteIntoItself", "window.open(%1, '_self'); 'ok'", "/elsewhere.html"},
                      LeavingCase{"ScriptSubmitsAForm",
                                  "var f = document.createElement('form'); f.method = 'post'; f.action = %1;"
                                  " document.body.appendChild(f); f.submit(); 'ok'",
                                  "/elsewhere.html"}),
    [](const ::testing::TestParamInfo<LeavingCase>& info) { return std::string(info.param.name); });

// A web link the user taps in the page is no page of the folder: the page stays, and the address goes to the
// in-app browser (through the page router, as a page's own "showPage" of an address does).
TEST_F(HostPageTrust, AWebLinkTheUserTapsOpensInTheBrowserAndThePageStays)
{
    QStringList opened;
    webapp::setPageRouter([&](const QString& name, const QVariantMap&, const QVariantMap& info) {
        opened << name + QLatin1Char(' ') + info.value("urlType").toString();
        return std::shared_ptr<ui::ViewController>();
    });
    const QString link = site.url("/elsewhere.html").toString();
    inFrame(QStringLiteral("var a = document.createElement('a'); a.id = 'away'; a.href = '%1'; a.textContent = 'Away';"
                           " a.style.cssText = 'display:block;padding:20px;font-size:20px';"
                           " document.body.prepend(a); 'ok'").arg(link));
    ASSERT_TRUE(webtest::tapElement(*host->webView(), "#away"));
    EXPECT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }, 10000));
    webapp::setPageRouter(nullptr);
    EXPECT_EQ(opened.join(", ").toStdString(), (link + " url").toStdString());
    EXPECT_EQ(siteRequests, 0);
    EXPECT_TRUE(inFrame("location.href").endsWith(QLatin1String("/fixture.html")));
}

// Another page of the folder that a script moved the main frame to is a document the host did not load: its boot
// and its commands ("getOptions" with the user's name among them) get nothing, and the host's own scripts do not
// reach it.
TEST_F(HostPageTrust, AnotherDocumentInTheMainFrameGetsNoAnswer)
{
    STWUser::loggedInUser()->setUsername("demo");
    inFrame("location.href = 'second.html'; 'ok'");
    ASSERT_TRUE(test::waitUntil([&] {
        return inFrame("location.pathname").endsWith(QLatin1String("/second.html")) &&
               inFrame("document.readyState") == QLatin1String("complete");
    }, 20000));
    EXPECT_FALSE(host->showsOwnPage());
    inFrame("app.call('getOptions', ['username'], record('options')); app.call('probe', 'second'); 'ok'");
    const QString refusal = QStringLiteral("a signal of a page the host did not load");
    // Its boot and its command signal are refused; before, the host would answer them.
    ASSERT_TRUE(test::waitUntil([&] {
        return logged(refusal) >= 2 || !probes.isEmpty() || inFrame("answersFor('options')") != QLatin1String("[]");
    }, 20000));
    EXPECT_EQ(inFrame("answersFor('options')").toStdString(), "[]");
    EXPECT_TRUE(probes.isEmpty()) << probes.join(", ").toStdString();
    EXPECT_EQ(inFrame("String(app.booted)").toStdString(), "false") << "the host booted a page it did not load";
    EXPECT_EQ(inFrame("String(state.visits)").toStdString(), "0");
    // What the host says goes to its own page only.
    EXPECT_EQ(js(*host, "location.href").toStdString(), "");
}

} // namespace
