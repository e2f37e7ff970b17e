// OAuth 1.0 sharing beside its floors, each pair in one run (release build):
//   - a Twitter status share, from Send to the answer of the loopback Twitter fake, beside an unsigned POST of the
//     same body to the same address; goal: at most 1.3 times the floor;
//   - signing 10,000 status requests (base string, HMAC-SHA1, the header and the request around it, a fresh nonce
//     and time each) beside 10,000 HMAC-SHA1 over the same base strings made beforehand; goal: at most 3 times.
#include "BenchMain.h"
#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "data/services/RLYItem.h"
#include "devserver/DevServer.h"
#include "devserver/TwitterFake.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/OAuth.h"
#include "sharing/core/RLYOAuthSharer.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/RLYWebSignInSharers.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRequests = 10000;

const QUrl& statusURL()
{
    static const QUrl url(QStringLiteral("https://api.twitter.com/1.1/statuses/update.json"));
    return url;
}

const OAuthCredentials& credentials()
{
    static const OAuthCredentials c{QStringLiteral("bench-consumer-key"), QStringLiteral("bench-consumer-secret"),
                                    QStringLiteral("1234-bench-access-token"), QStringLiteral("bench-token-secret")};
    return c;
}

// A status of about a post's length, different for every request, with an accent, an emoji and a link.
OAuthParameters statusParameters(int i)
{
    return {{QStringLiteral("status"),
             QStringLiteral("Caf\u00E9 notes %1: the bridge opened at seven \U0001F309 https://example.com/bridges/%1 "
                            "(via @Stowly)")
                 .arg(i)},
            {QStringLiteral("include_entities"), QStringLiteral("true")}};
}

const std::vector<OAuthParameters>& requests()
{
    static const std::vector<OAuthParameters> all = [] {
        std::vector<OAuthParameters> made;
        made.reserve(kRequests);
        for (int i = 0; i < kRequests; ++i)
            made.push_back(statusParameters(i));
        return made;
    }();
    return all;
}

void BM_SignTenThousandRequests(benchmark::State& state)
{
    for (auto _ : state) {
        for (const OAuthParameters& parameters : requests()) {
            UrlRequest request = oauthSignedRequest(QStringLiteral("POST"), statusURL(), parameters, credentials());
            benchmark::DoNotOptimize(request);
        }
    }
}
BENCHMARK(BM_SignTenThousandRequests)->Unit(benchmark::kMillisecond);

// The floor: the HMAC-SHA1 alone, over the base strings those requests sign (with their protocol parameters),
// made before the timing starts.
void BM_HmacTenThousandBaseStrings(benchmark::State& state)
{
    std::vector<QByteArray> baseStrings;
    baseStrings.reserve(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        OAuthParameters parameters = requests()[size_t(i)];
        parameters << qMakePair(QStringLiteral("oauth_consumer_key"), credentials().consumerKey)
                   << qMakePair(QStringLiteral("oauth_nonce"), uuidString())
                   << qMakePair(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1"))
                   << qMakePair(QStringLiteral("oauth_timestamp"), QStringLiteral("1318622958"))
                   << qMakePair(QStringLiteral("oauth_token"), credentials().token)
                   << qMakePair(QStringLiteral("oauth_version"), QStringLiteral("1.0"));
        baseStrings.push_back(oauthSignatureBaseString(QStringLiteral("POST"), statusURL(), parameters).toUtf8());
    }
    const QByteArray key =
        (percentEscape(credentials().consumerSecret) + QLatin1Char('&') + percentEscape(credentials().tokenSecret))
            .toUtf8();
    for (auto _ : state) {
        for (const QByteArray& base : baseStrings) {
            QString signature = hmacSha1Base64(key, base);
            benchmark::DoNotOptimize(signature);
        }
    }
}
BENCHMARK(BM_HmacTenThousandBaseStrings)->Unit(benchmark::kMillisecond);

// ---- a status share against the Twitter fake ----

// Runs the main thread's events until `done` holds, waking for each event rather than on a timer tick (a round
// trip here takes about a millisecond, the tick's own size); false after `timeoutMs`.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer guard; // an event at the deadline, so the wait below always wakes
    guard.start(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

devserver::DevServer* server = nullptr;
devserver::TwitterFake* twitter = nullptr;

// The status of post `n` (the service refuses a status it already has).
QString status(int n)
{
    return QStringLiteral("How bridges are built, span by span https://example.com/articles/bridges (via @Stowly) %1").arg(n);
}

bool startTwitterFake()
{
    static devserver::DevServer instance;
    static QTemporaryFile overrides;
    auto fake = std::make_unique<devserver::TwitterFake>();
    twitter = fake.get();
    if (!instance.start() || !instance.mountService(std::move(fake)) || !overrides.open())
        return false;
    server = &instance;
    overrides.write(QJsonDocument(instance.loopbackSettings()).toJson());
    overrides.flush();
    qputenv("STW_SETTINGS_OVERRIDES", overrides.fileName().toUtf8());
    AppSettings::reload();
    // The account is signed in: its token is in the keychain, as a sign-in leaves it.
    twitter->setUserToken(QStringLiteral("910000001-bench"), QStringLiteral("bench-token-secret"));
    RLY::setAuthValue(QStringLiteral("910000001-bench"), RLYOAuthSharer::kAccessKey, QStringLiteral("RLYTwitter"));
    RLY::setAuthValue(QStringLiteral("bench-token-secret"), RLYOAuthSharer::kAccessSecret, QStringLiteral("RLYTwitter"));
    registerWebSignInSharers();
    return true;
}

// Send on a composed status: the signed post, the fake's answer and the share's end.
void BM_TwitterStatusShare(benchmark::State& state)
{
    bool ended = false;
    const QString finished = QString::fromLatin1(kRLYSendDidFinishNotification);
    const QString failed = QString::fromLatin1(kRLYSendDidFailWithErrorNotification);
    for (const QString& name : {finished, failed})
        NotificationCenter::defaultCenter().addObserver(&ended, name, nullptr, [&ended](const Notification&) { ended = true; });
    static int posted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto item = RLYItem::text(status(++posted));
        item->setCustomValue(status(posted), QStringLiteral("status"));
        std::shared_ptr<RLYSharer> sharer = RLYSharer::make(QStringLiteral("RLYTwitter"));
        sharer->setItem(item);
        if (!sharer->isAuthorized()) { // the signed-in account, as before the composer showed
            state.SkipWithError("the stored token was not found");
            break;
        }
        const qsizetype before = twitter->posts().size();
        ended = false;
        state.ResumeTiming();
        sharer->tryToSend();
        if (!runUntil([&] { return ended; }, 10000) || twitter->posts().size() != before + 1) {
            state.SkipWithError(("the status did not reach the fake: " + twitter->lastProblem()).toStdString().c_str());
            break;
        }
    }
    NotificationCenter::defaultCenter().removeObserver(&ended);
}
BENCHMARK(BM_TwitterStatusShare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The floor: the same body posted to the same address without a signature (the fake answers 401).
void BM_UnsignedPostSameBody(benchmark::State& state)
{
    const QUrl url(server->serviceBaseUrl(QStringLiteral("twitter")) + QStringLiteral("/1.1/statuses/update.json"));
    int n = 0;
    for (auto _ : state) {
        UrlRequest request(url);
        request.setHttpMethod(QStringLiteral("POST"));
        request.setHttpBody(formEncode({{QStringLiteral("status"), status(++n)}}, true).toUtf8());
        request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
        bool done = false;
        auto fetcher = OAuthFetcher::fetch(request, [&done](const OAuthTicket&, const QByteArray&) { done = true; });
        if (!runUntil([&] { return done; }, 10000)) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(BM_UnsignedPostSameBody)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QApplication>(argc, argv, startTwitterFake);
}
