// OAuth 1.0 HMAC-SHA1 signing against published vectors and vectors worked out independently, and signed
// requests that an independent verifier (the devserver's OAuth check) accepts.
#include "platform/net/OAuth.h"

#include "devserver/OAuthCheck.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QUrlQuery>

namespace {

struct SignatureCase {
    const char* name;
    QString method;
    QString url;
    OAuthParameters parameters;
    QString consumerSecret;
    QString tokenSecret;
    QString baseString;
    QString signature;
};

void PrintTo(const SignatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(OAuthSignatureTest, BaseStringAndSignature)
{
    const SignatureCase& c = GetParam();
    EXPECT_EQ(oauthSignatureBaseString(c.method, QUrl(c.url), c.parameters), c.baseString);
    EXPECT_EQ(oauthSignature(c.method, QUrl(c.url), c.parameters, c.consumerSecret, c.tokenSecret), c.signature);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, OAuthSignatureTest,
    ::testing::Values(
        // The protocol's own example: a GET with query parameters, no oauth_version.
        SignatureCase{"PhotosExample", "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original",
                      {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                       {"oauth_token", "nnch734d00sl2jdk"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "137131202"},
                       {"oauth_nonce", "chapoH"}},
                      "kd94hf93k423kf44", "pfkkdhi9sl3r4s00",
                      "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
                      "dpf43f3p2l4k3l03%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26"
                      "oauth_timestamp%3D137131202%26oauth_token%3Dnnch734d00sl2jdk%26size%3Doriginal",
                      "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
        // The protocol's base-string example: repeated names sorted by value, an escaped name ("c@"), empty
        // values, escapes in the query decoded before they are encoded twice, body fields beside the query's.
        SignatureCase{"RepeatedAndEscapedNames", "POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
                      {{"c2", ""},
                       {"a3", "2 q"},
                       {"oauth_consumer_key", "9djdj82h48djs9d2"},
                       {"oauth_token", "kkk9d7dh3k39sjv7"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "137131201"},
                       {"oauth_nonce", "7d8f3e4a"}},
                      "j49sk3j29djd", "dh893hdasih9",
                      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D"
                      "%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a"
                      "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3D"
                      "kkk9d7dh3k39sjv7",
                      "r6/TJjbCOr97/+UU0NsvSne7s5g="},
        // The Twitter developer documentation's example: a status with blanks, "+", "," and "!".
        SignatureCase{"StatusUpdateExample", "post", "https://api.twitter.com/1.1/statuses/update.json",
                      {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
                       {"include_entities", "true"},
                       {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
                       {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "1318622958"},
                       {"oauth_token", "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb"},
                       {"oauth_version", "1.0"}},
                      "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw", "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE",
                      "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%3Dtrue%26"
                      "oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZ"
                      "eNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1318622958%26oauth_token%3D"
                      "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb%26oauth_version%3D1.0%26status%3DHello%252"
                      "0Ladies%2520%252B%2520Gentlemen%252C%2520a%2520signed%2520OAuth%2520request%2521",
                      "hCtSmYh+iHYCEqBWrE7C7hYmtUk="},
        // UTF-8 names, values and secrets; names that need escaping, sorted by their escaped form ("%C3%A9"
        // first, "~" last); a signed callback.
        SignatureCase{"Utf8AndEscapedNamesSortedEscaped", "GET", "https://api.example.org/1.1/search.json",
                      {{"q", QStringLiteral("caf\u00e9 & cr\u00e8me")},
                       {"a b", "1"},
                       {"a-b", "2"},
                       {QStringLiteral("\u00e9"), "3"},
                       {"~", "4"},
                       {"oauth_callback", "https://app.example/cb?x=1"},
                       {"oauth_consumer_key", "ck"},
                       {"oauth_nonce", "n0"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "1700000000"},
                       {"oauth_token", "tok"},
                       {"oauth_version", "1.0"}},
                      "cs/+&", QStringLiteral("\u00fcn\u00ef secret"),
                      "GET&https%3A%2F%2Fapi.example.org%2F1.1%2Fsearch.json&%25C3%25A9%3D3%26a%2520b%3D1%26a-b%3D2"
                      "%26oauth_callback%3Dhttps%253A%252F%252Fapp.example%252Fcb%253Fx%253D1%26oauth_consumer_key"
                      "%3Dck%26oauth_nonce%3Dn0%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1700000000"
                      "%26oauth_token%3Dtok%26oauth_version%3D1.0%26q%3Dcaf%25C3%25A9%2520%2526%2520cr%25C3%25A8me"
                      "%26~%3D4",
                      "OW/k6l1JPPtezaleyGaIh59UhPo="},
        // The base URL: scheme and host in lower case, the default port dropped, a fragment left out.
        SignatureCase{"BaseUrlDefaultPort", "GET", "HTTP://EXAMPLE.COM:80/r%20v/X?id=123#part", {}, "c", "t",
                      "GET&http%3A%2F%2Fexample.com%2Fr%2520v%2FX&id%3D123", "yoqurAKyYmqi666HjbLYVJJeiyg="},
        SignatureCase{"BaseUrlOtherPort", "GET", "https://www.example.net:8080/?q=1", {}, "c", "",
                      "GET&https%3A%2F%2Fwww.example.net%3A8080%2F&q%3D1", "Em8rKg0NAMUutxdwE6ghXOL5Huo="}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

TEST(OAuthAuthorization, HeaderHasTheProtocolParametersAndTheirSignature)
{
    const QString header = oauthAuthorization(
        "POST", QUrl("https://api.twitter.com/1.1/statuses/update.json?include_entities=true"),
        {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
        {"xvz1evFS4wEEPTGEFPHBog", "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
         "370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb", "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"},
        "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", "1318622958");
    EXPECT_EQ(header, "OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", "
                      "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\", "
                      "oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\", oauth_signature_method=\"HMAC-SHA1\", "
                      "oauth_timestamp=\"1318622958\", "
                      "oauth_token=\"370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb\", oauth_version=\"1.0\"");
}

TEST(OAuthAuthorization, ACallbackIsSignedAndSentInTheHeaderWithoutAToken)
{
    const QString header = oauthAuthorization("POST", QUrl("https://api.example.org/oauth/request_token"),
                                              {{"oauth_callback", "https://app.example/cb?x=1"}},
                                              {"ck", "cs", QString(), QString()}, "n1", "1700000001");
    EXPECT_EQ(header, "OAuth oauth_callback=\"https%3A%2F%2Fapp.example%2Fcb%3Fx%3D1\", oauth_consumer_key=\"ck\", "
                      "oauth_nonce=\"n1\", oauth_signature=\"Z0DuEvFApGQp%2Bwvrhwu87wqYtUk%3D\", "
                      "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1700000001\", oauth_version=\"1.0\"");
}

struct PlacementCase {
    const char* name;
    QString method;
    QString query; // the request URL's query afterwards
    QByteArray body;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthSignedRequestTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OAuthSignedRequestTest, ParametersGoWhereTheServerReadsThemAndTheSignatureVerifies)
{
    const PlacementCase& c = GetParam();
    const QUrl url("http://127.0.0.1:8080/1.1/items.json?existing=1");
    const UrlRequest request =
        oauthSignedRequest(c.method, url,
                           {{"q", QStringLiteral("caf\u00e9 & more")}, {"a b", "+1"}, {"oauth_callback", "oob"}},
                           {"ck", "c secret", "tok", QStringLiteral("t\u00f6ken/secret")});

    EXPECT_EQ(request.httpMethod(), c.method.toUpper());
    EXPECT_EQ(request.url().query(QUrl::FullyEncoded), c.query);
    EXPECT_EQ(request.httpBody(), c.body);
    const QString authorization = request.valueForHTTPHeaderField("Authorization");
    ASSERT_TRUE(authorization.startsWith("OAuth "));

    // What a server sees: the header's fields, the query's and the form body's.
    QMap<QString, QString> seen = devserver::oauthHeaderFields(authorization);
    EXPECT_EQ(seen.value("oauth_callback"), "oob");
    EXPECT_EQ(seen.value("oauth_token"), "tok");
    EXPECT_EQ(seen.value("oauth_consumer_key"), "ck");
    for (const QString& source : {request.url().query(QUrl::FullyEncoded), QString::fromUtf8(request.httpBody())})
        for (const auto& [name, value] : QUrlQuery(source).queryItems(QUrl::FullyDecoded))
            seen.insert(name, value);
    EXPECT_EQ(seen.value("q"), QStringLiteral("caf\u00e9 & more"));
    EXPECT_EQ(seen.value("a b"), "+1");
    EXPECT_EQ(seen.value("existing"), "1");
    EXPECT_EQ(seen.value("oauth_signature"),
              devserver::oauthSignature(c.method, "http://127.0.0.1:8080/1.1/items.json", seen, "c secret",
                                               QStringLiteral("t\u00f6ken/secret")));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, OAuthSignedRequestTest,
    ::testing::Values(PlacementCase{"Get", "get", "existing=1&a%20b=%2B1&q=caf%C3%A9%20%26%20more", {}},
                      PlacementCase{"Delete", "DELETE", "existing=1&a%20b=%2B1&q=caf%C3%A9%20%26%20more", {}},
                      PlacementCase{"Post", "POST", "existing=1", "a%20b=%2B1&q=caf%C3%A9%20%26%20more"}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(OAuthSignedRequest, APostBodyIsDeclaredAsAForm)
{
    const UrlRequest request = oauthSignedRequest("POST", QUrl("https://api.example.org/x"), {{"id", "1"}},
                                                  {"ck", "cs", "tok", "ts"});
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
}

} // namespace
