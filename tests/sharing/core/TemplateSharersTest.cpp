// The template sharers. A web-template sharer's filled address reaches the loopback submission pages with the
// fields as given (an ampersand, a plus sign, an entity, spaces inside a quote, control characters), goes on the
// pasteboard and opens in the in-app browser; an app sharer opens the other application's address or offers
// its store page, and is offered only while the system can open its scheme. Each share ends exactly once.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/ServiceFake.h"

#include "data/extras/StringAdditions.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "screens/STWAppDetector.h"
#include "sharing/sharers/RLYAppSharer.h"
#include "sharing/sharers/RLYTemplateSharers.h"
#include "support/SettingsOverrides.h"
#include "support/ui/Alerts.h"
#include "webapp/WebViewController.h"

#include <httplib.h>

#include <QFile>
#include <QUrlQuery>

namespace sharing_test {
namespace templates {
namespace {

const QString kArticle = QStringLiteral("https://news.example/story%20one?id=7&x=1");

class TemplateSharers : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        registerTemplateSharers();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        ASSERT_EQ(server.mountDemoServices(), int(devserver::builtInServiceFakes().size()));
        // The application's sites and the submission pages' hosts point at the loopback server.
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        UrlOpener::setDesktopHandlerQuery([](const QString&) { return false; });
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            if (!opens)
                return false;
            opened << url;
            return true;
        });
        setInstalledApps({});
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("lastClipboardURLHash"));
    }
    void TearDown() override
    {
        if (auto alerts = ui::AlertView::visibleAlerts(); !alerts.empty())
            for (auto& alert : alerts)
                alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        SharingTest::TearDown();
        setInstalledApps({});
        UrlOpener::setDesktopOpener(nullptr);
        UrlOpener::setDesktopHandlerQuery(nullptr);
        overrides.clear();
    }

    // The url-schemes registry: each line a scheme, optionally routed to a loopback page.
    void setInstalledApps(const QStringList& lines)
    {
        QFile file(UrlOpener::registryFile());
        if (lines.isEmpty()) {
            file.remove();
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            file.close();
        }
        UrlOpener::reloadRegistry();
        STWAppDetector::sharedDetector().rebuildCache();
    }

    // Runs the short-URL step (no short URL comes) and the pause before `share`.
    void runUpToSend()
    {
        if (shortUrlReply) {
            shortUrlReply(QVariant());
            settle();
        }
        clock->advance(RLYSharer::kShareDelay);
        settle();
    }

    // The in-app browser the sharing helper shows.
    static std::shared_ptr<WebViewController> shownBrowser()
    {
        auto current = RLYHelper::currentHelper().currentView();
        if (auto* navigation = dynamic_cast<ui::NavigationController*>(current.get()))
            current = navigation->topViewController();
        return std::dynamic_pointer_cast<WebViewController>(current);
    }

    std::shared_ptr<RLYSharer> share(const QString& sharer, const QString& title, const QString& quotedText = {},
                                     const Url& link = *Url::parse(kArticle))
    {
        auto item = RLYItem::URL(link, title);
        if (!quotedText.isNull())
            item->setCustomValue(quotedText, QStringLiteral("quotedText"));
        auto started = RLYSharer::shareItem(sharer, item);
        runUpToSend();
        return started;
    }

    devserver::DevServer server;
    test::SettingsOverrides overrides;
    QList<QUrl> opened;
    bool opens = true; // whether the desktop opens what it is asked to
};

// ---- web templates against the submission pages ----

struct SubmissionCase {
    const char* name;
    const char* sharer;
    bool tablet;
    QString title;
    QString quotedText;  // null: none
    const char* path;    // the page's path below the submission fake
    // The fields the page received, in order; "<article>" stands for the shared link.
    QList<QPair<QString, QString>> fields;
};

void PrintTo(const SubmissionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Submissions : public TemplateSharers, public ::testing::WithParamInterface<SubmissionCase> {};

TEST_P(Submissions, ThePageReceivesTheFieldsAsGiven)
{
    const SubmissionCase& c = GetParam();
    ui::Device::configure(c.tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone, 2);
    OutcomeRecorder outcomes;
    auto sharer = share(QString::fromLatin1(c.sharer), c.title, c.quotedText);
    const void* id = sharer.get();

    // The share has ended once, and the browser shows the page, titled for pasting.
    EXPECT_EQ(outcomes.outcomesOf(id), QStringList{kRLYSendDidFinishNotification});
    auto browser = shownBrowser();
    ASSERT_TRUE(browser) << "no in-app browser";
    auto navigation = browser->navigationItem();
    ASSERT_TRUE(navigation->leftBarButtonItem());
    EXPECT_TRUE(navigation->leftBarButtonItem()->isSystemItem());
    auto label = std::dynamic_pointer_cast<ui::Label>(navigation->titleView());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "URL is ready to be pasted");

    ASSERT_TRUE(test::waitUntil([&] { return !server.serviceRequests(QStringLiteral("submit")).isEmpty(); }, 30000))
        << "the page never reached the submission fake";
    const auto received = server.serviceRequests(QStringLiteral("submit")).first();
    EXPECT_EQ(received.path, QString::fromLatin1(c.path));
    QList<QPair<QString, QString>> expected = c.fields;
    for (auto& field : expected)
        field.second.replace(QStringLiteral("<article>"), kArticle);
    EXPECT_EQ(received.params, expected);

    // The pasteboard holds the page's address; the clipboard prompt will not offer it.
    const QString onPasteboard = Pasteboard::generalPasteboard().string();
    EXPECT_EQ(QUrl(onPasteboard).path(), QStringLiteral("/svc/submit") + QString::fromLatin1(c.path));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("lastClipboardURLHash")),
              SHA1Hash(Pasteboard::generalPasteboard().url().toString(QUrl::FullyEncoded)));

    // Done closes the browser; nothing more is reported.
    navigation->leftBarButtonItem()->performAction();
    settle();
    EXPECT_TRUE(test::waitUntil([] { return !RLYHelper::currentHelper().currentView(); }, 5000));
    EXPECT_EQ(outcomes.outcomesOf(id), QStringList{kRLYSendDidFinishNotification});
}

using Fields = QList<QPair<QString, QString>>;

INSTANTIATE_TEST_SUITE_P(
    Cases, Submissions,
    ::testing::Values(
        // The ampersand stays inside the title instead of cutting it and adding a field " B".
        SubmissionCase{"Ampersand", "RLYLegDigg", false, QStringLiteral("A & B"), QString(), "/digg/submit",
                       Fields{{"phase", "2"}, {"url", "<article>"}, {"title", "A & B"}}},
        SubmissionCase{"PlusSign", "RLYLegDigg", false, QStringLiteral("1+1=2?"), QString(), "/digg/submit",
                       Fields{{"phase", "2"}, {"url", "<article>"}, {"title", "1+1=2?"}}},
        SubmissionCase{"Entity", "RLYLegDiigo", false, QStringLiteral("Fish &amp; Chips"), QString(), "/diigo/post",
                       Fields{{"url", "<article>"}, {"title", "Fish & Chips"}}},
        // The quotes go on first; only white space outside them is trimmed.
        SubmissionCase{"QuoteWithSpaces", "RLYLegStumble", false, QStringLiteral("The title"),
                       QStringLiteral("  two  spaces  "), "/stumbleupon/submit",
                       Fields{{"url", "<article>"}, {"title", QStringLiteral("\u201C  two  spaces  \u201D")}}},
        SubmissionCase{"RedditOnAPhone", "RLYLegReddit", false, QStringLiteral(" Title \n"), QString(),
                       "/reddit/submit.compact", Fields{{"url", "<article>"}, {"title", "Title"}}},
        SubmissionCase{"RedditOnATablet", "RLYLegReddit", true, QStringLiteral("Title"), QString(), "/reddit/submit",
                       Fields{{"url", "<article>"}, {"title", "Title"}}},
        // Control characters from a page's title travel escaped: the page gets them, nothing else changes.
        SubmissionCase{"ControlCharacters", "RLYLegLinkedIn", false, QStringLiteral("A\u0007B\nC\u0001D"), QString(),
                       "/linkedin/shareArticle",
                       Fields{{"mini", "true"}, {"url", "<article>"}, {"title", QStringLiteral("A\u0007B\nC\u0001D")},
                              {"summary", ""}, {"source", ""}}}),
    [](const ::testing::TestParamInfo<SubmissionCase>& info) { return std::string(info.param.name); });

// ---- one outcome per share ----

enum class AppState { NotInstalled, Installed };
enum class Answer { None, GetApp, Close };

struct OutcomeCase {
    const char* name;
    const char* sharer;
    AppState app;
    Answer answer;
    bool online;
    const char* outcome;
    const char* openedPath;  // the loopback page the desktop opened; nullptr: none
    QStringList alerts;      // the sharer's own alerts (title: message)
    bool withLink = true;    // false: a list item without a usable link
    bool opens = true;       // whether the desktop manages to open what it is asked to
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TemplateOutcomes : public TemplateSharers, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TemplateOutcomes, EndsWithExactlyOneOutcome)
{
    const OutcomeCase& c = GetParam();
    if (c.app == AppState::Installed)
        setInstalledApps({QStringLiteral("drafts ") + server.baseUrl() + QStringLiteral("/svc/apps/drafts")});
    setOnline(c.online);
    opens = c.opens;
    OutcomeRecorder outcomes;
    auto sharer = share(QString::fromLatin1(c.sharer), QStringLiteral("A & B"), {},
                        c.withLink ? *Url::parse(kArticle) : Url());
    const void* id = sharer.get();
    if (c.answer != Answer::None) {
        auto shownAlerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(shownAlerts.size(), 1u);
        EXPECT_EQ(shownAlerts.front()->title(), "Cannot Open Drafts");
        EXPECT_EQ(shownAlerts.front()->message(), "Drafts is not installed.  Would you like to download it?");
        EXPECT_TRUE(outcomes.outcomesOf(id).isEmpty()) << "the share ended before the answer";
        ASSERT_TRUE(uitest::tapAlertButton(c.answer == Answer::GetApp ? QStringLiteral("Get App") : QStringLiteral("Close")));
    }
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(c.outcome)});
    EXPECT_EQ(alerts, c.alerts);
    EXPECT_EQ(RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(), 0) << "a template share was queued";
    if (c.openedPath) {
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first().adjusted(QUrl::RemoveQuery), QUrl(server.baseUrl() + QString::fromLatin1(c.openedPath)));
    } else {
        EXPECT_TRUE(opened.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateOutcomes,
    ::testing::Values(
        OutcomeCase{"TemplatePageOpened", "RLYLegDigg", AppState::NotInstalled, Answer::None, true,
                    kRLYSendDidFinishNotification, nullptr, {}},
        // A submission page needs the network and is never queued.
        OutcomeCase{"TemplateOffline", "RLYLegDigg", AppState::NotInstalled, Answer::None, false,
                    kRLYSendDidCancelNotification, nullptr, {"Offline: You must be online in order to share with Digg"}},
        OutcomeCase{"AppOpened", "RLYAppDrafts", AppState::Installed, Answer::None, true, kRLYSendDidFinishNotification,
                    "/svc/apps/drafts", {}},
        // Another app needs no network.
        OutcomeCase{"AppOpenedOffline", "RLYAppDrafts", AppState::Installed, Answer::None, false,
                    kRLYSendDidFinishNotification, "/svc/apps/drafts", {}},
        // Nothing was shared: the store page opens, and the share ends cancelled.
        OutcomeCase{"GetApp", "RLYAppDrafts", AppState::NotInstalled, Answer::GetApp, true,
                    kRLYSendDidCancelNotification, "/app/drafts", {}},
        OutcomeCase{"NotInstalledClosed", "RLYAppDrafts", AppState::NotInstalled, Answer::Close, true,
                    kRLYSendDidCancelNotification, nullptr, {}},
        // The other application could not be opened: not finished, but failed, and said so.
        OutcomeCase{"AppDidNotOpen", "RLYAppDrafts", AppState::Installed, Answer::None, true,
                    kRLYSendDidFailWithErrorNotification, nullptr, {"Error: Drafts could not be opened."}, true, false},
        // A list item without a usable link: the share ends, once, and says why.
        OutcomeCase{"TemplateWithoutALink", "RLYLegDigg", AppState::NotInstalled, Answer::None, true,
                    kRLYSendDidFailWithErrorNotification, nullptr, {"Error: This item cannot be shared with Digg."}, false},
        OutcomeCase{"AppWithoutALink", "RLYAppDrafts", AppState::Installed, Answer::None, true,
                    kRLYSendDidFailWithErrorNotification, nullptr, {"Error: This item cannot be shared with Drafts."},
                    false}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// ---- app sharers ----

TEST_F(TemplateSharers, TheAppReceivesTheFilledAddressAndTheDemoPageShowsIt)
{
    setInstalledApps({QStringLiteral("drafts ") + server.baseUrl() + QStringLiteral("/svc/apps/drafts")});
    auto sharer = share(QStringLiteral("RLYAppDrafts"), QStringLiteral("A & B"));
    ASSERT_EQ(opened.size(), 1);
    const QString appAddress = QUrlQuery(opened.first()).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
    const QUrl app(appAddress, QUrl::StrictMode);
    ASSERT_TRUE(app.isValid()) << appAddress.toStdString();
    EXPECT_EQ(app.scheme(), "drafts");
    const QUrlQuery fields(app);
    // The callback keeps its escape; title and link are one field, separated by a space.
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("x-success"), QUrl::FullyDecoded), "stowly:");
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), "A & B " + kArticle);

    // The devserver's stand-in page shows what the app would have received.
    httplib::Client client("127.0.0.1", server.port());
    const QString target = opened.first().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    auto reply = client.Get(target.toStdString());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const QString page = QString::fromStdString(reply->body);
    EXPECT_TRUE(page.contains(QStringLiteral("<th>text</th><td>A &amp; B ") + kArticle.toHtmlEscaped())) << reply->body;
}

TEST_F(TemplateSharers, AnAppSharerIsOfferedOnlyWhileItsSchemeCanBeOpened)
{
    auto drafts = RLYSharer::make(QStringLiteral("RLYAppDrafts"));
    auto twittelator = RLYSharer::make(QStringLiteral("RLYAppTwittelator"));
    ASSERT_TRUE(drafts && twittelator);
    EXPECT_FALSE(drafts->canShare());
    setInstalledApps({QStringLiteral("drafts"), QStringLiteral("twit")});
    EXPECT_TRUE(drafts->canShare());
    // Without a template of its own, it is never offered.
    EXPECT_FALSE(twittelator->canShare());
    // A route to a page elsewhere than this machine is refused, and the scheme with it.
    setInstalledApps({QStringLiteral("drafts https://elsewhere.example/apps/drafts")});
    EXPECT_FALSE(drafts->canShare());
    // Every web-template sharer is offered (it needs the network, not another app).
    for (const QString& name : webTemplateSharerNames()) {
        auto web = RLYSharer::make(name);
        ASSERT_TRUE(web) << name.toStdString();
        EXPECT_TRUE(web->canShare() && web->canShareURL() && !web->canShareText()) << name.toStdString();
        EXPECT_FALSE(web->canShareOffline()) << name.toStdString();
    }
}

TEST_F(TemplateSharers, TheBrowserWithItsCallbackSchemeGetsTheRedirectPageAsItsLink)
{
    setInstalledApps({QStringLiteral("googlechrome-x-callback")});
    auto sharer = share(QStringLiteral("RLYAppChrome"), QStringLiteral("Story"));
    ASSERT_EQ(opened.size(), 1);
    const QUrl callback = opened.first();
    EXPECT_EQ(callback.scheme(), "googlechrome-x-callback");
    const QUrlQuery fields(callback);
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("x-success"), QUrl::FullyDecoded), "stowly://");
    // The redirect address, encoded as a whole, with the article encoded inside it.
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded),
              server.baseUrl() + QStringLiteral("/redirect?url=") + percentEscape(kArticle));
}

TEST_F(TemplateSharers, QuotebookSendsAnEmptyQuoteRatherThanTheTitle)
{
    setInstalledApps({QStringLiteral("quotebook")});
    auto sharer = share(QStringLiteral("RLYAppQuotebook"), QStringLiteral("The title"), QStringLiteral(""));
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery fields(opened.first());
    EXPECT_TRUE(fields.hasQueryItem(QStringLiteral("quote")));
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("quote"), QUrl::FullyDecoded), "");
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("source"), QUrl::FullyDecoded), kArticle);
}

TEST_F(TemplateSharers, StoreLinksAreHttpsOnTheProductSites)
{
    // Without the loopback settings the shipped hosts are used.
    overrides.clear();
    for (const QString& name : appSharerNames()) {
        auto app = std::dynamic_pointer_cast<RLYAppSharer>(RLYSharer::make(name));
        ASSERT_TRUE(app) << name.toStdString();
        EXPECT_TRUE(app->iTunesLink().startsWith(QLatin1String("https://"))) << app->iTunesLink().toStdString();
    }
    for (const QString& name : webTemplateSharerNames()) {
        auto web = std::dynamic_pointer_cast<RLYLegacySharer>(RLYSharer::make(name));
        ASSERT_TRUE(web) << name.toStdString();
        EXPECT_TRUE(web->urlTemplate().startsWith(QLatin1String("https://"))) << web->urlTemplate().toStdString();
    }
}

} // namespace
} // namespace templates
} // namespace sharing_test
