// The Evernote sharer against its loopback fake: the host chosen by the stored sign-in or the locale (the China
// deployment and its title for simplified Chinese of China, the international one otherwise), and a table of
// shares through the form: tags split and trimmed, only the missing ones created one at a time and compared
// without case, a failed create letting the rest go on, the comment escaped inside the note, the full text
// alone, "Default Notebook" with the list loaded; a replay that loads the list before it looks for its notebook,
// a method error without message, a sign-in that fails once and ends the share, links only, HTTPS only.
#include "SharingFixtures.h"

#include "devserver/DevServer.h"
#include "devserver/EvernoteFake.h"

#include "platform/foundation/Json.h"
#include "platform/net/CookieJar.h"
#include "platform/net/UrlConnection.h"
#include "sharing/sharers/RLYEvernote.h"
#include "sharing/sharers/RLYWebSignInSharers.h"
#include "platform/web/WebTestSupport.h"
#include "sharing/ui/RLYFormController.h"
#include "support/SettingsOverrides.h"
#include "support/ui/ReferenceImage.h"

#include <QLocale>
#include <QUrlQuery>
#include <QNetworkCookie>
#include <QRegularExpression>

#include <httplib.h>

#include <ostream>

namespace evernote_test {
namespace {

using namespace sharing_test;
using devserver::EvernoteFake;

// The same string names the sharer for shareItem and make and keys the stored auth values, so
// signIn, signOut and the token checks have to agree on it.
const QString kSharer = QStringLiteral("MGNEvernote");
// The query holds an ampersand, which has a meaning in markup; MakesTheNote expects the note's url
// to carry it unchanged.
const QString kLink = QStringLiteral("https://example.com/harbour?part=2&lang=en");
const QString kFinish = QString::fromLatin1(kRLYSendDidFinishNotification);
const QString kFail = QString::fromLatin1(kRLYSendDidFailWithErrorNotification);

// Gives each test a running server with the Evernote fake mounted, settings that lead the sharer
// to it, an English locale and no stored sign-in. Tests that need an account call signIn; the
// others start at the request for a token.
class EvernoteSharing : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        // A default-made QLocale copies the current default, so this has to come before the
        // default is replaced.
        savedLocale = QLocale();
        // With no sign-in stored the locale decides the host, so a fixed one keeps the result
        // independent of the machine: these tests start at the international deployment.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        registerWebSignInSharers();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto fake = std::make_unique<EvernoteFake>();
        // The plain pointer is taken before the move below, which leaves the unique_ptr empty.
        evernote = fake.get();
        ASSERT_TRUE(server.mountService(std::move(fake)));
        ASSERT_TRUE(overrides.set(server.loopbackSettings()));
        // Comes after the overrides, so that a host remembered from an earlier test is dropped and
        // the next lookup is made with the loopback settings in place.
        signOut();
    }
    // GoogleTest runs this even when SetUp stopped at a failed ASSERT; savedLocale is filled
    // before the first ASSERT written there, so putting the locale back still works.
    void TearDown() override
    {
        SharingTest::TearDown();
        signOut();
        QLocale::setDefault(savedLocale);
        overrides.clear();
    }

    // Removing the stored values is not enough: the chosen host is also remembered in the process,
    // so it has to be forgotten too or the next lookup would still give the old one.
    static void signOut()
    {
        for (const QString& key : {RLYOAuthSharer::kAccessKey, RLYOAuthSharer::kAccessSecret,
                                   RLYOAuthSharer::kSessionHandle, RLYEvernote::kServiceHostKey})
            RLY::removeAuthValueForKey(key, kSharer);
        RLYEvernote::forgetChosenHost();
    }

    // A sign-in at `deployment` as the page would have left it (the host is stored with it).
    void signIn(const QString& deployment = QStringLiteral("intl"))
    {
        // The fake issues the token pair itself, for one deployment, so it knows the token when
        // the share uses it; MakesTheNote then checks which deployment the note reached.
        const devserver::OAuthSecrets account = evernote->issueAccessToken(deployment);
        RLY::setAuthValue(account.token, RLYOAuthSharer::kAccessKey, kSharer);
        RLY::setAuthValue(account.tokenSecret, RLYOAuthSharer::kAccessSecret, kSharer);
        // Any deployment name other than "china" stores the international host.
        RLY::setAuthValue(deployment == "china" ? RLYEvernote::chinaHost() : RLYEvernote::internationalHost(),
                          RLYEvernote::kServiceHostKey, kSharer);
        // Must follow the storing of the host: a host chosen earlier would otherwise stay in use
        // and the stored one would not be read.
        RLYEvernote::forgetChosenHost();
    }

    // Runs a share past its delay and its short-URL step, and no further: the form comes later, so
    // signed-in callers go on with waitForForm. When signed out, the same call leads to the token
    // request and the sign-in page instead.
    std::shared_ptr<RLYSharer> startShare(const QString& title = QStringLiteral("Harbour <Lights> & Boats"))
    {
        auto item = RLYItem::URL(Url(kLink), title);
        auto started = RLYSharer::shareItem(kSharer, item);
        // The delay runs on the test's own clock, so it is stepped over, not waited for.
        clock->advance(RLYSharer::kShareDelay);
        runPastShortUrl();
        return started;
    }

    // Looks only for a form in the list, whichever share asked for it; a second call in the same
    // test would return at once because of the first form.
    bool waitForForm()
    {
        return test::waitUntil([&] { return !forms.empty(); }, 10000);
    }

    // Declared before the other members, so it is destroyed after them.
    devserver::DevServer server;
    // Not owned here: the fake belongs to the server it was moved into. Null until SetUp has made
    // it.
    EvernoteFake* evernote = nullptr;
    test::SettingsOverrides overrides;
    // Keeps the outcomes by sharer, so a test can compare the whole list and notice a share that
    // ended twice.
    OutcomeRecorder recorder;
    QLocale savedLocale;
};

// ---- the host ----

struct HostCase {
    const char* name;
    QLocale locale;
    // True when the China host and the Chinese title are expected, false for the international
    // pair.
    bool china;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside HostCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class EvernoteHost : public EvernoteSharing, public ::testing::WithParamInterface<HostCase> {};

TEST_P(EvernoteHost, FollowsTheLocaleWhenSignedOut)
{
    const HostCase& c = GetParam();
    QLocale::setDefault(c.locale);
    // The choice is remembered once made, so it is dropped after the locale changes; the lookup
    // below then has to decide by this case's locale.
    RLYEvernote::forgetChosenHost();
    EXPECT_EQ(RLYEvernote::evernoteHost(), c.china ? RLYEvernote::chinaHost() : RLYEvernote::internationalHost());
    EXPECT_EQ(RLYSharer::make(kSharer)->sharerTitle(), c.china ? QStringLiteral("印象笔记") : QStringLiteral("Evernote"));
    // Chosen once: a later locale does not move it.
    QLocale::setDefault(QLocale(c.china ? QLocale::English : QLocale::Chinese, c.china ? QLocale::UnitedStates : QLocale::China));
    // For SimplifiedChineseOfChina the default locale is English of the United States by now, yet
    // the China host is still expected; for the English case it is the other way round.
    EXPECT_EQ(RLYEvernote::evernoteHost(), c.china ? RLYEvernote::chinaHost() : RLYEvernote::internationalHost());
}

// The language alone does not decide: Taiwan and Hong Kong are Chinese too but expect the
// international host. Plain "zh" counts as China, since QLocale fills in the likely script and
// territory.
INSTANTIATE_TEST_SUITE_P(
    Locales, EvernoteHost,
    ::testing::Values(HostCase{"SimplifiedChineseOfChina", QLocale("zh_Hans_CN"), true},
                      HostCase{"ChineseAlone", QLocale("zh"), true},
                      HostCase{"TraditionalChineseOfTaiwan", QLocale("zh_TW"), false},
                      HostCase{"TraditionalChineseOfHongKong", QLocale("zh_Hant_HK"), false},
                      HostCase{"English", QLocale("en_GB"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EvernoteSharing, TheStoredSignInsHostWinsAndOnlyAllowedHostsAreTaken)
{
    // The locale points to China and the sign-in to the international host, so the first check can
    // pass only if the stored host goes before the locale.
    QLocale::setDefault(QLocale("zh_Hans_CN"));
    signIn("intl");
    EXPECT_EQ(RLYEvernote::evernoteHost(), RLYEvernote::internationalHost());
    // A stored address that is no host of the service's (plain HTTP elsewhere) is not called.
    RLY::setAuthValue("http://notes.example.net", RLYEvernote::kServiceHostKey, kSharer);
    RLYEvernote::forgetChosenHost();
    // With the stored address refused the choice falls back to the locale, which is still Chinese
    // of China, and not to the international host of the earlier sign-in.
    EXPECT_EQ(RLYEvernote::evernoteHost(), RLYEvernote::chinaHost());
    // Without the settings the hosts are the service's own, over HTTPS.
    overrides.clear();
    EXPECT_TRUE(RLYEvernote::internationalHost().startsWith("https://"));
    EXPECT_TRUE(RLYEvernote::chinaHost().startsWith("https://"));
}

TEST_F(EvernoteSharing, OffersLinksOnly)
{
    // Made directly, with no item and no sign-in: which types are offered does not depend on
    // either.
    auto sharer = RLYSharer::make(kSharer);
    EXPECT_TRUE(sharer->canShareType(RLYItem::ShareTypeURL));
    for (int type : {int(RLYItem::ShareTypeText), int(RLYItem::ShareTypeImage), int(RLYItem::ShareTypeFile)})
        EXPECT_FALSE(sharer->canShareType(type)) << type;
}

// ---- shares through the form ----

struct ShareCase {
    const char* name;
    QString deployment;
    // Tags the account holds before the share. They need no create, and they are taken out again
    // when the test works out which tags are new.
    QStringList accountTags;
    // The text as typed into the form's field, with its blanks and commas still in place.
    QString tags;
    QString notebook;                // the form's choice; empty: what the form starts with
    QString comment;
    // The form's switch as text: "1" puts the prepared article into the note, "0" leaves it out.
    QString includeFullText;
    QString body;                    // a prepared article document; empty: none
    QStringList failCreates;         // how many createTag calls fail, by count of entries
    // Includes the names whose create fails, since the call is still made for them. With {"x",
    // "y", "z"} and one failure three calls are expected, but only y and z end up in the account.
    QStringList expectedCreates;     // names created, in order
    // In the order and the case they were typed, including a name whose create failed.
    QStringList expectedTags;        // the note's tag names
    QString expectedNotebook;
    QString expectedContent;         // exact; "FOOTER" stands for the link-back footer
};

void PrintTo(const ShareCase& c, std::ostream* os)
{
    *os << c.name;
}

class EvernoteShare : public EvernoteSharing, public ::testing::WithParamInterface<ShareCase> {};

// Takes one share from sign-in to the stored note: the account is set up on the fake, the form's
// starting values are checked, the form is answered, and then the note, the tags and the calls the
// fake recorded are compared with the case.
TEST_P(EvernoteShare, MakesTheNote)
{
    const ShareCase& c = GetParam();
    if (c.deployment == "china")
        QLocale::setDefault(QLocale("zh_Hans_CN"));
    signIn(c.deployment);
    evernote->setTags(c.accountTags);
    // The failures hit the first calls, as many as the list has entries: with {"x"} the create of
    // x fails and those of y and z go through.
    if (!c.failCreates.isEmpty())
        evernote->failMethod("NoteStore.createTag", int(c.failCreates.size()), 10);
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("Harbour <Lights> & Boats"));
    if (!c.body.isEmpty())
        item->setCustomValue(c.body, "body");
    // The steps of startShare are written out here because the body has to be on the item before
    // the share starts.
    auto sharer = RLYSharer::shareItem(kSharer, item);
    clock->advance(RLYSharer::kShareDelay);
    runPastShortUrl();
    ASSERT_TRUE(waitForForm());
    const RLYFormRequest& form = *forms.back();
    // An ASSERT, since the lookups by index below and the three maps given to validate rely on
    // these three sections.
    ASSERT_EQ(form.sections.size(), 3);
    EXPECT_EQ(form.rightButtonTitle, "Send to " + sharer->sharerTitle());
    const RLYFormFieldSettings& notebookRow = form.sections.at(0).fields.at(1);
    EXPECT_EQ(notebookRow.options, (QStringList{"Clippings", "Field Notes", "Reading"}));
    EXPECT_EQ(notebookRow.start, "Reading");
    // The row holds the index of its start value as text: "Reading" is the third of the three
    // options, hence "2".
    EXPECT_EQ(notebookRow.curIndexes, "2");
    // One map for each section, in the form's order. An empty notebook in the case means the user
    // left the row at its start value.
    forms.back()->validate({QVariantMap{{"title", item->title()},
                                        {"notebook", c.notebook.isEmpty() ? notebookRow.start : c.notebook},
                                        {"tags", c.tags}},
                            QVariantMap{{"comment", c.comment}},
                            QVariantMap{{"includeFullText", c.includeFullText}}});
    // The whole list is compared, so a share that reported two outcomes would fail here as well as
    // one that ended wrongly.
    const QStringList outcomes = releaseAndAwaitOutcomes(sharer, recorder);
    ASSERT_EQ(outcomes, QStringList{kFinish}) << alerts.join("; ").toStdString() << evernote->problem().toStdString();

    // The recorded calls are compared by method name alone, so this gives the number of creates;
    // which names were made is read from the account's tags further down.
    QStringList creates;
    for (const QString& call : evernote->calls())
        if (call == "NoteStore.createTag")
            creates << call;
    const QList<EvernoteFake::Note> notes = evernote->notes();
    ASSERT_EQ(notes.size(), 1);
    const EvernoteFake::Note& note = notes.first();
    EXPECT_EQ(note.deployment, c.deployment);
    EXPECT_EQ(note.title, "Harbour <Lights> & Boats");  // a JSON value, not markup
    EXPECT_EQ(note.url, kLink);
    EXPECT_EQ(note.notebook, c.expectedNotebook);
    EXPECT_EQ(note.tags, c.expectedTags);
    // The account's tags after the share, less those it had before, are the ones this share made.
    // Each old name is taken out once, so a second "reading" made by mistake would stay in the
    // list and fail the comparison.
    QStringList made = evernote->tagNames();
    for (const QString& existing : c.accountTags)
        made.removeOne(existing);
    // Empty names are filtered out, then the failed ones are dropped from the front: {"x", "y",
    // "z"} with one failure leaves {"y", "z"}.
    EXPECT_EQ(made, QStringList(c.expectedCreates).filter(QRegularExpression(".")).mid(c.failCreates.size()));
    // Failed calls count too, so all expected names are counted here: three for x, y and z.
    EXPECT_EQ(creates.size(), c.expectedCreates.size());
    const QString footer = RLYEvernote::standardFooterText(kLink, server.baseUrl());
    // The case is const, so the footer goes into a copy. Expected contents without the word, such
    // as the full article, are compared as they stand.
    EXPECT_EQ(note.content, QString(c.expectedContent).replace("FOOTER", footer));
}

// Has a doctype and a body tag, so the full-text cases can show that the document is kept exactly
// and that a comment lands right after the opening body tag.
const QString kArticle = "<!DOCTYPE html>\n<html><body><p>The article.</p></body></html>";

// Tags traced: " a , b ,c" becomes a, b and c; the account has b, so only a and c are created and
// the note gets all three. "READING,, travel , new," loses its two empty names; READING and travel
// match the account's tags without regard to case, so only "new" is created, while the note keeps
// the typed spelling. "Default Notebook" is no name in the list and ends at Reading, where the
// form also starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvernoteShare,
    ::testing::Values(
        ShareCase{"ThreeNamesOnlyTheMissingCreated", "intl", {"b"}, " a , b ,c", {}, {}, "0", {}, {}, {"a", "c"},
                  {"a", "b", "c"}, "Reading", "FOOTER"},
        ShareCase{"EmptyNamesDroppedAndCaseIgnored", "intl", {"reading", "Travel"}, "READING,, travel , new,", {}, {},
                  "0", {}, {}, {"new"}, {"READING", "travel", "new"}, "Reading", "FOOTER"},
        ShareCase{"AFailedCreateLetsTheRestGoOn", "intl", {}, "x, y, z", {}, {}, "0", {}, {"x"}, {"x", "y", "z"},
                  {"x", "y", "z"}, "Reading", "FOOTER"},
        ShareCase{"CommentWithFullTextOffEscaped", "intl", {}, "", "Field Notes", "Read <this> & that", "0", {}, {}, {},
                  {}, "Field Notes", "<p>Read &lt;this&gt; &amp; that</p><hr /><br /> FOOTER"},
        ShareCase{"FullTextAlone", "intl", {}, "", {}, {}, "1", kArticle, {}, {}, {}, "Reading", kArticle},
        ShareCase{"CommentInsideTheArticlesBody", "intl", {}, "", {}, "Look", "1", kArticle, {}, {}, {}, "Reading",
                  "<!DOCTYPE html>\n<html><body><p>Look</p><p>The article.</p></body></html>"},
        ShareCase{"DefaultNotebookWithTheList", "intl", {}, "", "Default Notebook", {}, "0", {}, {}, {}, {}, "Reading",
                  "FOOTER"},
        ShareCase{"ChinaDeployment", "china", {}, "", "Clippings", {}, "0", {}, {}, {}, {}, "Clippings", "FOOTER"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- replays and failures ----

TEST_F(EvernoteSharing, AReplayLoadsTheNotebookListBeforeItLooksForItsNotebook)
{
    signIn();
    auto item = RLYItem::URL(Url(kLink), "Replayed");
    // Here the item already carries the choices a user would make in the form, which is why no
    // form is waited for.
    item->setCustomValue("Field Notes", "notebook");
    item->setCustomValue("0", "includeFullText");
    auto sharer = RLYSharer::make(kSharer);
    sharer->setItem(item);
    sharer->setQuiet(true);
    sharer->beginShare();
    // Called directly, with no short-URL or form step before it, so the notebook list cannot have
    // come from a form.
    ASSERT_TRUE(sharer->tryToSend());
    ASSERT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kFinish});
    ASSERT_EQ(evernote->notes().size(), 1);
    EXPECT_EQ(evernote->notes().first().notebook, "Field Notes");
    // The name alone could have been passed along from the item; the guid shows that it was looked
    // up among the account's notebooks.
    EXPECT_EQ(evernote->notes().first().notebookGuid, "nb-field");
    // The services page lists the note with its HTML, for a person trying the program.
    UrlError error;
    const QByteArray listing =
        UrlConnection::sendSynchronousRequest(UrlRequest(QUrl(server.baseUrl() + "/svc/?format=json")), nullptr, &error);
    ASSERT_FALSE(error.isError());
    // Gives an empty map when the service is not listed; the list of held notes is then empty too,
    // and the size check below fails before first() is reached.
    const QVariantMap evernoteListing = [&] {
        for (const QVariant& v : jsonValue(listing).toMap().value("services").toList())
            if (v.toMap().value("name") == "evernote")
                return v.toMap();
        return QVariantMap();
    }();
    const QVariantList held = evernoteListing.value("held").toList();
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held.first().toMap().value("title").toString(), "Replayed");
    EXPECT_EQ(held.first().toMap().value("html").toString(), evernote->notes().first().content);
}

TEST_F(EvernoteSharing, AnAccountWithoutNotebooksOffersTheDefault)
{
    signIn();
    // Has to come before the share starts, because the form's options are made from the list
    // loaded during it.
    evernote->setNotebooks({});
    auto sharer = startShare();
    ASSERT_TRUE(waitForForm());
    const RLYFormFieldSettings& notebookRow = forms.back()->sections.at(0).fields.at(1);
    EXPECT_EQ(notebookRow.options, QStringList{"Default Notebook"});
    EXPECT_EQ(notebookRow.start, "Default Notebook");
    // The form is closed so that the share reaches an outcome that can be awaited.
    cancelShownForm();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kRLYSendDidCancelNotification});
}

TEST_F(EvernoteSharing, AMethodErrorWithoutMessageFailsTheShareOnce)
{
    signIn();
    // Only one call is set to fail, and without a text. A share that tried again would succeed,
    // leaving a note and a finish outcome, which the checks below would show.
    evernote->failMethod("NoteStoreExtra.clipNote", 1, 7, QString());
    auto sharer = startShare();
    ASSERT_TRUE(waitForForm());
    forms.back()->validate({QVariantMap{{"title", "T"}, {"notebook", "Reading"}, {"tags", ""}}, QVariantMap{{"comment", ""}},
                            QVariantMap{{"includeFullText", "0"}}});
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kFail});
    ASSERT_EQ(alerts.size(), 1);
    // With no message from the service the alert falls back to this general text; only the end is
    // compared, as other words come before it.
    EXPECT_TRUE(alerts.first().endsWith("Method error")) << alerts.first().toStdString();
    EXPECT_TRUE(evernote->notes().isEmpty());
}

TEST_F(EvernoteSharing, AFailedSignInEndsTheShareOnceWithoutShowingThePageAgain)
{
    // No signIn here, so the share begins by asking for a request token, and that first call is
    // answered with 500.
    evernote->failPath("/oauth/request_token", 1, 500);
    auto sharer = startShare();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kFail});
    // Gives a delayed second attempt the time to run before the calls are counted; counting at
    // once could miss it.
    clock->advance(5);
    settle();
    int tokenCalls = 0;
    for (const auto& request : server.serviceRequests("evernote"))
        tokenCalls += request.path.endsWith("/oauth/request_token") ? 1 : 0;
    // Only the first call fails, so a second one would have got a token and gone on to the page.
    EXPECT_EQ(tokenCalls, 1);
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(EvernoteSharing, TheTokenStaysOutOfTheSharedCookieStore)
{
    signIn();
    auto sharer = startShare();
    ASSERT_TRUE(waitForForm());
    forms.back()->validate({QVariantMap{{"title", "T"}, {"notebook", "Reading"}, {"tags", ""}}, QVariantMap{{"comment", ""}},
                            QVariantMap{{"includeFullText", "0"}}});
    ASSERT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kFinish});
    const QString token = RLY::getAuthValueForKey(RLYOAuthSharer::kAccessKey, kSharer);
    // An empty token would be found in every cookie value, so the loop below needs a real one to
    // mean anything.
    ASSERT_FALSE(token.isEmpty());
    for (const QNetworkCookie& cookie : CookieJar::shared()->allCookies())
        EXPECT_FALSE(QString::fromUtf8(cookie.value()).contains(token)) << cookie.name().toStdString();
}

// ---- the sign-in on the service's page ----

TEST_F(EvernoteSharing, AllowOnThePageSignsInAtTheChosenHostAndTheNoteIsMade)
{
    // Made before the share starts, so that the token exchange falls within what is recorded.
    LogRecorder log;
    // Starts the page without cookies left by an earlier sign-in.
    CookieJar::shared()->deleteAllCookies();
    ui::Screen::main().widget()->show(); // the engine draws and takes touches only on a shown screen
    auto sharer = startShare();
    // The sign-in view belongs to the OAuth base class, hence the cast. The plain pointer is good
    // only while sharer holds the object.
    auto* oauth = dynamic_cast<RLYOAuthSharer*>(sharer.get());
    ASSERT_TRUE(oauth);
    auto page = authorizationPageOnScreen([oauth] { return oauth->authorizeView(); });
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->webView()->request().url().toString().startsWith(RLYEvernote::internationalHost() + "/OAuth.action"));
    ASSERT_TRUE(webtest::tapElement(*page->webView(), QStringLiteral("#allow"), 20000));
    // Allow has to be followed by the exchange for an access token before the form can come, so
    // this wait covers the rest of the sign-in.
    ASSERT_TRUE(waitForForm()) << evernote->problem().toStdString() << " "
                               << recorder.outcomesOf(sharer.get()).join(";").toStdString();
    const QString token = RLY::getAuthValueForKey(RLYOAuthSharer::kAccessKey, kSharer);
    ASSERT_FALSE(token.isEmpty());
    // The host is stored together with the token, so later shares go back to the deployment that
    // issued it, whatever the locale is then.
    EXPECT_EQ(RLY::getAuthValueForKey(RLYEvernote::kServiceHostKey, kSharer), RLYEvernote::internationalHost());
    forms.back()->validate({QVariantMap{{"title", "T"}, {"notebook", "Clippings"}, {"tags", ""}}, QVariantMap{{"comment", ""}},
                            QVariantMap{{"includeFullText", "0"}}});
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kFinish});
    ASSERT_EQ(evernote->notes().size(), 1);
    EXPECT_EQ(evernote->notes().first().notebook, "Clippings");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    // The note token never reaches the log.
    EXPECT_FALSE(log.contains(token));
}

// The service's answer can reach the program through its open-URL entry ("en-<consumer key>://"), as when the
// user decided in another browser: it ends the page of the share whose request token it names, and the share
// goes on to the form. A return naming another token, or one with no share waiting, changes nothing.
TEST_F(EvernoteSharing, TheReturnThroughTheOpenURLEntryEndsThePageOfItsShare)
{
    CookieJar::shared()->deleteAllCookies();
    ui::Screen::main().widget()->show();
    // No share is waiting for an answer yet, so a well-formed return is turned down.
    EXPECT_FALSE(RLYEvernote::handleSignOnURL(QUrl("en-" + RLYEvernote::consumerKey() + "://response?oauth_token=x&oauth_verifier=y")));
    auto sharer = startShare();
    auto* oauth = dynamic_cast<RLYOAuthSharer*>(sharer.get());
    ASSERT_TRUE(oauth);
    auto page = authorizationPageOnScreen([oauth] { return oauth->authorizeView(); });
    ASSERT_TRUE(page);
    // This key ties a return to its share; it is used below for the user's answer and for the
    // matching URL.
    const QString requestToken = oauth->requestToken().key;
    ASSERT_FALSE(requestToken.isEmpty());

    // The user allows in a browser of their own; the service answers with the verifier.
    httplib::Client http("127.0.0.1", server.port());
    const QUrl pageUrl = page->webView()->request().url();
    // httplib does not follow redirects unless told to, so the answer's Location header can still
    // be read here.
    const auto allowed = http.Post(pageUrl.path().toStdString(),
                                   ("oauth_token=" + QUrl::toPercentEncoding(requestToken) + "&answer=allow").toStdString(),
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(allowed);
    // The service hands over the verifier in the query of the address it redirects to, so it is
    // cut out of the Location header.
    const QString verifier = QUrlQuery(QUrl(QString::fromStdString(allowed->get_header_value("Location"))))
                                 .queryItemValue("oauth_verifier");
    ASSERT_FALSE(verifier.isEmpty()) << allowed->status;

    const QString scheme = "en-" + RLYEvernote::consumerKey();
    // The verifier is the right one and only the token differs, so the refusal rests on the token
    // alone.
    EXPECT_FALSE(RLYEvernote::handleSignOnURL(QUrl(scheme + "://response?oauth_token=other&oauth_verifier=" + verifier)));
    EXPECT_FALSE(page->hasEnded());
    EXPECT_TRUE(RLYEvernote::handleSignOnURL(QUrl(scheme + "://response?oauth_token=" + requestToken + "&oauth_verifier=" + verifier)));
    // Taking the URL only ends the page; the access token is fetched afterwards, so the form has
    // to be waited for.
    ASSERT_TRUE(waitForForm()) << evernote->problem().toStdString() << " " << recorder.outcomesOf(sharer.get()).join(";").toStdString();
    EXPECT_TRUE(page->hasEnded());
    EXPECT_FALSE(RLY::getAuthValueForKey(RLYOAuthSharer::kAccessKey, kSharer).isEmpty());
    // Once ended, the same return again is no one's.
    EXPECT_FALSE(RLYEvernote::handleSignOnURL(QUrl(scheme + "://response?oauth_token=" + requestToken + "&oauth_verifier=" + verifier)));
    forms.back()->validate({QVariantMap{{"title", "T"}, {"notebook", "Clippings"}, {"tags", ""}}, QVariantMap{{"comment", ""}},
                            QVariantMap{{"includeFullText", "0"}}});
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{kFinish});
    // One note in the end: the repeated return started no second share.
    EXPECT_EQ(evernote->notes().size(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
}

// ---- the share form on a phone and a tablet ----

class EvernoteFormLook : public EvernoteSharing, public ::testing::WithParamInterface<ui::Device::Kind> {};

TEST_P(EvernoteFormLook, TheShareForm)
{
    const ui::Device::Kind kind = ui::Device::current().kind();
    const double scale = ui::Device::current().scale();
    // The phone is drawn at scale 2 and the tablet at 1; the reference images depend on it, so a
    // change here needs new ones.
    ui::Device::configure(GetParam(), GetParam() == ui::Device::Kind::Phone ? 2 : 1);
    showWindow();
    ui::Screen::main().widget()->show();
    // Puts up the real form controller, which the screenshot needs; the test therefore waits for
    // the share's screen and not for an entry in forms.
    registerFormFactory();
    signIn();
    auto item = RLYItem::URL(Url(kLink), QStringLiteral("The Last Lighthouse Keepers"));
    item->setTags(QStringLiteral("history, coast"));
    item->setText(QStringLiteral("For the trip north."));
    auto sharer = RLYSharer::shareItem(kSharer, item);
    clock->advance(RLYSharer::kShareDelay);
    runPastShortUrl();
    ASSERT_TRUE(test::waitUntil([&] { return RLYHelper::currentHelper().hasScreenOf(sharer.get()); }, 20000));
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("sharing/core/reference"),
                                   GetParam() == ui::Device::Kind::Phone ? "evernote-form-phone" : "evernote-form-tablet");
    // The form is on screen as a real controller, so it is cancelled through that object and not
    // through the helper the other tests use.
    auto form = std::dynamic_pointer_cast<RLYFormController>(sharer->topViewController());
    ASSERT_TRUE(form);
    form->cancel();
    EXPECT_EQ(releaseAndAwaitOutcomes(sharer, recorder), QStringList{QString::fromLatin1(kRLYSendDidCancelNotification)});
    // The device is global to the process, so the kind and scale saved at the start are put back
    // for the tests that follow.
    ui::Device::configure(kind, scale);
}

INSTANTIATE_TEST_SUITE_P(Devices, EvernoteFormLook, ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         deviceCaseName);

} // namespace
} // namespace evernote_test
