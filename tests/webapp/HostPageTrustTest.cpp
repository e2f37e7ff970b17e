// Which pages reach a web-app host's bridge, in the real engine: the page's main frame never leaves the web-app
// folder (a script's navigation, a redirect or a page opening itself to another site is refused before anything
// of that site loads, and a web link the user taps opens in the in-app browser instead), and another document in
// the main frame (a page of the folder the host did not load, or the host's page of an earlier load) gets no
// answer to its boot, to "getOptions" or to any command. The same holds whichever way the page hands its commands
// over (a message to the web view, or a signal and the host's drain): the host's own page's commands run in the
// order they were queued, and a batch of any other shape than a list of commands is refused whole.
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
        host->registerWebFunction("probe", [this](const QVariantList& arguments) {
            const QString probe = arguments.value(0).toString();
            probes << (probe.size() > 100 ? QStringLiteral("long:%1").arg(probe.size()) : probe);
            probeContexts.push_back({host->webView()->committedDocument().number, host->webView()->latestLoad()});
        });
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

    // What was handed over is refused once, with `refusal` logged, and none of it runs; the page's next command
    // runs (alone).
    void expectRefusedWithoutEffect(const QString& refusal)
    {
        ASSERT_TRUE(test::waitUntil([&] { return logged(refusal) > 0 || !probes.isEmpty(); }, 10000))
            << "neither refused nor run";
        EXPECT_EQ(logged(refusal), 1);
        js(*host, "app.call('probe', 'after'); 'ok'");
        ASSERT_TRUE(test::waitUntil([&] { return probes.contains(QStringLiteral("after")); }, 10000));
        EXPECT_EQ(probes.join(", ").toStdString(), "after");
    }

    screens_test::LogRecorder log;
    test::LoopbackServer site;
    std::atomic<int> siteRequests{0};
    QStringList probes;
    // The document the main frame held and the web view's latest load as each probe ran.
    std::vector<std::pair<quint64, quint64>> probeContexts;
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

// ---- both ways of handing commands over ------------------------------------------------------------------------

// How a page hands its commands over: by messages, or (where the web view is kept from taking them) by the
// signal and the drain. `use` defines `sendBatch(text)`, which hands `text` over that way as if it were the
// page's queue; `refusal` is the log line of a document the host did not load handing commands over that way.
struct Channel {
    const char* name;
    bool messages;
    const char* use;
    const char* refusal;
};
const Channel kChannels[] = {
    {"navigation", false,
     "window.sendBatch = function (text) { var drain = app._drainQueue;"
     " app._drainQueue = function () { app._drainQueue = drain; return text; };"
     " var f = document.createElement('iframe'); f.style.display = 'none';"
     " f.src = 'x-mgn-cmd:signal-batch-' + Math.random(); document.body.appendChild(f); };",
     "a signal of a page the host did not load was refused"},
    {"message", true,
     "window.sendBatch = function (text) {"
     " document.dispatchEvent(new CustomEvent('stw-message', { detail: text, cancelable: true })); };",
     "refused a message of a document it takes no commands from"},
};
void PrintTo(const Channel& channel, std::ostream* os) { *os << channel.name; }
// Run in a page: its commands go `channel`'s way from then on, and `sendBatch` is defined.
QString channelScript(const Channel& channel)
{
    return QString::fromUtf8(channel.messages ? "" : webapptest::kWithoutMessages) + QString::fromUtf8(channel.use);
}
// Counts the messages the page posted that reached the document (none where they are kept from the web view).
constexpr char kCountPosts[] = "window.posted = 0; document.addEventListener('stw-message', function () { posted++; });";

class HostBridgeChannel : public HostPageTrust, public ::testing::WithParamInterface<Channel> {
protected:
    // Makes the document the main frame holds hand its commands over this test's way.
    void useChannel() { inFrame(channelScript(GetParam()) + QString::fromUtf8(kCountPosts) + QStringLiteral("'ok'")); }
    bool byMessages() const { return GetParam().messages; }
    // The document the main frame holds handed its commands over this test's way (messages, or none).
    void expectChannelUsed()
    {
        if (byMessages())
            EXPECT_GT(inFrame("String(posted)").toInt(), 0) << "the commands were not handed over as messages";
        else
            EXPECT_EQ(inFrame("String(posted)").toStdString(), "0");
    }
};

// Commands queued in several runs of script, among them a batch just short of the longest message and one too
// long for a message (it goes by the signal and the drain even where the web view takes messages), run in the
// order the page queued them, whole.
TEST_P(HostBridgeChannel, TheOwnPagesCommandsRunInOrder)
{
    useChannel();
    js(*host, "app.call('probe', '1'); app.call('probe', 'x'.repeat((1 << 20) - 100));"
              " Promise.resolve().then(function () { app.call('probe', '3'); });"
              " setTimeout(function () { app.call('probe', '4'); app.call('probe', 'x'.repeat(1 << 20));"
              " setTimeout(function () { app.call('probe', '6'); app.call('probe', '7'); }, 0); }, 0); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return probes.size() >= 7; }, 20000)) << probes.join(", ").toStdString();
    EXPECT_EQ(probes.join(", ").toStdString(), "1, long:1048476, 3, 4, long:1048576, 6, 7");
    expectChannelUsed();
}

// Another page of the folder that a script moved the main frame to is a document the host did not load: its boot
// and its commands ("getOptions" with the user's name among them) get nothing, and the host's own scripts do not
// reach it.
TEST_P(HostBridgeChannel, AnotherDocumentInTheMainFrameGetsNoAnswer)
{
    STWUser::loggedInUser()->setUsername("demo");
    inFrame("location.href = 'second.html'; 'ok'");
    ASSERT_TRUE(test::waitUntil([&] {
        return inFrame("location.pathname").endsWith(QLatin1String("/second.html")) &&
               inFrame("document.readyState") == QLatin1String("complete");
    }, 20000));
    EXPECT_FALSE(host->showsOwnPage());
    useChannel();
    inFrame("app.call('getOptions', ['username'], record('options')); app.call('probe', 'second'); 'ok'");
    // Its commands are refused (and, handed over by a signal, its boot before them); before, the host would
    // answer them.
    const QString refusal = QString::fromUtf8(GetParam().refusal);
    const int refusals = byMessages() ? 1 : 2;
    ASSERT_TRUE(test::waitUntil([&] {
        return logged(refusal) >= refusals || !probes.isEmpty() || inFrame("answersFor('options')") != QLatin1String("[]");
    }, 20000));
    EXPECT_EQ(inFrame("answersFor('options')").toStdString(), "[]");
    EXPECT_TRUE(probes.isEmpty()) << probes.join(", ").toStdString();
    expectChannelUsed();
    EXPECT_EQ(inFrame("String(app.booted)").toStdString(), "false") << "the host booted a page it did not load";
    EXPECT_EQ(inFrame("String(state.visits)").toStdString(), "0");
    // What the host says goes to its own page only.
    EXPECT_EQ(js(*host, "location.href").toStdString(), "");
}

// The host's page of an earlier load keeps handing commands over while the host loads its page again: none of
// them runs once the next load has begun (its document still holds the main frame until the next one commits),
// and the new page's commands run.
TEST_P(HostBridgeChannel, CommandsOfAnEarlierLoadDoNotRunInTheNextOne)
{
    useChannel();
    const std::pair<quint64, quint64> earlier{host->webView()->committedDocument().number, host->webView()->latestLoad()};
    js(*host, "(function () { var n = 0; (function go() { app.call('probe', 'earlier'); if (++n < 100) setTimeout(go, 2); })(); })(); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return !probes.isEmpty(); }, 10000)) << "the page's commands did not run";
    expectChannelUsed();
    host->loadFileNamed("fixture.html");
    ASSERT_TRUE(test::waitUntil([&] {
        return host->showsOwnPage() && host->webView()->committedDocument().number != earlier.first &&
               js(*host, "String(app.booted)") == QLatin1String("true");
    }, 20000));
    useChannel();
    js(*host, "app.call('probe', 'next'); 'ok'");
    ASSERT_TRUE(test::waitUntil([&] { return probes.contains(QStringLiteral("next")); }, 10000));
    expectChannelUsed();
    for (qsizetype i = 0; i < probes.size(); ++i) {
        if (probes[i] == QLatin1String("earlier"))
            EXPECT_EQ(probeContexts[size_t(i)], earlier) << "a command of the earlier load ran in the next one";
        else
            EXPECT_NE(probeContexts[size_t(i)].first, earlier.first);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, HostBridgeChannel, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch of any other shape than a list of commands (objects, each with a method that is text) is refused whole,
// with a log line: none of its commands runs, and the page's next commands do.
struct MalformedCase {
    const char* name;
    const char* batch; // a JavaScript expression: the text handed over
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
const MalformedCase kMalformed[] = {
    {"notJson", "'[{\"method\": \"probe\", \"args\": [\"bad\"]'"},
    {"notAList", "JSON.stringify({method: 'probe', args: ['bad']})"},
    {"entryNotACommand", "JSON.stringify([{method: 'probe', args: ['bad']}, 5])"},
    {"methodNotText", "JSON.stringify([{method: 'probe', args: ['bad']}, {method: ['probe'], args: ['bad']}])"},
    {"empty", "''"},
};

class HostBridgeMalformed : public HostPageTrust, public ::testing::WithParamInterface<std::tuple<Channel, MalformedCase>> {};

TEST_P(HostBridgeMalformed, IsRefusedWithoutEffect)
{
    const auto [channel, c] = GetParam();
    inFrame(channelScript(channel) + QStringLiteral("sendBatch(%1); 'ok'").arg(QString::fromUtf8(c.batch)));
    expectRefusedWithoutEffect(QStringLiteral("refused a batch of commands"));
}

INSTANTIATE_TEST_SUITE_P(Batches, HostBridgeMalformed, ::testing::Combine(::testing::ValuesIn(kChannels), ::testing::ValuesIn(kMalformed)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A message longer than the host takes is refused (the page's own queue goes by the signal and the drain when it
// is that long, as the ordering test shows).
TEST_F(HostPageTrust, AMessageLongerThanTheHostTakesIsRefused)
{
    inFrame("document.dispatchEvent(new CustomEvent('stw-message', { cancelable: true,"
            " detail: JSON.stringify([{method: 'probe', args: ['x'.repeat(1 << 20)]}]) })) ? 'left' : 'taken'");
    expectRefusedWithoutEffect(QStringLiteral("refused a message of 1048608 characters"));
}

} // namespace
