// OAuth 1.0 signing beside its floor: signing 10,000 status requests (base string, HMAC-SHA1, the header and the
// request around it, a fresh nonce and time each) against 10,000 HMAC-SHA1 over the same base strings made
// beforehand; goal: at most 3 times the floor (release build, one run).
#include "BenchMain.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/net/OAuth.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUrl>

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

} // namespace

int main(int argc, char** argv)
{
    return bench::run<QCoreApplication>(argc, argv);
}
