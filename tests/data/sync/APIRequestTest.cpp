// Server calls against the loopback product server: the fields each call carries and their order, signing,
// the reply rules, the alert matrix, the verify-account path, cancelling, and failures of the connection.
#include "SyncTestSupport.h"

#include "data/sync/MGNGUID.h"
#include "data/sync/STWTracker.h"
#include "support/PictureFiles.h"
#include "support/servers/LoopbackServer.h"

#include "data/extras/AppSettings.h"
#include "data/extras/NetworkActivity.h"
#include "platform/foundation/MainQueue.h"
#include <QThread>
#include "platform/foundation/PercentEscape.h"

using namespace synctest;

namespace {

// Read afresh at each call. The signature tests pass it to DevServer::signature to work out the
// expected sig_hash apart from the request code, so both sides depend on the same settings entry.
QString settingsSecret()
{
    return AppSettings::string(QStringLiteral("APISigningSecret"));
}

// Adds nothing to ServerTest. It only gives these tests a suite name of their own, so a helper
// that the other suites need as well belongs in the base.
class APIRequestTest : public ServerTest {};

// No guid is stored here, so both calls have to wait for one before they can go out. The request
// counts then tell a shared fetch from one fetch for each call.
TEST_F(APIRequestTest, StatWithoutGuidFetchesOneGuidThenGoesOutOnce)
{
    ReplyRecorder first, second;
    // The first call has no parameters and the second has "c=1". The empty one is kept for the
    // check of the body below, where nothing stands before the first "&".
    auto a = APIRequest::initWithMethod("stat", false, QString(), QString(), 0, first.callback());
    auto b = APIRequest::initWithMethod("stat", false, "c=1", QString(), 0, second.callback());
    APIRequestQueue::shared()->performAPIRequest(a);
    APIRequestQueue::shared()->performAPIRequest(b);

    // The counts below are settled only when both calls have been answered.
    ASSERT_TRUE(test::waitUntil([&] { return first.calls() == 1 && second.calls() == 1; }));
    EXPECT_TRUE(a->success()) << a->errorMessage().toStdString();
    EXPECT_TRUE(b->success()) << b->errorMessage().toStdString();
    // A count of 2 would mean that each waiting call had fetched a guid for itself.
    EXPECT_EQ(server.requestCount("guid"), 1);
    EXPECT_EQ(server.requestCount("stat"), 2);
    EXPECT_FALSE(MGNGUID::mainGUID()->guid().isEmpty());

    // Empty parameters: the body begins with "&", the consumer key, then the guid; no signature while signed out.
    const QByteArray body = a->sentBody();
    EXPECT_TRUE(body.startsWith("&consumer_key=" + APIRequest::consumerKey().toUtf8() + "&guid="))
        << body.constData();
    EXPECT_FALSE(body.contains("sig_hash"));
}

TEST_F(APIRequestTest, LoginCallCarriesFieldsInOrderWithAValidSignature)
{
    // With a guid and an account in place the call has nothing to fetch first, so the last "get"
    // on the server is this one.
    storeGuid();
    const QString token = signIn();
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, "since=5", "sync", 1, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_TRUE(r->success()) << r->errorMessage().toStdString();
    EXPECT_EQ(r->JSONResponse().value("status").toInt(), 1);

    const devserver::RecordedRequest sent = server.lastRequest("get");
    // Comparing the lists checks the order as well as the names, and a field too many fails too.
    // No guid is among them although one is stored: the signed-in call carries access_token.
    EXPECT_EQ(paramNames(sent), (QStringList{"since", "access_token", "consumer_key", "oauth_timestamp",
                                             "oauth_nonce", "sig_hash"}));
    EXPECT_EQ(sent.param("access_token"), token);
    EXPECT_EQ(sent.param("oauth_nonce").size(), 16);
    // The expected value is worked out from the timestamp and nonce that reached the server, so
    // the check holds whatever values the request chose. The access token is part of the
    // signature.
    EXPECT_EQ(sent.param("sig_hash"), devserver::DevServer::signature(sent.param("oauth_timestamp"),
                                                                      sent.param("oauth_nonce"), token,
                                                                      settingsSecret()));
    EXPECT_EQ(sent.headers.value("user-agent"), APIRequest::userAgentString());
    EXPECT_EQ(sent.headers.value("x-accept"), "application/json");
    // Level 1 is one at which failures are shown, so an empty list means that no alert was raised,
    // not that one was held back.
    EXPECT_TRUE(prompts->prompts().isEmpty());
}

// A reply is given once and its callback let go with it: a callback that keeps the request it was given makes no
// cycle that keeps both for the rest of the process.
TEST_F(APIRequestTest, TheCallbackIsLetGoOnceItHasTheReply)
{
    storeGuid();
    signIn();
    // The test and the callback's capture share this holder. Once the reply is stored in it, the
    // chain runs from request to callback to holder and back to the request, and only dropping the
    // callback breaks it.
    auto kept = std::make_shared<APIRequestPtr>();
    auto r = APIRequestQueue::shared()->request("get", true, "since=5", "sync", 0,
                                                [kept](const APIRequestPtr& request) { *kept = request; });
    ASSERT_TRUE(test::waitUntil([&] { return *kept != nullptr; }));
    EXPECT_FALSE(r->callback()) << "the callback is dropped after it ran";
    // A weak pointer watches the request without keeping it alive.
    const std::weak_ptr<APIRequest> request = r;
    r.reset();
    // This gives up the test's share of the holder. If the callback still existed, its own share
    // would keep the holder, and through it the request, alive.
    kept.reset();
    // Polled rather than checked once, as another holder may let go a moment after the callback
    // has run.
    EXPECT_TRUE(test::waitUntil([&] { return request.expired(); })) << "nothing holds the request after its reply";
}

TEST_F(APIRequestTest, UserAgentNamesAppDeviceAndStore)
{
    // Nine fields parted by semicolons; the comma in "iPhone4,1" belongs to its field. Only the
    // version is read from the settings, so a change to one of the other eight must be made here
    // too.
    EXPECT_EQ(APIRequest::userAgentString(), "Stowly;Free;" + AppSettings::string("CFBundleShortVersionString")
                                                 + ";Linux;6.1;Apple;iPhone4,1;Mobile;App Store");
}

TEST_F(APIRequestTest, TextCallIsSignedButCarriesNeitherKeyNorToken)
{
    const QString token = signIn();
    const QString page = server.addPage("/story.html", "<html><head><title>A story</title></head><body><p>"
                                                       + QByteArray("Words of a story. ").repeated(40) + "</p></body></html>");
    ReplyRecorder reply;
    // The page address contains ":" and "/", so it is escaped to travel as one parameter value.
    // The server decodes it, which is why the check below compares with the plain address.
    auto r = APIRequest::initWithMethod("text", true, "url=" + percentEscape(page), "download", 0, reply.callback());
    r->start();
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_TRUE(r->success()) << r->errorMessage().toStdString();
    // The request was created with login set to true, yet it reports false: for "text" the request
    // itself turns the flag off.
    EXPECT_FALSE(r->login());
    const devserver::RecordedRequest sent = server.lastRequest("text");
    // The four names leave no room for consumer_key, access_token or guid, while the signature
    // fields are still there.
    EXPECT_EQ(paramNames(sent), (QStringList{"url", "oauth_timestamp", "oauth_nonce", "sig_hash"}));
    EXPECT_EQ(sent.param("url"), page);
    // The call goes to the text service's own address, not to a method below the API base.
    EXPECT_TRUE(r->urlStr().startsWith(server.textServiceUrl()));
}

TEST_F(APIRequestTest, DefaultHostsAreHttps)
{
    // Empty addresses take away the replacements, so that the defaults apply again.
    APIRequest::setServerURLs({}, {});
    // With either variable set, the checks below would judge the environment and not the defaults,
    // so the test is skipped instead of failing.
    if (!qEnvironmentVariableIsEmpty("STW_API_BASE_URL") || !qEnvironmentVariableIsEmpty("STW_TEXT_SERVICE_URL"))
        GTEST_SKIP() << "hosts overridden from the environment";
    EXPECT_TRUE(APIRequest::apiBaseURL().startsWith("https://"));
    EXPECT_TRUE(APIRequest::apiBaseURL().endsWith("/v3/"));
    EXPECT_TRUE(APIRequest::textServiceURL().startsWith("https://"));
    EXPECT_TRUE(APIRequest::textServiceURL().endsWith("/v3beta/mobile"));
}

TEST_F(APIRequestTest, OnlyHttpsOrLoopbackServersReplaceTheSettings)
{
    // Each address breaks a different half of the rule: the first is plain http to a host that is
    // not loopback, the second is loopback but neither http nor https. Both fall back to the
    // settings.
    APIRequest::setServerURLs("http://api.elsewhere.example/v3/", "ftp://127.0.0.1/x");
    EXPECT_EQ(APIRequest::apiBaseURL(), AppSettings::string("APIBaseURL"));
    EXPECT_EQ(APIRequest::textServiceURL(), AppSettings::string("TextServiceURL"));
    // Both are accepted: https may name another host, and plain http is allowed for localhost. The
    // API base gains the slash it lacks, from "/v3" to "/v3/", because method names are appended
    // to it; the text address stays as given.
    APIRequest::setServerURLs("https://staging.example/v3", "http://localhost:8080/v3beta/mobile");
    EXPECT_EQ(APIRequest::apiBaseURL(), "https://staging.example/v3/");
    EXPECT_EQ(APIRequest::textServiceURL(), "http://localhost:8080/v3beta/mobile");
}

TEST_F(APIRequestTest, SignedTokenCallWithoutRequestTokenFailsCleanly)
{
    ReplyRecorder reply;
    // The parameters hold only "app=7". This method signs with a request token taken from its own
    // parameters, so without one there is nothing to sign with.
    auto r = APIRequest::initWithMethod("oauth/request_meta", false, "app=7", "connect", 1, reply.callback());
    storeGuid();
    r->start();
    // The failure comes through the callback like a server's answer, so a caller needs no second
    // path for it.
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_FALSE(r->success());
    EXPECT_EQ(r->errorMessage(), "Could not find a request token in parameters");
    // The error is found before anything is sent.
    EXPECT_EQ(server.requestCount("oauth/request_meta"), 0);
}

TEST_F(APIRequestTest, SignedTokenCallSignsWithTheRequestToken)
{
    storeGuid();
    // Signing in supplies an access token that would be the wrong one to sign with. The signature
    // below matches only if "rt-123" from the parameters was used instead.
    signIn();
    ReplyRecorder reply;
    auto r = APIRequest::initWithMethod("oauth/request_meta", false, "request_token=rt-123&app=7", "connect", 0,
                                        reply.callback());
    r->start();
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    const devserver::RecordedRequest sent = server.lastRequest("oauth/request_meta");
    // Stops here if nothing arrived, since the checks that follow would only compare fields of an
    // empty record.
    ASSERT_FALSE(sent.isNull());
    EXPECT_EQ(sent.param("sig_hash"), devserver::DevServer::signature(sent.param("oauth_timestamp"),
                                                                      sent.param("oauth_nonce"), "rt-123",
                                                                      settingsSecret()));
}

TEST_F(APIRequestTest, LoggedInFormDataIsSignedWithTheSettingsSecret)
{
    // The first thing this process signs: nothing has started a request before it.
    STWUser::loggedInUser()->setAccessToken("tok-1");
    // The form holds its signed fields before it is sent, so they can be checked without a server
    // call.
    auto form = APIRequest::loggedInFormData();
    EXPECT_EQ(form->valueForKey("consumer_key"), APIRequest::consumerKey());
    EXPECT_EQ(form->valueForKey("access_token"), "tok-1");
    EXPECT_EQ(form->valueForKey("sig_hash"),
              devserver::DevServer::signature(form->valueForKey("oauth_timestamp"), form->valueForKey("oauth_nonce"),
                                              "tok-1", settingsSecret()));
    // If the secret were empty on both sides, the signatures above would still agree, so that case
    // is ruled out separately.
    EXPECT_FALSE(settingsSecret().isEmpty());
}

TEST_F(APIRequestTest, MultipartUploadArrivesIntact)
{
    signIn();
    auto form = APIRequest::loggedInFormData();
    // A JPEG (the server keeps only pictures that decode) whose comment segment holds the default boundary,
    // CR LF pairs, NUL bytes and every byte value.
    QByteArray comment = QByteArray("\r\n--") + STWMultipartFormData::kDefaultBoundary + "\r\n" + QByteArray(300, '\0');
    // 7 and 256 have no common factor, so i * 7 cut to one byte runs through all 256 values before
    // it repeats. The 4096 steps make 16 full rounds.
    for (int i = 0; i < 4096; ++i)
        comment += char(i * 7);
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray image = test::jpegOf(picture, 80);
    // A JPEG segment's length counts its own two bytes but not the marker, hence the + 2. It is
    // stored in 16 bits, so the comment must stay below 65534 bytes.
    const int segmentLength = int(comment.size()) + 2;
    // Offset 2 is just behind the two-byte start-of-image marker. The segment is its marker FF FE,
    // the length with the high byte first, then the data. A length of 4500, which is 0x1194, would
    // be written as 0x11 0x94.
    image.insert(2, QByteArray("\xff\xfe", 2) + char(segmentLength >> 8) + char(segmentLength & 0xff) + comment);
    form->addFileNamed("avatar.jpg", image, "image");

    ReplyRecorder reply;
    // Atomic because the progress callback may run on another thread than the one polling it.
    std::atomic<int> finalProgress{0};
    auto r = APIRequest::initWithMethod("setAvatar", form, "upload your photo", 1, reply.callback());
    r->setProgressCallback([&](const APIRequestPtr&, float progress, bool final) {
        // Reports from the middle of the upload are passed over. Only one that is both final and
        // at 1.0 counts.
        if (final && progress == 1.0f)
            ++finalProgress;
    });
    APIRequestQueue::shared()->performAPIRequest(r);
    // Waits for both callbacks, as the test relies on no order between the reply and the last
    // progress report.
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1 && finalProgress == 1; }));
    ASSERT_TRUE(r->success()) << r->errorMessage().toStdString();
    // The image contains the default boundary, and a receiver would end the part there. The form
    // therefore has to settle on another one.
    EXPECT_NE(form->boundary(), STWMultipartFormData::kDefaultBoundary);

    UrlResponse response;
    UrlError error;
    UrlRequest download(QUrl(r->JSONResponse().value("url").toString()));
    // The value comes first and the header's name second.
    download.setValue("close", "Connection");
    const QByteArray stored = UrlConnection::sendSynchronousRequest(download, &response, &error);
    EXPECT_EQ(error.code, 0);
    // Compares the whole file with its added comment segment, so a changed line ending, a cut at a
    // NUL or a split at the boundary would show up.
    EXPECT_EQ(stored, image);
}

// ---- reply rules, against a plain loopback server that answers as told ----

struct ReplyCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    // The code of the HTTP status line, set apart from the Status header so that the two can
    // disagree.
    int httpStatus;
    const char* statusHeader; // null: none
    const char* contentType;
    // When it is set, the request's error message must equal it exactly.
    const char* xError;       // null: none
    bool success;
    // Kept apart from success, because a failed reply can be parsed and a successful one left as
    // text.
    bool jsonParsed;
};

// Joins the server fixture with a ReplyCase parameter, so the set-up and clean-up of ServerTest
// run anew for each case.
class ReplyRulesTest : public ServerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyRulesTest, SuccessAndJsonFollowTheHeaders)
{
    const ReplyCase c = GetParam();
    test::LoopbackServer site;
    // The case is captured by value, as the handler runs on the server's side and must not depend
    // on a local of the test. The route takes any path below /v3/.
    site.server().Post(R"(/v3/(.+))", [c](const httplib::Request&, httplib::Response& res) {
        res.status = c.httpStatus;
        // With null the header is left out altogether, which is not the same as sending it empty.
        if (c.statusHeader)
            res.set_header("Status", c.statusHeader);
        if (c.xError)
            res.set_header("X-Error", c.xError);
        res.set_content(R"({"status":1,"value":"\u00e9"})", c.contentType);
    });
    ASSERT_TRUE(site.start());
    APIRequest::setServerURLs(site.baseUrl() + "/v3/", site.baseUrl() + "/v3beta/mobile");
    ReplyRecorder reply;
    auto r = APIRequest::initWithMethod("getfriend", false, "x=1", QString(), 0, reply.callback());
    r->start();
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_EQ(r->success(), c.success);
    // The body has two members, so an empty object can only mean that it was not parsed.
    EXPECT_EQ(!r->JSONResponse().isEmpty(), c.jsonParsed);
    if (c.jsonParsed) {
        EXPECT_EQ(r->JSONResponse().value("value").toString(), QString::fromUtf8("\u00e9"));
    }
    if (c.xError) {
        EXPECT_EQ(r->errorMessage(), c.xError);
    }
    // The text of the reply is kept as it came, with the escape undecoded, whether or not the
    // reply was parsed or succeeded.
    EXPECT_EQ(r->getResponse(), QString::fromUtf8(R"({"status":1,"value":"\u00e9"})"));
}

// The Status header alone decides success: "200 OK" wins over HTTP 500, and HTTP 200 without the
// header is a failure. Parsing depends on the content type, which must be "application/json" with
// nothing after it, and takes place for failed replies as well.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyRulesTest,
    ::testing::Values(ReplyCase{"ok", 200, "200 OK", "application/json", nullptr, true, true},
                      ReplyCase{"statusHeaderWinsOverHttp500", 500, "200 OK", "application/json", nullptr, true, true},
                      ReplyCase{"noStatusHeader", 200, nullptr, "application/json", nullptr, false, true},
                      ReplyCase{"jsonWithCharsetIsNotParsed", 200, "200 OK", "application/json; charset=utf-8",
                                nullptr, true, false},
                      ReplyCase{"failedReplyStillParsed", 400, "400 Bad Request", "application/json",
                                "No such thing.", false, true},
                      ReplyCase{"textReply", 200, "200 OK", "text/plain", nullptr, true, false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

// ---- failures of the reply and of the connection ----

TEST_F(APIRequestTest, MalformedJsonBodyIsAClearError)
{
    storeGuid();
    signIn();
    server.malformedNext("get");
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, QString(), "sync", 1, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_FALSE(r->success());
    // Nothing of a body that could not be read is left for the caller to take as data.
    EXPECT_TRUE(r->JSONResponse().isEmpty());
    EXPECT_EQ(r->errorMessage(), "The server's reply could not be read.");
    ASSERT_EQ(prompts->prompts().size(), 1);
    // The title is built from the action name given with the call, here "sync".
    EXPECT_EQ(prompts->prompts().at(0).first, "Error: sync");
}

TEST_F(APIRequestTest, DroppedConnectionIsAClearError)
{
    storeGuid();
    signIn();
    // With a single drop armed, the repeated request would get through and the call would succeed.
    server.dropNext("get", 2); // the network manager sends the request again once
    ReplyRecorder reply;
    auto r = APIRequestQueue::shared()->request("get", true, QString(), "sync", 1, reply.callback());
    ASSERT_TRUE(test::waitUntil([&] { return reply.calls() == 1; }));
    EXPECT_FALSE(r->success());
    EXPECT_FALSE(r->errorMessage().isEmpty());
    EXPECT_FALSE(r->nonMajorSystemError());
    ASSERT_EQ(prompts->prompts().size(), 1);
    // The text after the blank line describes the connection error and may differ between systems,
    // so only the fixed beginning is compared.
    EXPECT_TRUE(prompts->prompts().at(0).second.startsWith("There was a problem when trying to sync.\n\n"));
}

TEST_F(APIRequestTest, CancelledRequestNeverReplies)
{
    storeGuid();
    signIn();
    // The delay leaves time to cancel while the call is still waiting for its answer.
    server.delayNext("get", 200);
    ReplyRecorder reply;
    auto r = APIRequest::initWithMethod("get", true, QString(), "sync", 1, reply.callback());
    r->start();
    // The indicator shows that the call is under way. Cancelling sooner could test a request that
    // had not begun.
    ASSERT_TRUE(test::waitUntil([&] { return networkActivityIndicatorVisible(); }));
    r->cancel();
    // No events are run between cancel() and these checks, so the state and the indicator must
    // change within the call itself.
    EXPECT_TRUE(r->finished());
    EXPECT_TRUE(r->cancelled());
    EXPECT_FALSE(networkActivityIndicatorVisible());
    // 350 ms outlasts the server's 200 ms delay, so a reply that was still going to be delivered
    // would have come by now.
    test::runEventsFor(350);
    EXPECT_EQ(reply.calls(), 0);
    EXPECT_TRUE(prompts->prompts().isEmpty());
}

TEST_F(APIRequestTest, DelegateReplyArrivesOnTheMainThread)
{
    storeGuid();
    signIn();
    // Gives no thread of its own, so the default for a delegate applies. The members are atomic so
    // that the test may poll them whichever thread writes.
    struct Receiver : APIRequestDelegate {
        std::atomic<int> calls{0};
        std::atomic<bool> onMain{false};
    } receiver;
    auto r = APIRequestQueue::shared()->request("get", true, QString(), &receiver,
                                                [&receiver](const APIRequestPtr&) {
                                                    // Stored before the counter goes up, so once calls
                                                    // reads 1 this value is already set.
                                                    receiver.onMain = isMainThread();
                                                    ++receiver.calls;
                                                },
                                                "sync", 0);
    ASSERT_TRUE(test::waitUntil([&] { return receiver.calls == 1; }));
    EXPECT_TRUE(receiver.onMain);
    EXPECT_TRUE(r->callbackOnMain());
}

TEST_F(APIRequestTest, DelegateWithItsOwnThreadGetsTheReplyThere)
{
    storeGuid();
    signIn();
    QThread worker;
    worker.start();
    struct Receiver : APIRequestDelegate {
        QThread* thread = nullptr;
        // Overriding this is how a delegate chooses the thread on which its reply is delivered.
        QThread* opThread() override { return thread; }
        std::atomic<QThread*> repliedOn{nullptr};
    } receiver;
    // Must be set before the request starts, since the request asks the delegate for its thread.
    receiver.thread = &worker;
    auto r = APIRequest::initAndStart("get", true, QString(), &receiver,
                                      [&receiver](const APIRequestPtr&) { receiver.repliedOn = QThread::currentThread(); },
                                      "sync", 0);
    ASSERT_TRUE(test::waitUntil([&] { return receiver.repliedOn != nullptr; }));
    EXPECT_EQ(receiver.repliedOn.load(), &worker);
    // A QThread must not be destroyed while it runs. Waiting also makes sure that the callback,
    // which refers to receiver, has returned before receiver goes away.
    worker.quit();
    worker.wait();
}

TEST_F(APIRequestTest, RequestTableLinksAndUnlinks)
{
    // Never started: linking works on the object alone, and an empty callback will do.
    auto r = APIRequest::initWithMethod("get", true, QString(), QString(), 0, APIRequestCallback());
    r->linkWithIdentifier("req-1");
    EXPECT_EQ(APIRequest::requestForIdentifier("req-1"), r);
    EXPECT_EQ(r->identifier(), "req-1");
    r->unlinkIdentifier();
    // Unlinking clears both directions, the entry in the table and the identifier on the request.
    EXPECT_EQ(APIRequest::requestForIdentifier("req-1"), nullptr);
    EXPECT_TRUE(r->identifier().isEmpty());
}

} // namespace
