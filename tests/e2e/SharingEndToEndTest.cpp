// Sharing in the real program end to end, offscreen on a phone, signed in with the demo account of the devserver
// program started as `scripts/run` starts it (the demo and the outside services' fakes): what the server got is read
// from its data folder, and what its fakes received and hold from its inspection addresses. A row's Share on the list
// page opens the share picker, its More the full menu. Cancel answers the page that nothing was shared; Copy Link puts
// the item's link on the pasteboard and the clipboard prompt stays quiet about the program's own link; Mail writes the
// message to the outbox (.eml); Open in Safari hands the product site's redirect to the desktop; a report reaches the
// server, and offline one is queued ("Queued!") and arrives once when the network is back. From the menu, Reddit opens
// its submission page (the loopback fake's) in the in-app browser, filled with the item, its address on the pasteboard;
// Pinboard's login form refuses a wrong password, takes the right one (kept in the keychain file only), and its share
// form saves the bookmark with the fake. The program's own Twitter sharer signs in on its login form and posts from its
// composer, signs in again when its token is refused, and queues a status offline; Tumblr's authorization page shows in
// the program and its form posts to the blog chosen; Facebook signs on in its page and posts through its feed dialog;
// Buffer is approved on its page, its composer picks profiles and the update with the link the service shortened is
// listed on "/svc/"; Evernote signs in on its page, and the note made in the notebook chosen, with a new tag, holds the
// article's full text with the page's own image addresses; the reader's selection menu opens the share sheet with the
// quote, and a swipe changes its tab. Each step is a scenario file under scenarios/sharing/; the screenshots go to the
// build folder's e2e-screenshots/sharing-phone/ (with STW_UPDATE_UI_REFERENCES=1 also to tests/e2e/screenshots/phone/,
// as the "sharing-" files).
#include "E2ESession.h"
#include "support/Wait.h"

#include "devserver/EvernoteFake.h"
#include "devserver/FacebookDialogFake.h"
#include "devserver/GoogleReaderFake.h"
#include "devserver/BufferFake.h"
#include "devserver/StatusPostFake.h"
#include "devserver/TumblrFake.h"
#include "platform/foundation/Plist.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QJsonObject>

#include <QUrlQuery>

#include <algorithm>

namespace {

class SharingEndToEnd : public e2e::Session {
protected:
    QString screenshotFolder() const override { return "sharing-phone"; }
    QString referenceFolder() const override { return device(); }

    QString startServer(QString* error) override
    {
        return m_server.start(m_home.filePath("server"), error, 0, /*services=*/true) ? m_server.url() : QString();
    }

    void addEnvironment(QProcessEnvironment& environment) const override
    {
        // Mail goes to the outbox, never to a mail program of the machine running the test.
        environment.insert("STW_MAIL_CLIENT", "none");
        // The program's log, with the sharing messages, goes to its output (read for secrets that must not be there).
        environment.insert("QT_LOGGING_RULES", "stw.sharing.debug=true");
        environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(outbox()));
        Session::SetUp();
    }

    void TearDown() override
    {
        keepOnlyScreenshotsStartingWith("sharing-");
        Session::TearDown();
    }

    QString outbox() const { return m_home.filePath("app/Library/Application Support/Outbox"); }
    // The text of every message in the outbox.
    QStringList outboxMessages() const
    {
        QStringList messages;
        for (const QFileInfo& file : QDir(outbox()).entryInfoList({"*.eml"}, QDir::Files)) {
            QFile eml(file.filePath());
            if (eml.open(QIODevice::ReadOnly))
                messages << QString::fromUtf8(eml.readAll());
        }
        return messages;
    }
    // The article views the demo account reported, oldest first.
    QStringList reports() const
    {
        return e2e::rowsOf(m_home.filePath("server/server.sqlite"),
                           "SELECT url FROM article_view_reports WHERE user_id = "
                           "(SELECT user_id FROM accounts WHERE username = 'demo') ORDER BY seq");
    }
    // The comments of the shares waiting in `username`'s list, oldest first.
    QStringList pendingComments(const QString& username) const
    {
        return e2e::rowsOf(accountFile(username), "SELECT comment FROM shares WHERE status = 0 ORDER BY share_id");
    }
    // The entries of the offline share queue's list.
    qsizetype queued() const
    {
        return Plist::readFile(m_home.filePath("app/Library/Caches/RLY/RLYOfflineQueue.plist")).toList().size();
    }

    // The service's demo account in the computer's accounts file, as `scripts/run --system-accounts` signs it in.
    void signInSystemAccount(devserver::StatusPostFake::Service service)
    {
        const auto demo = devserver::StatusPostFake::demoAccount(service);
        const QJsonObject account{{"identifier", demo.identifier},
                                  {"username", demo.username},
                                  {"token", demo.secrets.token},
                                  {"secret", demo.secrets.tokenSecret}};
        const QJsonObject accounts{{devserver::StatusPostFake(service).name(),
                                    QJsonObject{{"consumerKey", demo.secrets.consumerKey},
                                                {"consumerSecret", demo.secrets.consumerSecret},
                                                {"accounts", QJsonArray{account}}}}};
        const QString path = m_home.filePath("app/Library/Application Support/Accounts/accounts.json");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_GT(file.write(QJsonDocument(accounts).toJson()), 0);
    }

    // What the mounted fake `service` holds now (its inspection state).
    QJsonObject fakeState(const QString& service) const
    {
        return m_server.inspect("services/" + service).value("state").toObject();
    }
    static QStringList texts(const QJsonValue& array) { return array.toVariant().toStringList(); }
    QStringList twitterPosts() const { return texts(fakeState("twitter").value("posts")); }
    // The objects of the list `list` in the fake's state, each made into a T by `make`.
    template <typename T, typename Make>
    QList<T> heldBy(const QString& service, const char* list, Make make) const
    {
        QList<T> values;
        for (const QJsonValue& value : fakeState(service).value(QLatin1String(list)).toArray())
            values << make(value.toObject());
        return values;
    }
    QList<devserver::TumblrFake::Post> tumblrPosts() const
    {
        return heldBy<devserver::TumblrFake::Post>("tumblr", "posts", [](const QJsonObject& p) {
            devserver::TumblrFake::Post post{p.value("blog").toString(), {}};
            for (const QJsonValue& field : p.value("fields").toArray())
                post.fields.append({field.toArray().at(0).toString(), field.toArray().at(1).toString()});
            return post;
        });
    }
    QList<devserver::EvernoteFake::Note> evernoteNotes() const
    {
        return heldBy<devserver::EvernoteFake::Note>("evernote", "notes", [](const QJsonObject& n) {
            return devserver::EvernoteFake::Note{n.value("deployment").toString(), n.value("title").toString(),
                                                 n.value("url").toString(),        n.value("content").toString(),
                                                 n.value("notebookGuid").toString(), n.value("notebook").toString(),
                                                 texts(n.value("tags"))};
        });
    }
    QStringList evernoteTagNames() const { return texts(fakeState("evernote").value("tagNames")); }
    QString evernoteProblem() const { return fakeState("evernote").value("problem").toString(); }
    QList<devserver::FacebookDialogFake::Post> facebookPosts() const
    {
        return heldBy<devserver::FacebookDialogFake::Post>("facebook-dialog", "posts", [](const QJsonObject& p) {
            return devserver::FacebookDialogFake::Post{p.value("message").toString(), p.value("link").toString(),
                                                       p.value("name").toString(), p.value("actions").toString()};
        });
    }
    QList<devserver::BufferFake::Update> bufferUpdates() const
    {
        return heldBy<devserver::BufferFake::Update>("buffer", "updates", [](const QJsonObject& u) {
            return devserver::BufferFake::Update{u.value("text").toString(), texts(u.value("profileIds"))};
        });
    }
    QStringList bufferShortened() const { return texts(fakeState("buffer").value("shortened")); }
    QList<devserver::GoogleReaderFake::Note> readerNotes() const
    {
        return heldBy<devserver::GoogleReaderFake::Note>("googlereader", "notes", [](const QJsonObject& n) {
            return devserver::GoogleReaderFake::Note{n.value("url").toString(), n.value("title").toString(),
                                                     n.value("snippet").toString(), n.value("source").toString()};
        });
    }
    int readerSessionsIssued() const { return fakeState("googlereader").value("sessionsIssued").toInt(-1); }

    // A request as the server's inspection shows it.
    static devserver::RecordedRequest recorded(const QJsonObject& shown)
    {
        devserver::RecordedRequest request;
        request.method = shown.value("method").toString();
        request.path = shown.value("path").toString();
        for (const QJsonValue& param : shown.value("params").toArray())
            request.params.append({param.toArray().at(0).toString(), param.toArray().at(1).toString()});
        return request;
    }
    // What the fake `service` received, oldest first.
    QList<devserver::RecordedRequest> serviceRequests(const QString& service) const
    {
        QList<devserver::RecordedRequest> requests;
        for (const QJsonValue& shown : m_server.inspect("services/" + service).value("received").toArray())
            requests << recorded(shown.toObject());
        return requests;
    }
    // The last request the server received of that API method or page.
    devserver::RecordedRequest lastRequest(const QString& method) const
    {
        const QJsonObject shown = m_server.inspect("requests/" + QString::fromLatin1(QUrl::toPercentEncoding(method)));
        return shown.isEmpty() ? devserver::RecordedRequest() : recorded(shown);
    }
    // Where the fake `service` is mounted.
    QString serviceBaseUrl(const QString& service) const { return m_server.url() + "/svc/" + service; }
    // The requests a fake received with this method and path.
    QList<devserver::RecordedRequest> requestsTo(const QString& service, const QString& method, const QString& path) const
    {
        QList<devserver::RecordedRequest> found;
        for (const devserver::RecordedRequest& request : serviceRequests(service))
            if (request.method == method && request.path == path)
                found << request;
        return found;
    }
    // What the named view shows now (the driver's answer to a wait for it); empty when it does not show.
    QString shownBy(const QString& label)
    {
        const QJsonObject answer = m_driver.request({{"command", "wait"}, {"label", label}, {"timeout", 20000}}, 50000);
        return answer.value("result").toString();
    }

    // Where the program could leak a secret to: the defaults, the cookie file, the offline share queue, and its log.
    // None of `secrets` is in any of them. The defaults exist (else there would be nothing to look at).
    void expectSecretsKept(const QStringList& secrets)
    {
        QStringList files;
        for (const char* folder : {"app/Library/Preferences", "app/Library/Cookies"}) {
            QDirIterator it(m_home.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        EXPECT_FALSE(files.isEmpty()) << "no defaults written";
        const QString queue = m_home.filePath("app/Library/Caches/RLY/RLYOfflineQueue.plist");
        if (QFileInfo::exists(queue))
            files << queue;
        for (const QString& path : files) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = file.readAll();
            for (const QString& secret : secrets)
                EXPECT_FALSE(bytes.contains(secret.toUtf8())) << secret.toStdString() << " in " << path.toStdString();
        }
        const QString log = m_driver.wholeProgramOutput();
        for (const QString& secret : secrets)
            EXPECT_FALSE(log.contains(secret)) << secret.toStdString() << " in the program's log";
    }
    // Signed in with the demo account, the list page listening for its shares, the first row's Share and the
    // picker's More: the full share menu.
    void openTheShareMenu()
    {
        ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
        ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
        ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
        ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));

        ASSERT_NO_FATAL_FAILURE(waitForQuietStatusBar());
        ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
        ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    }
    // The status bar shows the first run's downloads and says "Downloading Complete" when each batch ends, hiding
    // itself soon after: the screenshots wait until the downloads are over (when they have not ended yet) and the
    // bar has been gone for a while.
    void waitForQuietStatusBar()
    {
        m_driver.waitForShown("Downloading Complete", 30000);
        do
            ASSERT_TRUE(e2e::waitUntil([&] { return !m_driver.waitForShown("Downloading Complete", 0); }, 15000))
                << "the status bar stays";
        while (m_driver.waitForShown("Downloading Complete", 4000));
    }
    // A token secret the fakes handed out is kept in the keychain file (so the values looked for are real).
    void expectTokenSecretInKeychain() const
    {
        const QByteArray kept = keychain();
        const QStringList secrets = handedOut("access token secret");
        EXPECT_TRUE(std::any_of(secrets.begin(), secrets.end(), [&](const QString& s) { return kept.contains(s.toUtf8()); }))
            << "no token secret handed out is in the keychain";
    }

    // The secrets the server and its fakes handed out or checked, of `kind` ("access token secret"), or every
    // one long enough to be told from other text when `kind` is empty.
    QStringList handedOut(const QString& kind = {}) const
    {
        QStringList values;
        const QJsonArray entries = m_server.inspect("secrets").value("secrets").toArray();
        // The fakes' demo accounts are among them from the start: none means the server did not answer.
        EXPECT_FALSE(entries.isEmpty()) << "the server listed no secrets";
        for (const QJsonValue& entry : entries) {
            const QString value = entry.toObject().value("value").toString();
            if (kind.isEmpty() ? value.size() >= 6 : entry.toObject().value("kind").toString() == kind)
                values << value;
        }
        return values;
    }

    QByteArray keychain() const
    {
        QFile file(m_home.filePath("app/Library/Keychains/keychain.plist"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

};

TEST_F(SharingEndToEnd, EachActionSharerFromTheListsRowShare)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));

    // Share, then Cancel: the page hears false, nothing is recorded as shared.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/cancel"));
    expectScreenshot("sharing-picker.png");

    // Copy Link: the row's link is on the pasteboard, and coming back to the program does not offer it.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/copy-link"));
    expectScreenshot("sharing-menu.png");
    expectScreenshot("sharing-copied.png");
    const std::optional<QString> copied = m_driver.pasteboard();
    ASSERT_TRUE(copied) << m_driver.error().toStdString();
    EXPECT_TRUE(serverHasItem(*copied)) << copied->toStdString();
    EXPECT_FALSE(m_driver.waitForLabel("Add copied URL to your list?", std::nullopt, 3000))
        << "the program offered to save its own link";

    // Mail: one message in the outbox, holding the link.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/mail"));
    expectScreenshot("sharing-mail.png");
    ASSERT_TRUE(e2e::waitUntil([&] { return !outboxMessages().isEmpty(); }, 20000)) << "no message in the outbox";
    const QStringList messages = outboxMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Subject:")) << messages[0].toStdString();

    // Open in Safari: the desktop gets the product site's redirect for the link (on its web host, which is the
    // loopback server here), nothing else.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/safari"));
    ASSERT_TRUE(e2e::waitUntil([&] { return !desktopOpened().isEmpty(); }, 20000)) << "nothing went to the desktop";
    ASSERT_EQ(desktopOpened().size(), 1) << desktopOpened().join(' ').toStdString();
    const QUrl opened(desktopOpened().constFirst());
    EXPECT_EQ(opened.adjusted(QUrl::RemoveQuery).toString(), m_server.url() + "/redirect")
        << opened.toString().toStdString();
    EXPECT_EQ(QUrlQuery(opened).queryItemValue("url", QUrl::FullyDecoded), *copied) << opened.toString().toStdString();

    // A report reaches the server once.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/report"));
    ASSERT_TRUE(e2e::waitUntil([&] { return reports().size() == 1; }, 20000)) << reports().size();

    // Offline: the report is queued, not sent; once the network is back it arrives, once, and leaves the queue.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/offline"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/report-queued"));
    expectScreenshot("sharing-queued.png");
    EXPECT_EQ(reports().size(), 1) << "sent while offline";
    EXPECT_EQ(queued(), 1) << "the report is not in the offline share queue";
    ASSERT_NO_FATAL_FAILURE(replay("sharing/online"));
    ASSERT_TRUE(e2e::waitUntil([&] { return reports().size() == 2; }, 30000)) << reports().size();
    EXPECT_TRUE(e2e::waitUntil([&] { return queued() == 0; }, 10000)) << queued();
    // Nothing more arrives: no second replay of the same entry.
    EXPECT_FALSE(e2e::waitUntil([&] { return reports().size() > 2; }, 5000)) << reports().size();

    // The page heard each share's answer once: Cancel false, Copy Link true, the mail kept in the outbox false
    // (it was not sent), Safari true, the report true, the queued report false (it ends there; its replay is
    // the queue's).
    const auto answers = m_driver.eval("JSON.stringify(window.shareAnswers)");
    ASSERT_TRUE(answers) << m_driver.error().toStdString();
    EXPECT_EQ(answers->toString().toStdString(), "[false,true,false,true,true,false]");
}

TEST_F(SharingEndToEnd, SubmissionPageAndBookmarkServiceFromTheMenu)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));

    // Reddit: the browser opens the phone's submission page of the fake, filled with the item's title and its
    // link (shortened by the product server first), and the page's address is on the pasteboard.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/reddit"));
    expectScreenshot("sharing-reddit.png");
    const QList<devserver::RecordedRequest> submitted = serviceRequests("submit");
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0].path, "/reddit/submit.compact");
    EXPECT_TRUE(submitted[0].param("url").startsWith(m_server.url() + "/s/")) << submitted[0].param("url").toStdString();
    const std::optional<QString> pasted = m_driver.pasteboard();
    ASSERT_TRUE(pasted) << m_driver.error().toStdString();
    const QUrl page(*pasted);
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery).toString(), serviceBaseUrl("submit") + "/reddit/submit.compact")
        << pasted->toStdString();
    EXPECT_EQ(QUrlQuery(page).queryItemValue("url", QUrl::FullyDecoded), submitted[0].param("url"));
    EXPECT_EQ(QUrlQuery(page).queryItemValue("title", QUrl::FullyDecoded), submitted[0].param("title"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/reddit-done"));
    // The list page is in front again: the item it shared is the one the submission page got.
    const auto shared = m_driver.eval("JSON.stringify(window.sharedItems)");
    ASSERT_TRUE(shared) << m_driver.error().toStdString();
    const QVariantList items = QJsonDocument::fromJson(shared->toString().toUtf8()).toVariant().toList();
    ASSERT_EQ(items.size(), 1) << shared->toString().toStdString();
    const QVariantMap item = items[0].toMap();
    ASSERT_FALSE(item.value("title").toString().isEmpty()) << shared->toString().toStdString();
    EXPECT_EQ(submitted[0].param("title"), item.value("title").toString());
    EXPECT_EQ(lastRequest("shorten").param("url"), item.value("url").toString());

    // Pinboard: the login form refuses a wrong password with the service's answer, takes the right one, and the
    // share form sends the bookmark.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/pinboard-refused"));
    expectScreenshot("sharing-pinboard-login.png");
    expectScreenshot("sharing-pinboard-refused.png");
    ASSERT_NO_FATAL_FAILURE(replay("sharing/pinboard-saved"));
    expectScreenshot("sharing-pinboard-form.png");
    // Two checks of the login (the wrong password, then the right one), one bookmark added.
    QStringList added;
    int checks = 0;
    for (const devserver::RecordedRequest& request : serviceRequests("pinboard")) {
        if (request.path == "/v1/posts/add")
            added << request.param("url");
        checks += request.path == "/v1/posts/get";
    }
    EXPECT_EQ(checks, 2);
    ASSERT_EQ(added.size(), 1) << added.join(' ').toStdString();
    EXPECT_EQ(added[0], item.value("url").toString());

    // The password lives in the keychain only: not in the defaults, nor in the program's log, nor the wrong one.
    EXPECT_EQ(Plist::readFile(m_home.filePath("app/Library/Keychains/keychain.plist"))
                  .toMap().value("RLY_AUTHRLYPinboard").toMap().value("password").toString(),
              "demo");
    const QByteArray basic = QByteArray("demo:demo").toBase64();
    QDirIterator preferences(m_home.filePath("app/Library/Preferences"), QDir::Files, QDirIterator::Subdirectories);
    int preferenceFiles = 0;
    while (preferences.hasNext()) {
        QFile file(preferences.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        ++preferenceFiles;
        EXPECT_FALSE(bytes.contains("not-the-password-7f3a")) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(basic)) << file.fileName().toStdString();
        EXPECT_FALSE(bytes.contains("RLY_AUTHRLYPinboard")) << file.fileName().toStdString();
    }
    EXPECT_GT(preferenceFiles, 0) << "no defaults written";
    const QString log = m_driver.wholeProgramOutput();
    EXPECT_FALSE(log.contains("not-the-password-7f3a"));
    EXPECT_FALSE(log.contains(QString::fromLatin1(basic)));
}

// Send to Friend from a list row: the recipient typed as an address becomes the demo friend's token; demo has no
// name yet, so Send asks for one and saves it without a password; "Sent!" comes once the share left the queue, then
// the page about the profile photo. The friend has the share waiting, with the comment.
TEST_F(SharingEndToEnd, SendToFriendAsksForANameAndTheShareWaitsInTheFriendsInbox)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));
    ASSERT_NO_FATAL_FAILURE(waitForQuietStatusBar());
    const int waitingBefore = int(pendingComments("sam").size());

    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/send-to-friend"));
    expectScreenshot("sharing-send-to-friend.png");
    expectScreenshot("sharing-send-to-friend-prompt.png");
    expectScreenshot("sharing-send-to-friend-avatar.png");

    ASSERT_TRUE(e2e::waitUntil([&] { return int(pendingComments("sam").size()) > waitingBefore; }, 20000));
    EXPECT_EQ(pendingComments("sam").last(), "Thought of you");
    EXPECT_GT(serverActionCount("shared_to"), 0);
}

// Google Reader (the loopback fake alone: the service has closed): its login form refuses a wrong password with
// the service's answer; a new share signs in with the right one and saves the note with the item's link. The
// address and password are kept in the keychain file only; the session the fake handed out stays in memory: not
// in the cookie file, the defaults or the log, nor is the wrong password.
TEST_F(SharingEndToEnd, GoogleReaderRefusesAWrongPasswordAndSavesANote)
{
    const QString wrongPassword = "not-the-password-3e8b";
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));
    ASSERT_NO_FATAL_FAILURE(waitForQuietStatusBar()); // the login form's screenshot shows no download bar

    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/googlereader-refused"));
    expectScreenshot("sharing-googlereader-login.png");
    EXPECT_EQ(readerSessionsIssued(), 0);
    EXPECT_FALSE(keychain().contains("RLYGoogleReader")) << "a refused login is not kept";

    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/googlereader-saved"));
    expectScreenshot("sharing-googlereader-form.png");
    EXPECT_EQ(requestsTo("googlereader", "POST", "/accounts/ClientLogin").size(), 2);
    EXPECT_EQ(readerSessionsIssued(), 1);
    const QList<devserver::GoogleReaderFake::Note> notes = readerNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].snippet, "for the weekend");
    const auto items = m_driver.eval("JSON.stringify(window.sharedItems)");
    ASSERT_TRUE(items) << m_driver.error().toStdString();
    const QVariantList shared = QJsonDocument::fromJson(items->toString().toUtf8()).toVariant().toList();
    ASSERT_FALSE(shared.isEmpty());
    EXPECT_EQ(notes[0].url, shared.last().toMap().value("url").toString());

    EXPECT_EQ(Plist::readFile(m_home.filePath("app/Library/Keychains/keychain.plist"))
                  .toMap().value("RLY_AUTHRLYGoogleReader").toMap().value("password").toString(),
              "demo");
    const QStringList session = handedOut("session SID") + handedOut("session LSID") + handedOut("session Auth");
    ASSERT_EQ(session.size(), 3);
    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(QStringList{wrongPassword} + session + handedOut("edit token")));
}

// The computer's own Twitter account: the menu's Twitter opens the system composer, filled with the item's title
// and its link; Post sends it, signed with the account, to the Twitter fake, and the page hears it was shared.
TEST_F(SharingEndToEnd, TwitterThroughTheComputersAccount)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));
    ASSERT_NO_FATAL_FAILURE(signInSystemAccount(devserver::StatusPostFake::Service::Twitter));

    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-post"));
    expectScreenshot("sharing-twitter-composer.png");

    QStringList posted;
    for (const devserver::RecordedRequest& request : serviceRequests("twitter")) {
        if (request.method == "POST" && request.path == "/1.1/statuses/update.json")
            posted << request.param("status");
    }
    ASSERT_EQ(posted.size(), 1) << posted.join('|').toStdString();
    const auto shared = m_driver.eval("JSON.stringify(window.sharedItems)");
    ASSERT_TRUE(shared) << m_driver.error().toStdString();
    const QVariantList items = QJsonDocument::fromJson(shared->toString().toUtf8()).toVariant().toList();
    ASSERT_EQ(items.size(), 1) << shared->toString().toStdString();
    const QString title = items[0].toMap().value("title").toString();
    ASSERT_FALSE(title.isEmpty());
    // The title (shortened only if it had to be) and the link the product server shortened.
    EXPECT_TRUE(posted[0].startsWith(title.left(40))) << posted[0].toStdString();
    EXPECT_TRUE(posted[0].contains(m_server.url() + "/s/")) << posted[0].toStdString();

    // A quote longer than a post, from the reader: the composer holds its start between curly quotes, cut with an
    // ellipsis, and the post fits.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/reader-quote"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-quote"));
    expectScreenshot("sharing-twitter-quote.png");
    posted.clear();
    for (const devserver::RecordedRequest& request : serviceRequests("twitter")) {
        if (request.method == "POST" && request.path == "/1.1/statuses/update.json")
            posted << request.param("status");
    }
    ASSERT_EQ(posted.size(), 2) << posted.join('|').toStdString();
    const QString quote = posted[1];
    EXPECT_TRUE(quote.startsWith(u'\u201C')) << quote.toStdString();
    EXPECT_TRUE(quote.contains(QStringLiteral("\u2026\u201D"))) << quote.toStdString();
    EXPECT_FALSE(quote.contains(QChar::SoftHyphen)) << "the article's soft hyphens went into the post";
    // The link counts as 20 characters.
    const qsizetype link = quote.indexOf(m_server.url() + "/s/");
    ASSERT_GT(link, 0) << quote.toStdString();
    EXPECT_LE(link + 20, 140) << quote.toStdString();
}

// The program's own Twitter sharer (no account of the computer's): its login form refuses a wrong password and
// takes the right one; the composer counts what is left of 140 (the link as 20); Send posts once. When Twitter no
// longer takes the stored token, the login form comes back (under the alert that asks to log in again, the share
// going on), and the share arrives once after the new sign-in. Offline the share is queued and arrives once when the network is back. No password, token or
// token secret is left where it does not belong.
TEST_F(SharingEndToEnd, TwitterSignedInOnItsOwnLoginForm)
{
    const QString wrongPassword = "not-the-password-5d1c";
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));
    const QString update = "/1.1/statuses/update.json";
    const qsizetype tokensBefore = handedOut("access token").size();

    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-login-refused"));
    // The wrong password got one access-token call and nothing was kept.
    EXPECT_EQ(requestsTo("twitter", "POST", "/oauth/access_token").size(), 1);
    EXPECT_EQ(handedOut("access token").size(), tokensBefore);
    EXPECT_FALSE(keychain().contains("RLYTwitter"));

    ASSERT_NO_FATAL_FAILURE(waitForQuietStatusBar());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-login"));
    expectScreenshot("sharing-twitter-login.png");
    expectScreenshot("sharing-twitter-own-composer.png");
    const QString left = shownBy("Characters left");
    ASSERT_FALSE(left.isEmpty());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-send"));
    const QList<devserver::RecordedRequest> posts = requestsTo("twitter", "POST", update);
    ASSERT_EQ(posts.size(), 1);
    const QString status = posts[0].param("status");
    const QString link = m_server.url() + "/s/";
    const qsizetype at = status.indexOf(link);
    ASSERT_GT(at, 0) << status.toStdString();
    // The link runs to the end or the next blank; it counts as 20 of the 140, the rest as it is.
    qsizetype end = status.indexOf(u' ', at);
    if (end < 0)
        end = status.size();
    EXPECT_EQ(left.toInt(), 140 - (status.size() - (end - at) + 20)) << left.toStdString() << " for " << status.toStdString();
    EXPECT_EQ(twitterPosts(), QStringList{status});
    ASSERT_GT(handedOut("access token").size(), tokensBefore);

    // The token is refused from now on: the share asks for the sign-in again and then arrives, once.
    ASSERT_TRUE(m_server.steer("twitter", "revoke-user-tokens"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-signed-out"));
    EXPECT_FALSE(m_driver.waitForLabel("Close", std::nullopt, 1000)) << "an alert shows after the new sign-in";
    ASSERT_TRUE(e2e::waitUntil([&] { return twitterPosts().size() == 2; }, 20000)) << twitterPosts().join('|').toStdString();
    EXPECT_EQ(requestsTo("twitter", "POST", update).size(), 3) << "the refused post, then the one after the sign-in";
    EXPECT_EQ(twitterPosts().value(1).remove("Again: ").toStdString(), status.toStdString()) << "not the edited status";

    // Offline: queued, not sent; once the network is back it arrives, once, and leaves the queue.
    ASSERT_NO_FATAL_FAILURE(replay("sharing/offline"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/twitter-queued"));
    EXPECT_EQ(twitterPosts().size(), 2) << "sent while offline";
    EXPECT_EQ(queued(), 1) << "the status is not in the offline share queue";
    const QStringList secrets = QStringList{wrongPassword} + handedOut();
    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(secrets)); // the queue file holds the share now
    ASSERT_NO_FATAL_FAILURE(replay("sharing/online"));
    ASSERT_TRUE(e2e::waitUntil([&] { return twitterPosts().size() == 3; }, 30000)) << twitterPosts().size();
    EXPECT_TRUE(e2e::waitUntil([&] { return queued() == 0; }, 10000)) << queued();
    EXPECT_FALSE(e2e::waitUntil([&] { return twitterPosts().size() > 3; }, 5000)) << twitterPosts().size();
    // Offline the link was not shortened: the status has the item's own link.
    const QString later = twitterPosts().value(2);
    EXPECT_TRUE(later.contains("Later: ") && later.contains(status.left(at))) << later.toStdString();
    EXPECT_FALSE(later.contains(link)) << later.toStdString();

    // The current token is in the keychain file, and nothing secret anywhere else.
    ASSERT_NO_FATAL_FAILURE(expectTokenSecretInKeychain());
    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(QStringList{wrongPassword} + handedOut()));
}

// Tumblr: its authorization page shows in the program; Allow leads to the share form, where the Blog list takes
// the second blog instead of the first; Send posts the link to that blog alone, once. The token and its secret
// stay in the keychain.
TEST_F(SharingEndToEnd, TumblrAuthorizedOnItsOwnPage)
{
    ASSERT_NO_FATAL_FAILURE(openTheShareMenu());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/tumblr-page"));
    expectScreenshot("sharing-tumblr-page.png");
    expectScreenshot("sharing-tumblr-form.png");
    ASSERT_NO_FATAL_FAILURE(replay("sharing/tumblr-post"));
    ASSERT_TRUE(e2e::waitUntil([&] { return !tumblrPosts().isEmpty(); }, 20000));
    EXPECT_FALSE(e2e::waitUntil([&] { return tumblrPosts().size() > 1; }, 3000));
    const QList<devserver::TumblrFake::Post> posts = tumblrPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].blog, "longreads-demo.tumblr.com");
    EXPECT_EQ(posts[0].value("type"), "link");
    // The item's own link (Tumblr's links are not shortened), as the list page shared it.
    const auto shared = m_driver.eval("JSON.stringify(window.sharedItems.map(function (i) { return i.url; }))");
    ASSERT_TRUE(shared) << m_driver.error().toStdString();
    const QStringList urls = QJsonDocument::fromJson(shared->toString().toUtf8()).toVariant().toStringList();
    ASSERT_EQ(urls.size(), 1) << shared->toString().toStdString();
    EXPECT_EQ(posts[0].value("url").toStdString(), urls[0].toStdString());

    ASSERT_NO_FATAL_FAILURE(expectTokenSecretInKeychain());
    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(handedOut()));
}

// Evernote: its authorization page shows in the program; Allow leads to the form, where another notebook and a new
// tag are chosen, full text on. The note holds the saved article's text, its pictures at the page's own addresses
// (none on this machine's disk), and is listed on the server's "/svc/" page. Only the missing tag is created.
TEST_F(SharingEndToEnd, EvernoteSignsInAndClipsTheArticlesFullText)
{
    ASSERT_NO_FATAL_FAILURE(openTheShareMenu());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/evernote-page"));
    expectScreenshot("sharing-evernote-page.png");
    expectScreenshot("sharing-evernote-form.png");
    ASSERT_NO_FATAL_FAILURE(replay("sharing/evernote-send"));
    ASSERT_TRUE(e2e::waitUntil([&] { return !evernoteNotes().isEmpty(); }, 20000)) << evernoteProblem().toStdString();
    EXPECT_FALSE(e2e::waitUntil([&] { return evernoteNotes().size() > 1; }, 3000));
    const devserver::EvernoteFake::Note note = evernoteNotes().value(0);
    EXPECT_EQ(note.notebook, "Field Notes");
    EXPECT_EQ(note.title, "The Quiet Return of the Night Train");
    EXPECT_TRUE(note.url.contains("night-trains")) << note.url.toStdString();
    QStringList tags = note.tags;
    std::transform(tags.begin(), tags.end(), tags.begin(), [](const QString& t) { return t.toCaseFolded(); });
    EXPECT_EQ(tags, QStringList({"travel", "night trains"})) << note.tags.join('|').toStdString();
    EXPECT_EQ(evernoteTagNames().filter("travel", Qt::CaseInsensitive).size(), 1) << "a tag of another case was made";
    EXPECT_TRUE(evernoteTagNames().contains("night trains"));

    // The article's own text, its pictures at the page's server, nothing of this machine's files or of the reader's
    // header.
    const QString images = m_server.url() + "/demo/images/";
    const QRegularExpression pageImage("<img src=['\"]" + QRegularExpression::escape(images));
    EXPECT_TRUE(note.content.contains(pageImage)) << note.content.left(2000).toStdString();
    EXPECT_GT(note.content.count("<p"), 3);
    for (const QString& local : {QString("file:"), m_home.path(), QString("MGN_header"), QString("MGN_img"), QString("TOPOFCTN")})
        EXPECT_FALSE(note.content.contains(local)) << local.toStdString();
    EXPECT_TRUE(note.content.contains("Original Page:"));

    // Listed on the server's page of what the fakes hold.
    QNetworkAccessManager network;
    QNetworkReply* listing = network.get(QNetworkRequest(QUrl(m_server.url() + "/svc/")));
    ASSERT_TRUE(e2e::waitUntil([&] { return listing->isFinished(); }, 10000));
    EXPECT_TRUE(QString::fromUtf8(listing->readAll()).contains("The Quiet Return of the Night Train"));
    listing->deleteLater();

    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(handedOut()));
}

// The reader's selection menu: its Share opens the share sheet with the selected paragraph quoted in the composer;
// a swipe across the content brings the services page and another the composer again; Cancel closes the sheet.
TEST_F(SharingEndToEnd, TheSelectionsShareOpensTheSheetWithTheQuote)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(waitForQuietStatusBar());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/reader-select"));
    const auto selected = m_driver.eval("window.getSelection().toString()");
    ASSERT_TRUE(selected) << m_driver.error().toStdString();
    const QString quote = selected->toString().remove(QChar::SoftHyphen).trimmed();
    ASSERT_GT(quote.size(), 20);
    ASSERT_NO_FATAL_FAILURE(replay("sharing/reader-sheet"));
    EXPECT_TRUE(m_driver.waitForShown(quote, 10000)) << "the quote does not show: " << quote.toStdString();
    expectScreenshot("sharing-sheet-quote.png");
    ASSERT_NO_FATAL_FAILURE(replay("sharing/sheet-swipe"));
    expectScreenshot("sharing-sheet-services.png");
}

// Facebook (no account of the computer's): its sign-in page shows in the program; Allow signs on and the feed
// dialog comes with the item; the message written there goes with Share, once. The token stays in the keychain.
TEST_F(SharingEndToEnd, FacebookSignsOnAndPostsThroughTheFeedDialog)
{
    ASSERT_NO_FATAL_FAILURE(openTheShareMenu());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/facebook-page"));
    expectScreenshot("sharing-facebook-page.png");
    expectScreenshot("sharing-facebook-dialog.png");
    ASSERT_NO_FATAL_FAILURE(replay("sharing/facebook-post"));
    ASSERT_TRUE(e2e::waitUntil([&] { return !facebookPosts().isEmpty(); }, 20000));
    EXPECT_FALSE(e2e::waitUntil([&] { return facebookPosts().size() > 1; }, 3000));
    const QList<devserver::FacebookDialogFake::Post> posts = facebookPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].message, "Worth a read");
    EXPECT_FALSE(posts[0].link.isEmpty());
    EXPECT_FALSE(posts[0].name.isEmpty());

    const QStringList tokens = handedOut("Facebook access token");
    ASSERT_FALSE(tokens.isEmpty());
    EXPECT_TRUE(keychain().contains(tokens.last().toUtf8())) << "the token is not in the keychain";
    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(handedOut()));
}

// Buffer: approved on its own page (the code read from the page's title), the composer shows the account's
// profiles with the first picked; Facebook picked too, Done adds the update with the link the service shortened to
// both profiles, once; the server's "/svc/" page lists the call. The token stays in the keychain.
TEST_F(SharingEndToEnd, BufferApprovedProfilesPickedAndTheUpdateListed)
{
    ASSERT_NO_FATAL_FAILURE(replay("1-first-run"));
    ASSERT_NO_FATAL_FAILURE(replay("2-sign-in"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/listen-items"));

    ASSERT_NO_FATAL_FAILURE(waitForQuietStatusBar());
    ASSERT_NO_FATAL_FAILURE(replay("sharing/row-share"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/more"));
    ASSERT_NO_FATAL_FAILURE(replay("sharing/buffer-post"));
    expectScreenshot("sharing-buffer-page.png");
    expectScreenshot("sharing-buffer-composer.png");
    ASSERT_TRUE(e2e::waitUntil([&] { return !bufferUpdates().isEmpty(); }, 20000));
    EXPECT_FALSE(e2e::waitUntil([&] { return bufferUpdates().size() > 1; }, 3000));
    const QList<devserver::BufferFake::Update> updates = bufferUpdates();
    ASSERT_EQ(updates.size(), 1);
    const QJsonArray demo = devserver::BufferFake::demoProfiles(2);
    EXPECT_EQ(updates[0].profileIds, (QStringList{demo[0].toObject().value("id").toString(), demo[1].toObject().value("id").toString()}));
    ASSERT_FALSE(bufferShortened().isEmpty()) << "no link was shortened";
    EXPECT_TRUE(updates[0].text.contains("https://buff.ly/")) << updates[0].text.toStdString();

    // The "/svc/" page shows what the fake received.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(m_server.url() + "/svc/")));
    ASSERT_TRUE(e2e::waitUntil([&] { return reply->isFinished(); }, 10000));
    const QString listing = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    EXPECT_TRUE(listing.contains("/1/updates/create.json")) << listing.left(400).toStdString();
    EXPECT_TRUE(listing.contains("/1/updates/shorten.json"));

    const QStringList tokens = handedOut("OAuth 2 access token");
    const QByteArray kept = keychain();
    EXPECT_TRUE(std::any_of(tokens.begin(), tokens.end(), [&](const QString& t) { return kept.contains(t.toUtf8()); }))
        << "Buffer's token is not in the keychain";
    ASSERT_NO_FATAL_FAILURE(expectSecretsKept(handedOut()));
}

} // namespace
