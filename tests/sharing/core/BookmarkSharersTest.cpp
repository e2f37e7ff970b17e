// The bookmark sharers (Delicious, Pinboard, Kippt) against their loopback fakes: the login check (refused,
// accepted, the service busy), the bookmark saved, refused credentials (401), the service busy (429), a reply in
// another format and no connection at all, each ending the share once; the Kippt lists fetched for the form's
// option row (and replies that are not lists); the chosen Kippt list surviving an offline-queue replay; a replay
// the service fails in a way that may pass kept for a later try. The credentials (a user name and a password
// found nowhere else) stay in the keychain: nothing of them reaches the user defaults, the queue, the log or
// the cookie store.
#include "SharingFixtures.h"

#include "devserver/DeliciousFake.h"
#include "devserver/DevServer.h"
#include "devserver/KipptFake.h"
#include "devserver/PinboardFake.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieJar.h"
#include "sharing/core/RLYRequest.h"
#include "sharing/sharers/RLYBookmarkSharers.h"
#include "sharing/sharers/RLYKippt.h"
#include "support/SettingsOverrides.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace bookmark_test {
namespace {

using namespace sharing_test;

// The query part holds a question mark and an equals sign, so the link has to be escaped to travel
// whole as a value inside another request. The tests compare all of it, which shows a link cut or
// split at those characters.
const QString kLink = QStringLiteral("https://example.com/bridges?part=2");
// The account the fakes take: values that turn up nowhere else, so a search for them finds only a leak.
const QString kUser = QStringLiteral("bookmarker-5f3ab8");
const QString kPassword = QStringLiteral("pw-9c41e7-bookmarks");
// The HTML entity is deliberate: the save test expects Pinboard to receive a plain ampersand and
// Delicious to receive the entity unchanged, and the queue's notices quote the title as it stands
// here.
const QString kTitle = QStringLiteral("Bridges &amp; tunnels");

// Collects what a provider answers.
class Answer : public RLYFormOptionAnswer {
public:
    // Both callbacks raise the same counter, so a test waits for one answer without knowing which
    // kind it will be. A successful answer with no lists then differs from a failure only by its
    // empty error text.
    void optionsEnumerated(const QStringList& list) override
    {
        options = list;
        ++answers;
    }
    void optionsEnumerationFailedWithError(const STWError& e) override
    {
        error = e.localizedDescription;
        ++answers;
    }
    QStringList options;
    QString error;
    int answers = 0;
};

// Holds one loopback server carrying all three fakes, so each parameterised test can pick its
// service by name. Members are destroyed in reverse order, which makes the server, declared first,
// the last of them to go.
class BookmarkSharers : public SharingTest {
protected:
    void SetUp() override
    {
        SharingTest::SetUp();
        registerBookmarkSharers();
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        auto delicious = std::make_unique<devserver::DeliciousFake>();
        auto pinboard = std::make_unique<devserver::PinboardFake>();
        auto kippt = std::make_unique<devserver::KipptFake>();
        // The raw pointers are taken before the moves further down, which leave the local
        // unique_ptrs empty. They own nothing and serve to steer the fakes and read what they
        // stored.
        deliciousFake = delicious.get();
        pinboardFake = pinboard.get();
        kipptFake = kippt.get();
        // The element type is spelled out because the three pointers have different types, and a
        // plain braced list would give the loop nothing to deduce.
        for (devserver::BasicAuthFake* fake :
             std::initializer_list<devserver::BasicAuthFake*>{deliciousFake, pinboardFake, kipptFake})
            fake->setAccount(kUser, kPassword);
        // The cookie jar is shared by the whole process. A cookie left by another test would break
        // the check that a save leaves none behind.
        CookieJar::shared()->deleteAllCookies();
        ASSERT_TRUE(server.mountService(std::move(delicious)));
        ASSERT_TRUE(server.mountService(std::move(pinboard)));
        ASSERT_TRUE(server.mountService(std::move(kippt)));
        pointSettingsAt(server.loopbackSettings());
        // A user name and password left in the keychain would make a share open with the share
        // form, while the login tests need the login form first.
        for (const char* name : {"RLYDelicious", "RLYPinboard", "RLYKippt"})
            for (const char* key : {"username", "password"})
                RLY::removeAuthValueForKey(QString::fromLatin1(key), QString::fromLatin1(name));
    }
    void TearDown() override
    {
        // The base fixture is torn down while the settings still point at the loopback server; the
        // overrides go only after that.
        SharingTest::TearDown();
        overrides.clear();
    }

    void pointSettingsAt(const QJsonObject& settings)
    {
        // A failed ASSERT returns from this helper only, not from the test or SetUp that called
        // it, though the test is still marked as failed.
        ASSERT_TRUE(overrides.set(settings));
    }

    // Writes the credentials straight to the keychain without the login check, so even a password
    // the service would refuse can be put in place. The next share then skips the login form.
    static void signIn(const QString& sharer, const QString& password = kPassword)
    {
        RLY::setAuthValue(kUser, QStringLiteral("username"), sharer);
        RLY::setAuthValue(password, QStringLiteral("password"), sharer);
    }

    // Starts a share of the link and runs it up to its first form.
    std::shared_ptr<RLYSharer> startShare(const QString& sharer)
    {
        auto started = RLYSharer::shareURL(sharer, Url(kLink), kTitle);
        // The clock is stepped by hand past the share delay instead of being waited for; settle
        // then lets the work that has become due run, so the form is there when this returns.
        clock->advance(RLYSharer::kShareDelay);
        settle();
        return started;
    }

    static RLYFormValues loginValues(const QString& password)
    {
        // Form values are a list with one map for each section, and the login form is filled in as
        // a single section.
        return {QVariantMap{{"username", kUser}, {"password", password}}};
    }

    // The values of the last form as its rows start, with `changes` over them.
    RLYFormValues formStartValues(const QVariantMap& changes = {}) const
    {
        RLYFormValues values;
        for (const RLYFormSection& section : forms.back()->sections) {
            QVariantMap map;
            for (const RLYFormFieldSettings& field : section.fields)
                map.insert(field.key, field.start);
            // Only keys the form already has are replaced. One set of changes can therefore be
            // given to forms with different rows, but a misspelt key is dropped without a word and
            // the row keeps its start value.
            for (auto it = changes.begin(); it != changes.end(); ++it)
                if (map.contains(it.key()))
                    map.insert(it.key(), it.value());
            values << map;
        }
        return values;
    }

    bool waitForOutcome(const RLYSharer* sharer, int count = 1)
    {
        // Returns as soon as the count is reached or passed, so it cannot show that a share ended
        // only once. Callers compare the full list of outcomes afterwards for that.
        return test::waitUntil([&] { return recorder.outcomesOf(sharer).size() >= count; }, 10000);
    }
    bool waitForRequests(const QString& fake, int count)
    {
        // The count covers the requests the fake has had since the test began, not those since the
        // call. A test that has already caused some must add them to the number it waits for.
        return test::waitUntil([&] { return server.serviceRequests(fake).size() >= count; }, 10000);
    }

    devserver::DevServer server;
    devserver::DeliciousFake* deliciousFake = nullptr;
    devserver::PinboardFake* pinboardFake = nullptr;
    devserver::KipptFake* kipptFake = nullptr;
    test::SettingsOverrides overrides;
    OutcomeRecorder recorder;
};

// ---- the login check ----

struct LoginCase {
    // Becomes the last part of the test's name, so it must be unique within its table and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* sharer;
    const char* fake;
    QString password;
    // Passed to the Pinboard fake alone; it has no effect on the rows of the other two services.
    bool busy;
    bool accepted;
    QString alert;       // the alert shown; empty: none
    // Compared in the refused cases only. An accepted login is checked by its own branch, where
    // the second form must be the share form.
    int loginFormsAfter; // login forms shown in all (a re-login shows a new one)
};

// GoogleTest finds this by argument lookup and prints the case's name on failure; without it the
// report would show the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class BookmarkLogin : public BookmarkSharers, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(BookmarkLogin, StoresTheCredentialsOnlyWhenTheServiceAcceptsThem)
{
    const LoginCase c = GetParam();
    const QString sharer = QString::fromLatin1(c.sharer);
    pinboardFake->setBusy(c.busy);
    // Created before the share starts, so everything logged during the login check is covered by
    // the searches at the end.
    LogRecorder log;
    auto share = startShare(sharer);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms.front()->title, QStringLiteral("Login"));
    // A second press while the service is asked does not ask again.
    forms.front()->validate(loginValues(c.password));
    forms.front()->validate(loginValues(c.password));
    ASSERT_TRUE(waitForRequests(QString::fromLatin1(c.fake), 1));
    // An accepted login shows a second form and no alert, while a refusal shows an alert, so
    // either one marks the end of the check.
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.isEmpty() || forms.size() > 1; }, 10000));
    // Lets anything that follows the alert happen before the forms are counted, such as the new
    // login form Pinboard shows after a refusal.
    settle();

    // A null value means the keychain has no entry. The password must be there exactly when the
    // service accepted it, so a refused or busy check may not leave it behind.
    EXPECT_EQ(RLY::getAuthValueForKey(QStringLiteral("password"), sharer).isNull(), !c.accepted);
    if (c.accepted) {
        ASSERT_EQ(forms.size(), 2u);
        // The button title proves that the second form is the share form and not another login
        // form.
        EXPECT_EQ(forms.back()->rightButtonTitle, QStringLiteral("Send to %1").arg(share->sharerTitle()));
        EXPECT_TRUE(alerts.isEmpty());
    } else {
        EXPECT_EQ(alerts, QStringList{c.alert});
        EXPECT_EQ(int(forms.size()), c.loginFormsAfter);
        EXPECT_EQ(forms.back()->title, QStringLiteral("Login"));
    }
    EXPECT_TRUE(recorder.outcomesOf(share.get()).isEmpty()) << "a login never ends the share";
    // The Basic header went to the service and nowhere else.
    const auto sent = server.serviceRequests(QString::fromLatin1(c.fake));
    // Exactly one request, although the form was validated twice: the second press was ignored.
    ASSERT_EQ(sent.size(), 1);
    const QString header = RLY::basicAuthorizationHeader(kUser, c.password);
    EXPECT_EQ(sent.front().headers.value("authorization"), header);
    // Dropping the six characters of "Basic " leaves the encoded credentials, which are searched
    // for alone because they would be a leak even without the scheme in front.
    EXPECT_FALSE(log.contains(header.mid(6))) << "the credentials never reach the log";
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QStringLiteral("password=")));
    // The share is still open after the login check, whatever its result; cancelling the form is
    // what ends it, with the one cancel outcome.
    cancelShownForm();
    ASSERT_TRUE(waitForOutcome(share.get()));
    EXPECT_EQ(recorder.outcomesOf(share.get()), QStringList{kRLYSendDidCancelNotification});
}

// The refusals differ by service: Delicious and Kippt keep the one login form open, while Pinboard
// opens a second. The busy row uses the right password, so it shows that a correct password is not
// stored until the service has confirmed it.
INSTANTIATE_TEST_SUITE_P(
    Services, BookmarkLogin,
    ::testing::Values(
        LoginCase{"DeliciousAccepted", "RLYDelicious", "delicious", kPassword, false, true, {}, 2},
        LoginCase{"DeliciousAccessDeniedInside200", "RLYDelicious", "delicious", "wrong", false, false,
                  "Login Error: Could not log in. Please confirm your username and password and retry.", 1},
        LoginCase{"PinboardAccepted", "RLYPinboard", "pinboard", kPassword, false, true, {}, 2},
        LoginCase{"PinboardRefusedAsksAgain", "RLYPinboard", "pinboard", "wrong", false, false,
                  "Error: Could not authenticate you. Please relogin.", 2},
        LoginCase{"PinboardBusyStoresNothing", "RLYPinboard", "pinboard", kPassword, true, false,
                  "Login Error: Pinboard is busy. Please try again later.", 1},
        LoginCase{"KipptAccepted", "RLYKippt", "kippt", kPassword, false, true, {}, 2},
        LoginCase{"KipptRefused", "RLYKippt", "kippt", "wrong", false, false,
                  "Login Error: Invalid email or password.", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- saving ----

enum class Trouble { None, WrongPassword, Busy, Html, NoConnection };

struct SaveCase {
    const char* name;
    const char* sharer;
    const char* fake;
    Trouble trouble;
    QString outcome; // the one outcome; empty: none (the login is asked for again)
    QString alert;
};

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class BookmarkSave : public BookmarkSharers, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(BookmarkSave, EndsOnceWithTheServicesAnswer)
{
    const SaveCase c = GetParam();
    const QString sharer = QString::fromLatin1(c.sharer);
    const QString fake = QString::fromLatin1(c.fake);
    // A stale password still counts as signed in, so the share form opens as usual and the refusal
    // comes only when the bookmark is sent.
    signIn(sharer, c.trouble == Trouble::WrongPassword ? QStringLiteral("stale") : kPassword);
    pinboardFake->setBusy(c.trouble == Trouble::Busy);
    if (c.trouble == Trouble::Html) {
        deliciousFake->setReply(devserver::DeliciousFake::Reply::Html);
        pinboardFake->setReply(devserver::PinboardFake::Reply::Html);
    }
    if (c.trouble == Trouble::NoConnection) {
        // Starts from the working settings and replaces just the three service addresses with a
        // port that refuses connections, so the request fails before any reply exists.
        QJsonObject settings = server.loopbackSettings();
        for (const char* key : {"DeliciousAPIBaseURL", "PinboardAPIBaseURL", "KipptAPIBaseURL"})
            settings.insert(key, QStringLiteral("http://127.0.0.1:%1").arg(server.refusedPort()));
        pointSettingsAt(settings);
    }
    auto share = startShare(sharer);
    ASSERT_EQ(forms.size(), 1u) << "signed in: the share form comes first";
    forms.front()->validate(formStartValues({{"tags", "engineering"}, {"shared", "1"}}));
    // Refused credentials do not end the share. The login form comes back as the second form, and
    // only cancelling it produces an outcome.
    if (c.outcome.isEmpty()) {
        ASSERT_TRUE(test::waitUntil([&] { return forms.size() == 2; }, 10000));
        settle();
        EXPECT_EQ(forms.back()->title, QStringLiteral("Login"));
        EXPECT_TRUE(recorder.outcomesOf(share.get()).isEmpty());
        cancelShownForm();
        ASSERT_TRUE(waitForOutcome(share.get()));
        EXPECT_EQ(recorder.outcomesOf(share.get()), QStringList{kRLYSendDidCancelNotification});
    } else {
        ASSERT_TRUE(waitForOutcome(share.get()));
        // Gives a second outcome or alert time to arrive, so that the exact comparisons below
        // would catch a share that ended twice.
        settle();
        EXPECT_EQ(recorder.outcomesOf(share.get()), QStringList{c.outcome});
    }
    EXPECT_EQ(alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
    if (c.trouble == Trouble::None) {
        // The service's session cookie stays out of the cookie store: the header carries the sign-in.
        EXPECT_TRUE(CookieJar::shared()->cookiesForUrl(QUrl(server.serviceBaseUrl(fake) + "/")).isEmpty());
        const auto sent = server.serviceRequests(fake);
        ASSERT_FALSE(sent.isEmpty());
        // The save is the last request the fake received; earlier ones, if there were any, are not
        // looked at.
        const auto& add = sent.back();
        if (sharer == QLatin1String("RLYKippt")) {
            // Kippt takes the bookmark as a JSON body, while the other two take it as request
            // parameters, so the checks have to read it differently.
            const QJsonObject clip = QJsonDocument::fromJson(add.body).object();
            EXPECT_EQ(clip.value("url").toString(), kLink);
            EXPECT_FALSE(clip.contains("list")) << "Inbox leaves the list out";
        } else {
            EXPECT_EQ(add.param("url"), kLink);
            EXPECT_EQ(add.param("tags"), QStringLiteral("engineering"));
            // The form's switch value "1" has to arrive as the word "yes".
            EXPECT_EQ(add.param("shared"), QStringLiteral("yes"));
            // Pinboard sends the entity as a plain ampersand; Delicious sends the title as it stands.
            EXPECT_EQ(add.param("description"), sharer == QLatin1String("RLYPinboard")
                                                    ? QStringLiteral("Bridges & tunnels")
                                                    : kTitle);
        }
    }
}

const QString kFinish = QString::fromLatin1(kRLYSendDidFinishNotification);
const QString kFail = QString::fromLatin1(kRLYSendDidFailWithErrorNotification);

// An empty outcome marks the rows that lead back to the login form. For Delicious and for
// Pinboard, a reply in another format and a refused connection give the same alert, so the user
// sees one message for both.
INSTANTIATE_TEST_SUITE_P(
    Services, BookmarkSave,
    ::testing::Values(
        SaveCase{"DeliciousSaved", "RLYDelicious", "delicious", Trouble::None, kFinish, {}},
        SaveCase{"DeliciousStalePasswordAsksAgain", "RLYDelicious", "delicious", Trouble::WrongPassword, {},
                 "Error: Could not authenticate you. Please relogin."},
        SaveCase{"DeliciousReplyInAnotherFormat", "RLYDelicious", "delicious", Trouble::Html, kFail,
                 "Error: Error saving bookmark. Delicious said: 'Something went wrong'"},
        SaveCase{"DeliciousNoConnection", "RLYDelicious", "delicious", Trouble::NoConnection, kFail,
                 "Error: Error saving bookmark. Delicious said: 'Something went wrong'"},
        SaveCase{"PinboardSaved", "RLYPinboard", "pinboard", Trouble::None, kFinish, {}},
        SaveCase{"PinboardStalePasswordAsksAgain", "RLYPinboard", "pinboard", Trouble::WrongPassword, {},
                 "Error: Could not authenticate you. Please relogin."},
        SaveCase{"PinboardBusy", "RLYPinboard", "pinboard", Trouble::Busy, kFail,
                 "Error: Pinboard is busy. Please try again later."},
        SaveCase{"PinboardReplyInAnotherFormat", "RLYPinboard", "pinboard", Trouble::Html, kFail,
                 "Error: There was an error saving to Pinboard"},
        SaveCase{"PinboardNoConnection", "RLYPinboard", "pinboard", Trouble::NoConnection, kFail,
                 "Error: There was an error saving to Pinboard"},
        SaveCase{"KipptSaved", "RLYKippt", "kippt", Trouble::None, kFinish, {}},
        SaveCase{"KipptStalePasswordAsksAgain", "RLYKippt", "kippt", Trouble::WrongPassword, {},
                 "Error: Could not authenticate you. Please relogin."},
        SaveCase{"KipptNoConnection", "RLYKippt", "kippt", Trouble::NoConnection, kFail,
                 "Error: There was an error saving to Kippt"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Kippt's lists ----

struct ListsCase {
    const char* name;
    devserver::KipptFake::Lists lists;
    QStringList options;
    // Empty when the fetch succeeds, and that includes the row with no lists: an empty set of
    // lists is a valid answer, not an error.
    QString error;
};

void PrintTo(const ListsCase& c, std::ostream* os)
{
    *os << c.name;
}

class KipptLists : public BookmarkSharers, public ::testing::WithParamInterface<ListsCase> {};

TEST_P(KipptLists, FillTheListRowOrFailClearly)
{
    const ListsCase c = GetParam();
    kipptFake->setLists(c.lists);
    signIn(QStringLiteral("RLYKippt"));
    auto share = startShare(QStringLiteral("RLYKippt"));
    ASSERT_EQ(forms.size(), 1u);
    // The list row is the third field of the first section. QList's value returns a default item
    // when the index is out of range, so a form with fewer rows fails a check below instead of
    // reading past the end.
    const RLYFormFieldSettings list = forms.front()->sections.value(0).fields.value(2);
    ASSERT_EQ(list.type, RLYFormFieldSettings::Options);
    EXPECT_EQ(list.start, QStringLiteral("Inbox"));
    EXPECT_FALSE(list.staticOptions);
    // The form holds its provider weakly. Locking it checks that the provider is still alive and
    // keeps it so while the lists are fetched.
    auto provider = list.optionProvider.lock();
    ASSERT_TRUE(provider);
    auto answer = std::make_shared<Answer>();
    provider->enumerateOptions(answer);
    ASSERT_TRUE(test::waitUntil([&] { return answer->answers == 1; }, 10000));
    EXPECT_EQ(answer->options, c.options);
    EXPECT_EQ(answer->error, c.error);
    cancelShownForm();
    ASSERT_TRUE(waitForOutcome(share.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, KipptLists,
    ::testing::Values(ListsCase{"Lists", devserver::KipptFake::Lists::Good, {"Inbox", "Read Later", "Recipes"}, {}},
                      ListsCase{"NotJson", devserver::KipptFake::Lists::NotJson, {}, "Failed to fetch lists."},
                      ListsCase{"TitlesNotStrings", devserver::KipptFake::Lists::NotStrings, {},
                                "Failed to fetch lists."},
                      ListsCase{"NoLists", devserver::KipptFake::Lists::Empty, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkSharers, KipptsChosenListSurvivesTheOfflineQueue)
{
    signIn(QStringLiteral("RLYKippt"));
    auto share = startShare(QStringLiteral("RLYKippt"));
    ASSERT_EQ(forms.size(), 1u);
    auto provider = forms.front()->sections.value(0).fields.value(2).optionProvider.lock();
    ASSERT_TRUE(provider);
    auto answer = std::make_shared<Answer>();
    // The lists are fetched while the service can still be reached, so "Recipes" is a known choice
    // before the connection is taken away.
    provider->enumerateOptions(answer);
    ASSERT_TRUE(test::waitUntil([&] { return answer->answers == 1; }, 10000));
    ASSERT_TRUE(answer->options.contains(QStringLiteral("Recipes")));

    setOnline(false);
    forms.front()->validate(formStartValues({{"list", "Recipes"}, {"notes", "for Sunday"}}));
    settle();
    // A share that goes into the offline queue reports cancel, not finish, since nothing has been
    // sent yet.
    EXPECT_EQ(recorder.outcomesOf(share.get()), QStringList{QString::fromLatin1(kRLYSendDidCancelNotification)});
    const auto queued = RLYOfflineQueue::getOfflineQueueList();
    // The list is optional, so its presence is tested before its size is read.
    ASSERT_TRUE(queued && queued->size() == 1);
    // The credentials are not in the queue.
    QFile list(RLYOfflineQueue::offlineQueueListPath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The file is searched as raw bytes, so a credential would be found under whatever key it had
    // been written.
    const QByteArray queuedBytes = list.readAll();
    EXPECT_FALSE(queuedBytes.contains(kUser.toUtf8()));
    EXPECT_FALSE(queuedBytes.contains(kPassword.toUtf8()));

    // The list fetch has already reached the fake, so the replay is awaited relative to this
    // count: with one earlier request, the wait is for two.
    const int before = int(server.serviceRequests(QStringLiteral("kippt")).size());
    setOnline(true);
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(waitForRequests(QStringLiteral("kippt"), before + 1));
    // A request alone does not prove that a clip was saved, hence this second wait on what the
    // fake has stored.
    ASSERT_TRUE(test::waitUntil([&] { return kipptFake->clips().size() == 1; }, 10000));
    const QJsonObject clip = kipptFake->clips().front();
    // The form holds the list's title, but the clip must name the list by its path: "Recipes", the
    // third list offered, arrives as "/api/lists/3/".
    EXPECT_EQ(clip.value("list").toString(), QStringLiteral("/api/lists/3/"));
    EXPECT_EQ(clip.value("notes").toString(), QStringLiteral("for Sunday"));
    EXPECT_EQ(clip.value("url").toString(), kLink);
    // The replay's operation has to leave the queue before the test ends, so none is still running
    // when the fixture is torn down.
    EXPECT_TRUE(test::waitUntil([] { return RLYOfflineQueue::operationQueue().operationCount() == 0; }, 10000));
}

// A queued bookmark whose replay the service fails in a way that may pass (5xx, 429, no answer) stays queued and
// goes, once, when the service takes it; a definite refusal ends it, and the user is told.
struct ReplayCase {
    const char* name;
    const char* sharer;
    int status; // the failure of the first replay; 0: the connection closes without an answer
    // Whether the entry is still in the queue after the first replay. Only kept entries go on to
    // the second try.
    bool kept;
    QString notice;
};

void PrintTo(const ReplayCase& c, std::ostream* os)
{
    *os << c.name;
}

class BookmarkReplay : public BookmarkSharers, public ::testing::WithParamInterface<ReplayCase> {
protected:
    devserver::BasicAuthFake* fakeOf(const QString& sharer) const
    {
        if (sharer == QLatin1String("RLYDelicious"))
            return deliciousFake;
        // The cast gives both branches of the conditional a common type, as the two fakes are
        // unrelated pointers otherwise. A name that is neither Delicious nor Pinboard falls
        // through to Kippt.
        return sharer == QLatin1String("RLYPinboard") ? static_cast<devserver::BasicAuthFake*>(pinboardFake) : kipptFake;
    }
    int saved(const QString& sharer) const
    {
        if (sharer == QLatin1String("RLYDelicious"))
            return int(deliciousFake->bookmarks().size());
        return int(sharer == QLatin1String("RLYPinboard") ? pinboardFake->bookmarks().size() : kipptFake->clips().size());
    }
    static bool idle()
    {
        // A replay counts as over only when no operation is left and no entry is marked as in
        // flight; the queue's length and the prompts are read after that.
        return RLYOfflineQueue::operationQueue().operationCount() == 0 && RLYOfflineQueue::entriesInFlight().isEmpty();
    }
    // A queue that has no list yet counts as empty.
    static qsizetype queued() { return RLYOfflineQueue::getOfflineQueueList().value_or(QVariantList()).size(); }
};

TEST_P(BookmarkReplay, WhatMayPassStaysQueuedAndGoesOnce)
{
    const ReplayCase& c = GetParam();
    const QString sharer = QString::fromLatin1(c.sharer);
    signIn(sharer);
    // Going offline before the share starts makes the validated form end up in the queue instead
    // of at the service.
    setOnline(false);
    auto share = startShare(sharer);
    ASSERT_EQ(forms.size(), 1u);
    forms.front()->validate(formStartValues());
    ASSERT_TRUE(waitForOutcome(share.get()));
    ASSERT_EQ(queued(), 1);

    // Qt sends a request once more by itself when its connection closes without an answer.
    fakeOf(sharer)->failNextCalls(c.status == 0 ? 2 : 1, c.status);
    setOnline(true);
    RLYOfflineQueue::flushOfflineQueue();
    ASSERT_TRUE(test::waitUntil([] { return idle(); }, 10000));
    EXPECT_EQ(saved(sharer), 0);
    EXPECT_EQ(queued(), c.kept ? 1 : 0);
    QStringList told;
    // Title and message are joined in the same shape as the notices in the table, so one
    // comparison covers both the wording and the number of prompts.
    for (const auto& [title, message] : headless->prompts())
        told << title + QStringLiteral(": ") + message;
    EXPECT_EQ(told, c.notice.isEmpty() ? QStringList() : QStringList{c.notice});
    if (!c.kept)
        return;
    // Steps the clock by the wait that follows a first failure, so the retry falls due at once
    // without a second flush.
    clock->advance(RLYOfflineQueue::retryWait(1));
    // Being idle is not enough here, because the queue is also idle before the retry begins; the
    // entry must have left it as well.
    ASSERT_TRUE(test::waitUntil([&] { return idle() && queued() == 0; }, 10000));
    // One bookmark in all: the failed first replay saved nothing and the retry did not send it
    // twice.
    EXPECT_EQ(saved(sharer), 1);
    EXPECT_TRUE(headless->prompts().isEmpty());
}

// The statuses 429, 500, 502 and 503 and a closed connection keep the entry without telling the
// user. With 401 and 400 the entry is dropped and one prompt names the service, the title and the
// reason.
INSTANTIATE_TEST_SUITE_P(
    Failures, BookmarkReplay,
    ::testing::Values(
        ReplayCase{"DeliciousUnavailable", "RLYDelicious", 503, true, {}},
        ReplayCase{"DeliciousNoAnswer", "RLYDelicious", 0, true, {}},
        ReplayCase{"PinboardTooManyRequests", "RLYPinboard", 429, true, {}},
        ReplayCase{"PinboardServerError", "RLYPinboard", 500, true, {}},
        ReplayCase{"KipptServerError", "RLYKippt", 502, true, {}},
        ReplayCase{"KipptNoAnswer", "RLYKippt", 0, true, {}},
        // The sign-in is gone: told once, and the entry goes.
        ReplayCase{"PinboardSignInGone", "RLYPinboard", 401, false,
                   "A Share Was Not Sent: Pinboard, \u201CBridges &amp; tunnels\u201D: Could not authenticate you. "
                   "Please relogin."},
        ReplayCase{"KipptRefused", "RLYKippt", 400, false,
                   "A Share Was Not Sent: Kippt, \u201CBridges &amp; tunnels\u201D: There was an error saving to Kippt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The colon between user and password is encoded even when the password is missing, so "a" with a
// null password becomes the two bytes of "a:", which encode to "YTo=".
TEST(BookmarkBasicHeader, OneLetterUserAndEmptyPassword)
{
    // Two bytes to encode: three characters and one "=".
    EXPECT_EQ(RLY::basicAuthorizationHeader(QStringLiteral("a"), QString()), QStringLiteral("Basic YTo="));
}

} // namespace
} // namespace bookmark_test
