// The system composer sharers (Twitter, Facebook, Sina Weibo) against the status fakes of the devserver: the
// composer comes through the sharing helper filled with the item's links and the text that fits the service;
// a tap on Post reaches the service with the account's signature and finishes the share only once the service
// took it; a refusal (401, 500) shows an alert and the composer stays; Cancel cancels. The sharers are offered
// only online with an account, and while they are, the older Twitter and Facebook sharers hide.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/StatusPostFake.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/services/SystemAccounts.h"
#include "platform/sheets/PostComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TextView.h"
#include "sharing/sharers/RLYSocialSharer.h"
#include "support/SettingsOverrides.h"
#include "support/ui/Alerts.h"
#include "support/ui/BarTaps.h"

#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <ostream>

namespace composer_test {
namespace {

using namespace sharing_test;
using devserver::StatusPostFake;
using sheets::PostComposeViewController;

const QString kLink = QStringLiteral("https://example.com/bridges");

struct Service {
    const char* sharer;
    StatusPostFake::Service fake;
    const char* type; // the account type (a literal: this table is made before other files' constants)
};

const Service kServices[] = {
    {"RLYSocialTwitter", StatusPostFake::Service::Twitter, "twitter"},
    {"RLYSocialFacebook", StatusPostFake::Service::Facebook, "facebook"},
    {"RLYSocialSinaWeibo", StatusPostFake::Service::SinaWeibo, "sinaweibo"},
};

class ComposerSharers : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        registerComposerSharers();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        for (const Service& service : kServices) {
            auto fake = std::make_unique<StatusPostFake>(service.fake);
            fakes[QString::fromLatin1(service.type)] = fake.get();
            ASSERT_TRUE(server.mountService(std::move(fake)));
        }
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        QFile::remove(SystemAccounts::accountsFilePath());
    }
    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
        SharingTest::TearDown();
        QFile::remove(SystemAccounts::accountsFilePath());
        overrides.clear();
    }

    // The service's demo account in the system's accounts file (with a wrong token when asked).
    static void addAccount(const Service& service, bool wrongToken = false)
    {
        const StatusPostFake::DemoAccount demo = StatusPostFake::demoAccount(service.fake);
        ASSERT_TRUE(SystemAccounts::writeAccounts(
            service.type, demo.secrets.consumerKey, demo.secrets.consumerSecret,
            {{demo.identifier, demo.username, wrongToken ? QStringLiteral("stolen") : demo.secrets.token,
              demo.secrets.tokenSecret}}));
    }

    // Starts a share of `item` and runs it to its composer (the short-URL step answered with nothing).
    std::shared_ptr<RLYSharer> startShare(const QString& sharer, const std::shared_ptr<RLYItem>& item)
    {
        auto started = RLYSharer::shareItem(sharer, item);
        settle();
        if (shortUrlReply) {
            shortUrlReply(QVariant());
            settle();
        }
        clock->advance(RLYSharer::kShareDelay);
        settle();
        return started;
    }

    static PostComposeViewController* composerOnScreen()
    {
        const auto shown = PostComposeViewController::presentedComposers();
        return shown.isEmpty() ? nullptr : shown.last();
    }

    devserver::DevServer server;
    std::map<QString, StatusPostFake*> fakes;
    test::SettingsOverrides overrides;
    OutcomeRecorder outcomes;
};

// ---- the outcome table ----

struct OutcomeCase {
    const char* name;
    int service;        // index into kServices
    bool wrongToken;    // the account's token is not the one the service knows
    int failStatus;     // the service fails the first post with this status (0: it does not)
    QStringList taps;   // "Post", "Cancel", "OK" (the alert's button), in order
    int posts;          // posts the service took
    const char* outcome;
};

void PrintTo(const OutcomeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComposerOutcome : public ComposerSharers, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ComposerOutcome, EndsOnceAsTheServiceAndTheUserDecide)
{
    // Everything the program says meanwhile, its own categories' debug lines too.
    QLoggingCategory::setFilterRules(QStringLiteral("stw.*.debug=true"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    LogRecorder log;
    const OutcomeCase& c = GetParam();
    const Service& service = kServices[c.service];
    addAccount(service, c.wrongToken);
    StatusPostFake* fake = fakes[QString::fromLatin1(service.type)];
    if (c.failStatus)
        fake->failNextWrites(1, c.failStatus);

    auto sharer = startShare(QString::fromLatin1(service.sharer), RLYItem::URL(Url(kLink), QStringLiteral("Bridges")));
    PostComposeViewController* composer = composerOnScreen();
    ASSERT_NE(composer, nullptr);
    // Through the sharing helper: the composer is this share's screen.
    EXPECT_TRUE(RLYHelper::currentHelper().showsScreenOf(sharer.get()));
    EXPECT_EQ(composer->serviceType(), QString::fromLatin1(service.type));
    EXPECT_EQ(composer->urls(), QList<QUrl>{QUrl(kLink)});
    EXPECT_EQ(composer->textView()->text(), "Bridges");

    for (const QString& tap : c.taps) {
        if (tap == QLatin1String("OK")) {
            ASSERT_TRUE(uitest::tapAlertButton(tap)) << "no alert after a refused post";
            continue;
        }
        ASSERT_EQ(composerOnScreen(), composer) << "the composer left before " << tap.toStdString();
        ASSERT_TRUE(uitest::tapBarButtonItem(*composer->bar(), tap == QLatin1String("Post") ? composer->postItem()
                                                                                              : composer->cancelItem()));
        if (tap == QLatin1String("Post"))
            ASSERT_TRUE(test::waitUntil([&] { return !composer->isPosting(); }, 10000));
        settle();
        if (!outcomes.outcomesOf(sharer.get()).isEmpty())
            break;
        // Not ended: the composer stays, Post on again.
        EXPECT_TRUE(composer->isSendEnabled());
    }
    EXPECT_EQ(fake->posts().size(), c.posts) << fake->lastProblem().toStdString();
    if (c.posts)
        EXPECT_EQ(fake->posts().last(), "Bridges " + kLink);
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{QString::fromLatin1(c.outcome)});
    EXPECT_TRUE(test::waitUntil([] { return PostComposeViewController::presentedComposers().isEmpty(); }));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();

    // The accounts file's secrets went to the service as a signature only: never to the log or the defaults.
    ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    QFile defaults(UserDefaults::standardUserDefaults().path());
    const QByteArray kept = defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
    const StatusPostFake::DemoAccount demo = StatusPostFake::demoAccount(service.fake);
    EXPECT_FALSE(log.lines().isEmpty()) << "nothing was recorded: the check below would prove nothing";
    for (const QString& secret : {demo.secrets.token, demo.secrets.tokenSecret, demo.secrets.consumerSecret}) {
        EXPECT_FALSE(log.contains(secret)) << "in the log: " << secret.toStdString();
        EXPECT_FALSE(kept.contains(secret.toUtf8())) << "in the defaults: " << secret.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerOutcome,
    ::testing::Values(
        OutcomeCase{"TwitterPosted", 0, false, 0, {"Post"}, 1, kRLYSendDidFinishNotification},
        OutcomeCase{"FacebookPosted", 1, false, 0, {"Post"}, 1, kRLYSendDidFinishNotification},
        OutcomeCase{"SinaWeiboPosted", 2, false, 0, {"Post"}, 1, kRLYSendDidFinishNotification},
        OutcomeCase{"Cancelled", 0, false, 0, {"Cancel"}, 0, kRLYSendDidCancelNotification},
        // The service refuses: an alert, the composer stays; the user tries again and the post goes.
        OutcomeCase{"RefusedWith500ThenPosted", 0, false, 500, {"Post", "OK", "Post"}, 1, kRLYSendDidFinishNotification},
        OutcomeCase{"RefusedWith401ThenCancelled", 1, false, 401, {"Post", "OK", "Cancel"}, 0,
                    kRLYSendDidCancelNotification},
        // A signature the service does not accept is refused the same way.
        OutcomeCase{"WrongTokenRefusedThenCancelled", 2, true, 0, {"Post", "OK", "Cancel"}, 0,
                    kRLYSendDidCancelNotification}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what the composer is given ----

struct FillCase {
    const char* name;
    QString url;          // empty: the item has none
    QString title;
    QVariantMap custom;
    QString text;         // expected initial text
    QList<QUrl> links;    // expected attached links
};

void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComposerFill : public ComposerSharers, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ComposerFill, TheComposerGetsTheLinksAndTheTextThatFits)
{
    const FillCase& c = GetParam();
    addAccount(kServices[0]);
    auto item = c.url.isEmpty() ? RLYItem::text(c.title) : RLYItem::URL(Url(c.url), c.title);
    for (auto it = c.custom.begin(); it != c.custom.end(); ++it)
        item->setCustomValue(it.value(), it.key());
    auto sharer = startShare(QStringLiteral("RLYSocialTwitter"), item);
    PostComposeViewController* composer = composerOnScreen();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->textView()->text(), c.text);
    EXPECT_EQ(composer->urls(), c.links);
    EXPECT_GE(composer->remainingCharacters(), 0);
    ASSERT_TRUE(uitest::tapBarButtonItem(*composer->bar(), composer->cancelItem()));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerFill,
    ::testing::Values(
        // 140 less the link as 20 and its blank: 118 characters and the ellipsis.
        FillCase{"TwoHundredCharacterTitle", kLink, QString("word ").repeated(40), {},
                 QString("word ").repeated(40).left(118) + QStringLiteral("\u2026"), {QUrl(kLink)}},
        FillCase{"QuoteWithAttributionAndLongread", kLink, "The title",
                 {{"quotedText", "Short quote"}, {"appAttribution", "(via @Stowly)"}, {"wordCount", "2000"}},
                 QStringLiteral("\u201CShort quote\u201D (via @Stowly) #longreads"), {QUrl(kLink)}},
        FillCase{"NoTitleOnlyTheLink", kLink, "", {}, "", {QUrl(kLink)}},
        FillCase{"UrlsWithoutAnItemUrl", "", "A thought",
                 {{"urls", QVariantList{"https://one.example/a", "https://two.example/b"}}}, "A thought",
                 {QUrl("https://one.example/a"), QUrl("https://two.example/b")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- who is offered ----

TEST_F(ComposerSharers, OfferedOnlineWithAnAccountAndThenTheOlderTwinHides)
{
    for (const Service& service : kServices)
        EXPECT_FALSE(RLYSharer::make(service.sharer)->canShare()) << service.sharer << " without an account";
    EXPECT_FALSE(RLYSocialSharer::twinHides("RLYTwitter"));

    addAccount(kServices[0]);
    EXPECT_TRUE(RLYSharer::make("RLYSocialTwitter")->canShare());
    EXPECT_FALSE(RLYSharer::make("RLYSocialFacebook")->canShare());
    EXPECT_TRUE(RLYSocialSharer::twinHides("RLYTwitter"));
    EXPECT_FALSE(RLYSocialSharer::twinHides("RLYFacebook"));
    addAccount(kServices[1]);
    EXPECT_TRUE(RLYSocialSharer::twinHides("RLYFacebook"));
    EXPECT_FALSE(RLYSocialSharer::twinHides("RLYMail"));

    // Offline the composers are not offered, and the older sharers come back.
    setOnline(false);
    EXPECT_FALSE(RLYSharer::make("RLYSocialTwitter")->canShare());
    EXPECT_FALSE(RLYSocialSharer::twinHides("RLYTwitter"));
    EXPECT_FALSE(RLYSocialSharer::twinHides("RLYFacebook"));
    setOnline(true);

    // An unreadable accounts file: no account, nothing offered.
    QFile file(SystemAccounts::accountsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"twitter\": [");
    file.close();
    EXPECT_FALSE(RLYSharer::make("RLYSocialTwitter")->canShare());
    EXPECT_FALSE(RLYSocialSharer::twinHides("RLYTwitter"));
}

// On a tablet the helper shows the composer in a form sheet: its bar is laid out for the sheet, so Post is
// inside it (a composer laid out for the whole screen had Post past the sheet's edge).
TEST_F(ComposerSharers, OnATabletPostIsInsideTheFormSheet)
{
    const ui::Device::Kind kind = ui::Device::current().kind();
    const double scale = ui::Device::current().scale();
    ui::Device::configure(ui::Device::Kind::Tablet, 1);
    showWindow();
    addAccount(kServices[1]);
    auto sharer = startShare("RLYSocialFacebook", RLYItem::URL(Url(kLink), QStringLiteral("Bridges")));
    PostComposeViewController* composer = composerOnScreen();
    ASSERT_NE(composer, nullptr);
    ui::View::runLayoutPass();
    const ui::Rect sheet = sharer->view()->convertRectToView(sharer->view()->bounds(), nullptr);
    const ui::Rect post = composer->bar()->convertRectToView(composer->bar()->frameForItem(composer->postItem().get()), nullptr);
    EXPECT_LT(sheet.width(), ui::Screen::main().bounds().width()); // a form sheet, not the whole screen
    EXPECT_GE(post.minX(), sheet.minX());
    EXPECT_LE(post.maxX(), sheet.maxX());
    ASSERT_TRUE(uitest::tapBarButtonItem(*composer->bar(), composer->cancelItem()));
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    ui::Device::configure(kind, scale);
}

TEST_F(ComposerSharers, AShareWithoutAnAccountEndsCancelledWithAnAlert)
{
    auto sharer = startShare(QStringLiteral("RLYSocialSinaWeibo"), RLYItem::URL(Url(kLink), QStringLiteral("Bridges")));
    EXPECT_EQ(composerOnScreen(), nullptr);
    EXPECT_TRUE(forms.empty()); // no login form: the accounts are the system's
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, outcomes), QStringList{kRLYSendDidCancelNotification});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("No Sina Weibo Accounts")) << alerts[0].toStdString();
}

} // namespace
} // namespace composer_test
