// OAuth 1.0 HMAC-SHA1 signing against published vectors and vectors worked out independently, and signed
// requests that an independent verifier (the devserver's OAuth check) accepts once (a nonce never repeats);
// tokens read from form-encoded replies; the asynchronous fetcher's ticket.
#include "platform/net/OAuth.h"

#include "devserver/OAuthCheck.h"
#include "devserver/ServiceHttp.h"
#include "platform/foundation/MainQueue.h"
#include "support/Wait.h"
#include "support/servers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QUrlQuery>

namespace {

// One signing example: the inputs, the exact base string they must give and the Base64 signature
// over it.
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

// googletest finds this by argument lookup and prints the row's name on a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const SignatureCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(OAuthSignatureTest, BaseStringAndSignature)
{
    const SignatureCase& c = GetParam();
    // The base string is checked apart from the signature. If both fail, look at the sorting,
    // escaping or URL handling; if only the signature fails, look at the key or the digest.
    EXPECT_EQ(oauthSignatureBaseString(c.method, QUrl(c.url), c.parameters), c.baseString);
    // The key joins the two escaped secrets with "&", and the "&" stays when there is no token
    // secret: the BaseUrlOtherPort row signs with "c&".
    EXPECT_EQ(oauthSignature(c.method, QUrl(c.url), c.parameters, c.consumerSecret, c.tokenSecret), c.signature);
}

// Values are escaped once when the parameters are joined and once more when the joined text goes
// into the base string. In RepeatedAndEscapedNames the query has b5=%3D%253D, which decodes to
// "=%3D"; the first escape gives "%3D%253D" and the second "%253D%25253D", as the expected text
// shows. The row's name becomes the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Vectors, OAuthSignatureTest,
    ::testing::Values(
        // The protocol's own example: a GET with query parameters, no oauth_version.
        SignatureCase{"PhotosExample", "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original",
                      {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                       {"oauth_token", "nnpp935s01sl7vtp"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "137131202"},
                       {"oauth_nonce", "chapoH"}},
                      "kd94hf93k423kf44", "pfkkdhi9sl3r4s00",
                      "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
                      "dpf43f3p2l4k3l03%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26"
                      "oauth_timestamp%3D137131202%26oauth_token%3Dnnpp935s01sl7vtp%26size%3Doriginal",
                      "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
        // The protocol's base-string example: repeated names sorted by value, an escaped name ("c@"), empty
        // values, escapes in the query decoded before they are encoded twice, body fields beside the query's.
        SignatureCase{"RepeatedAndEscapedNames", "POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
                      {{"c2", ""},
                       {"a3", "2 q"},
                       {"oauth_consumer_key", "9djdj82h48djs9d2"},
                       {"oauth_token", "kkg2d1bg8f75shh5"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "137131201"},
                       {"oauth_nonce", "7d8f3e4a"}},
                      "j49sk3j29djd", "dh893hdasih9",
                      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D"
                      "%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a"
                      "%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3D"
                      "kkg2d1bg8f75shh5",
                      "r6/TJjbCOr97/+UU0NsvSne7s5g="},
        // The Twitter developer documentation's example: a status with blanks, "+", "," and "!".
        SignatureCase{"StatusUpdateExample", "post", "https://api.twitter.com/1.1/statuses/update.json",
                      {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
                       {"include_entities", "true"},
                       {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
                       {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "1318622958"},
                       {"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
                       {"oauth_version", "1.0"}},
                      "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw", "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE",
                      "POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&include_entities%3Dtrue%26"
                      "oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26oauth_nonce%3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZ"
                      "eNu2VS4cg%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1318622958%26oauth_token%3D"
                      "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd%26oauth_version%3D1.0%26status%3DHello%252"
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
                      "GET&https%3A%2F%2Fwww.example.net%3A8080%2F&q%3D1", "Em8rKg0NAMUutxdwE6ghXOL5Huo="},
        // User information is never signed; a method in lower case is signed in capitals.
        SignatureCase{"BaseUrlUserInfo", "post", "https://user:pw@Api.Example.com:8443/1.1/a%20b?x=1", {}, "c", "t",
                      "POST&https%3A%2F%2Fapi.example.com%3A8443%2F1.1%2Fa%2520b&x%3D1", "DLwPs2fT7PJkV1KqX682xQS9KWI="},
        // An escape in the query that is no UTF-8 keeps its byte (RFC 5849 section 3.4.1.3.1): encoded once
        // more, "%E9" is "%25E9", never "%2525E9".
        SignatureCase{"QueryEscapeThatIsNoUtf8", "GET", "https://api.example.org/search?q=caf%E9", {}, "c", "t",
                      "GET&https%3A%2F%2Fapi.example.org%2Fsearch&q%3Dcaf%25E9", "oThu2ex5law8xbo5sgtx+G7rzqQ="},
        // The same in a name and in a broken UTF-8 sequence; a lower-case escape comes out in capitals, "+" is
        // a blank.
        SignatureCase{"QueryBytesInNamesAndValues", "GET", "https://api.example.org/search?q=caf%e9&n%FF=%C3%28&a=b+c",
                      {}, "c", "t",
                      "GET&https%3A%2F%2Fapi.example.org%2Fsearch&a%3Db%2520c%26n%25FF%3D%25C3%2528%26q%3Dcaf%25E9",
                      "3xlzK2tgWQbiD35Ue5D2qkrja34="},
        // A lone surrogate is "?" (as a text's UTF-8 form has it); a character beyond the first plane is its
        // four bytes.
        SignatureCase{"LoneSurrogateAndFourByteCharacter", "GET", "https://a.example/",
                      {{"v", QString(QChar(0xD800)) + QStringLiteral("x\U0001F600\u00e9")}}, "c", "t",
                      "GET&https%3A%2F%2Fa.example%2F&v%3D%253Fx%25F0%259F%2598%2580%25C3%25A9",
                      "RNeMhl8L2boLJA6OSMHF+oe2BJc="},
        // An IPv6 host keeps its brackets.
        SignatureCase{"BaseUrlIPv6", "GET", "http://[::1]:8080/x", {}, "c", "t",
                      "GET&http%3A%2F%2F%5B%3A%3A1%5D%3A8080%2Fx&", "mlcyZN7eo0vKihZqkLLZr+NkbxA="}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

TEST(OAuthAuthorization, HeaderHasTheProtocolParametersAndTheirSignature)
{
    // Here include_entities comes from the URL's query and not from the parameter list, yet the
    // signed set is the same as in the StatusUpdateExample row. The signature must therefore be
    // the same too, wherever a parameter was given.
    const QString header = oauthAuthorization(
        "POST", QUrl("https://api.twitter.com/1.1/statuses/update.json?include_entities=true"),
        {{"status", "Hello Ladies + Gentlemen, a signed OAuth request!"}},
        {"xvz1evFS4wEEPTGEFPHBog", "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
         "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd", "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"},
        "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg", "1318622958");
    // The fields stand in name order, with escaped values in quotes: the signature's "+" becomes
    // %2B and its "=" becomes %3D. Neither status nor include_entities appears, since both are
    // signed but travel outside the header.
    EXPECT_EQ(header, "OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", "
                      "oauth_nonce=\"kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg\", "
                      "oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\", oauth_signature_method=\"HMAC-SHA1\", "
                      "oauth_timestamp=\"1318622958\", "
                      "oauth_token=\"379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd\", oauth_version=\"1.0\"");
}

TEST(OAuthAuthorization, ACallbackIsSignedAndSentInTheHeaderWithoutAToken)
{
    // A request for a first token has no token yet. The null key leaves oauth_token out of the
    // header altogether and does not send it empty, and the null secret leaves the signing key as
    // "cs&".
    const QString header = oauthAuthorization("POST", QUrl("https://api.example.org/oauth/request_token"),
                                              {{"oauth_callback", "https://app.example/cb?x=1"}},
                                              {"ck", "cs", QString(), QString()}, "n1", "1700000001");
    // The callback was passed as an ordinary parameter, but its oauth_ prefix puts it among the
    // header's fields, sorted with them.
    EXPECT_EQ(header, "OAuth oauth_callback=\"https%3A%2F%2Fapp.example%2Fcb%3Fx%3D1\", oauth_consumer_key=\"ck\", "
                      "oauth_nonce=\"n1\", oauth_signature=\"Z0DuEvFApGQp%2Bwvrhwu87wqYtUk%3D\", "
                      "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1700000001\", oauth_version=\"1.0\"");
}

// One method and where its parameters must end up: in the query for GET and DELETE, with an empty
// body, or in the body for POST, with the query left as it was.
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
    // The URL already has a query. The new parameters must be added behind existing=1 and must not
    // replace it, and the signature has to cover both.
    const QUrl url("http://127.0.0.1:8080/1.1/items.json?existing=1");
    // The values are chosen to show wrong escaping: "+1" sent with a bare plus would be read as "
    // 1" by a form parser, and "&" in the second value would split it in two. The oauth_callback
    // goes into the header, so neither expected query nor expected body mentions it.
    const UrlRequest request =
        oauthSignedRequest(c.method, url,
                           {{"a b", "+1"}, {"q", QStringLiteral("caf\u00e9 & more")}, {"oauth_callback", "oob"}},
                           {"ck", "c secret", "tok", QStringLiteral("t\u00f6ken/secret")});

    // The Get row passes "get", so this also checks that the method is sent in capitals, the form
    // in which it is signed.
    EXPECT_EQ(request.httpMethod(), c.method.toUpper());
    EXPECT_EQ(request.url().query(QUrl::FullyEncoded), c.query);
    EXPECT_EQ(request.httpBody(), c.body);
    const QString authorization = request.valueForHTTPHeaderField("Authorization");
    // Later checks read fields out of this header, so the test stops here when it has the wrong
    // scheme.
    ASSERT_TRUE(authorization.startsWith("OAuth "));

    // What a server sees: the header's fields, the query's and the form body's.
    QMap<QString, QString> seen = devserver::oauthHeaderFields(authorization);
    EXPECT_EQ(seen.value("oauth_callback"), "oob");
    EXPECT_EQ(seen.value("oauth_token"), "tok");
    EXPECT_EQ(seen.value("oauth_consumer_key"), "ck");
    // Query and body are added to the header's fields in one map, which is enough here because no
    // name occurs twice. For GET and DELETE the body is empty and adds nothing; for POST the query
    // adds only existing=1.
    for (const QString& source : {request.url().query(QUrl::FullyEncoded), QString::fromUtf8(request.httpBody())})
        for (const auto& [name, value] : QUrlQuery(source).queryItems(QUrl::FullyDecoded))
            seen.insert(name, value);
    EXPECT_EQ(seen.value("q"), QStringLiteral("caf\u00e9 & more"));
    EXPECT_EQ(seen.value("a b"), "+1");
    EXPECT_EQ(seen.value("existing"), "1");
    // The devserver's own function computes the signature again from the fields as they arrived. A
    // parameter that was signed in one form and sent in another makes the two differ. The URL is
    // given without its query because the query's fields are already in the map.
    EXPECT_EQ(seen.value("oauth_signature"),
              devserver::oauthSignature(c.method, "http://127.0.0.1:8080/1.1/items.json", seen, "c secret",
                                               QStringLiteral("t\u00f6ken/secret")));
}

// Blanks are expected as %20 and plus signs as %2B, which query and form readers both decode to
// the same text. The Get and Delete rows expect the same query, so the choice of place follows the
// method's kind and not its name alone.
INSTANTIATE_TEST_SUITE_P(
    Methods, OAuthSignedRequestTest,
    ::testing::Values(PlacementCase{"Get", "get", "existing=1&a%20b=%2B1&q=caf%C3%A9%20%26%20more", {}},
                      PlacementCase{"Delete", "DELETE", "existing=1&a%20b=%2B1&q=caf%C3%A9%20%26%20more", {}},
                      PlacementCase{"Post", "POST", "existing=1", "a%20b=%2B1&q=caf%C3%A9%20%26%20more"}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(OAuthSignedRequest, APostBodyIsDeclaredAsAForm)
{
    // The caller sets no content type, so the signing function has to name it. Under OAuth 1.0
    // body fields count towards the signature only when the body is declared as a form.
    const UrlRequest request = oauthSignedRequest("POST", QUrl("https://api.example.org/x"), {{"id", "1"}},
                                                  {"ck", "cs", "tok", "ts"});
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
}

// ---- signed requests the independent check accepts ----

struct CheckedCase {
    const char* name;
    QString method;
    QString url;
    OAuthParameters parameters;
    // Empty means that the header must carry no realm at all.
    QString realm;
};

void PrintTo(const CheckedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Keys and secrets hold "~", which must stay bare, beside "+", "/", "=" and a letter outside
// ASCII, which must be escaped, so each row of the checked requests also tests how they are
// escaped in the header and in the signing key.
const devserver::OAuthSecrets kSecrets{"consumer~key", QStringLiteral("c\u00f6nsumer+secret"), "tok~en",
                                       "token/secret=+"};

// What a server sees of a request: the query's and the form body's fields, "+" read as a blank.
devserver::OAuthFields serverFields(const UrlRequest& request)
{
    // Both calls add to the same list, query before body. The test below relies on that order when
    // it skips the URL's own items.
    devserver::FormFields fields;
    devserver::parseForm(request.url().query(QUrl::FullyEncoded).toUtf8(), fields);
    devserver::parseForm(request.httpBody(), fields);
    return fields;
}

// Gives the devserver's verdict on a request: an empty text when it is accepted, otherwise the
// reason. The nonce memory is the caller's, so two calls with the same memory act like two
// requests to one server.
QString checkProblem(const UrlRequest& request, devserver::NonceMemory& nonces)
{
    // The query is cut off because its fields are handed over separately, and the signed base URL
    // has none.
    const QUrl bare = request.url().adjusted(QUrl::RemoveQuery);
    return devserver::oauthProblem(request.valueForHTTPHeaderField("Authorization"), request.httpMethod(),
                                   bare.toString(QUrl::FullyEncoded), serverFields(request), kSecrets, &nonces);
}

class OAuthCheckedRequestTest : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(OAuthCheckedRequestTest, TheCheckAcceptsItOnceAndSeesEveryField)
{
    const CheckedCase& c = GetParam();
    // The secrets are the ones checkProblem verifies with, so a refusal can only come from how the
    // request was built or signed.
    const UrlRequest request =
        oauthSignedRequest(c.method, QUrl(c.url), c.parameters,
                           {kSecrets.consumerKey, kSecrets.consumerSecret, kSecrets.token, kSecrets.tokenSecret},
                           c.realm);
    const QString authorization = request.valueForHTTPHeaderField("Authorization");
    if (c.realm.isEmpty()) {
        EXPECT_FALSE(authorization.contains("realm=")) << authorization.toStdString();
    } else {
        // A quoted string as HTTP has it: the text as it is, a backslash before a quote or a backslash.
        QString quoted = c.realm;
        // The backslashes are doubled first. The other order would also double the backslash just
        // put before each quote. For the realm Photos "of" C:\Users the header must have Photos
        // \"of\" C:\\Users.
        quoted.replace("\\", "\\\\").replace("\"", "\\\"");
        // The realm comes before the oauth_ fields, which is why the whole start of the header can
        // be compared. It is quoted as text and not percent-escaped: a realm that is a URL keeps
        // its colon and slashes.
        EXPECT_TRUE(authorization.startsWith("OAuth realm=\"" + quoted + "\", ")) << authorization.toStdString();
        // Reading the header back must undo the backslashes and give the caller's text again.
        EXPECT_EQ(devserver::oauthHeaderFields(authorization).value("realm"), c.realm);
    }

    // A new memory for each row, so the first check cannot be refused for a nonce that another row
    // has used.
    devserver::NonceMemory nonces;
    // This call also changes the memory: accepting the request stores its nonce, and the next
    // check depends on that.
    EXPECT_EQ(checkProblem(request, nonces), "");
    // The same request again (a replay) is refused.
    EXPECT_EQ(checkProblem(request, nonces), devserver::NonceMemory::usedNonce());

    // Every field arrives as given, repeated names in their order; protocol fields only in the header.
    devserver::OAuthFields sent;
    // A list of pairs is kept, not a map, because a map would lose the second tag=a of
    // RepeatedNamesInAPost and the order b, a, a.
    for (const auto& pair : c.parameters)
        if (!pair.first.startsWith("oauth_"))
            sent << pair;
    // The URL's own query comes first.
    const devserver::OAuthFields seen = serverFields(request);
    // Skips as many fields as the URL had of its own. For tags?tag=z with the parameters b and a
    // the server sees z, b, a; leaving out the first one gives b, a, which must equal what was
    // sent. It also fails when an oauth_ parameter has leaked into the query or body.
    EXPECT_EQ(seen.mid(QUrlQuery(QUrl(c.url)).queryItems().size()), sent);
    const auto header = devserver::oauthHeaderFields(authorization);
    // The other half of the split: each oauth_ parameter given by the caller must be found in the
    // header with its value whole, such as the verifier "v~+/=1 2".
    for (const auto& [name, value] : c.parameters) {
        if (name.startsWith("oauth_"))
            EXPECT_EQ(header.value(name), value) << name.toStdString();
    }
}

// Only the oauth_ prefix sends a parameter to the header. In CallbackAndXAuth the callback goes
// there, while x_auth_mode and x_auth_password are expected among the body's fields. The rows with
// plus signs need %2B on the wire, because serverFields reads a bare "+" as a blank. The first
// three rows give a realm, with and without further parameters and once with characters that need
// a backslash.
INSTANTIATE_TEST_SUITE_P(
    Rows, OAuthCheckedRequestTest,
    ::testing::Values(
        CheckedCase{"RealmForADelegatedCheck", "GET", "https://api.example.org/1.1/account/verify_credentials.json",
                    {}, "https://api.example.org/"},
        CheckedCase{"RealmWithAPost", "POST", "http://127.0.0.1:9/upload?kind=photo",
                    {{"message", "hello"}}, "http://api.example.org/"},
        CheckedCase{"RealmWithBlanksQuotesAndBackslashes", "GET", "https://api.example.org/1.1/photos",
                    {}, "Photos \"of\" C:\\Users"},
        CheckedCase{"RepeatedNamesInAPost", "POST", "https://api.example.org/tags",
                    {{"tag", "b"}, {"tag", "a"}, {"tag", "a"}, {"id", "7"}}, ""},
        CheckedCase{"RepeatedNamesInAGetBesideTheQuery", "GET", "https://api.example.org/tags?tag=z",
                    {{"tag", "b"}, {"tag", "a"}}, ""},
        CheckedCase{"NonAscii", "POST", QStringLiteral("https://api.example.org/caf\u00e9"),
                    {{QStringLiteral("n\u00e4me"), QStringLiteral("\u00fcn\u00efc\u00f6de \U0001F600 \u65e5\u672c")}},
                    ""},
        CheckedCase{"Tilde", "GET", "https://api.example.org/~user/items",
                    {{"path", "~user/a~b"}, {"~", "~"}}, ""},
        CheckedCase{"Plus", "POST", "https://api.example.org/1.1/statuses/update.json",
                    {{"status", "1+1 = 2 & a+b"}, {"+", "+"}}, ""},
        CheckedCase{"PlusInAGet", "GET", "https://api.example.org/search", {{"q", "c++ +lang"}}, ""},
        CheckedCase{"Verifier", "POST", "https://api.example.org/oauth/access_token",
                    {{"oauth_verifier", "v~+/=1 2"}}, ""},
        CheckedCase{"CallbackAndXAuth", "POST", "https://api.example.org/oauth/access_token",
                    {{"oauth_callback", "https://app.example/cb?x=1&y=%20"},
                     {"x_auth_mode", "client_auth"},
                     {"x_auth_password", "p@ss word+1"}},
                    ""}),
    [](const ::testing::TestParamInfo<CheckedCase>& info) { return std::string(info.param.name); });

TEST(OAuthNonce, NoNonceRepeatsOverTenThousandRequests)
{
    devserver::NonceMemory nonces;
    // A second record beside the server's memory, so that the count at the end does not rest on
    // how that memory decides.
    QSet<QString> seen;
    const QUrl url("https://api.example.org/1.1/statuses/update.json");
    for (int i = 0; i < 10000; ++i) {
        // Method, URL, parameters and keys are the same each time, and many of these requests fall
        // within the same second. The timestamp cannot tell them apart, so the nonce has to.
        const UrlRequest request =
            oauthSignedRequest("POST", url, {{"status", "same"}}, {"ck", "cs", "tok", "ts"});
        const QString nonce =
            devserver::oauthHeaderFields(request.valueForHTTPHeaderField("Authorization")).value("oauth_nonce");
        // An empty nonce would otherwise go into the set as a value like any other and be reported
        // only as a wrong count at the end.
        ASSERT_FALSE(nonce.isEmpty());
        seen.insert(nonce);
        const QString timestamp =
            devserver::oauthHeaderFields(request.valueForHTTPHeaderField("Authorization")).value("oauth_timestamp");
        // The memory gets nonce and timestamp together, as a server would. An empty answer means
        // that the nonce was not used before, and the request's index shows how soon a repeat
        // came.
        ASSERT_EQ(nonces.take(nonce, timestamp), "") << "request " << i;
    }
    // The set drops repeats, so any size under 10000 means that at least two requests shared a
    // nonce.
    EXPECT_EQ(seen.size(), 10000);
}

// ---- tokens from replies ----

struct TokenCase {
    const char* name;
    QByteArray body;
    // Empty for a reply that must be refused; only then is the error text below compared.
    std::optional<OAuthToken> token;
    QString error;
};

void PrintTo(const TokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class OAuthTokenReplyTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(OAuthTokenReplyTest, TokenOrAClearError)
{
    const TokenCase& c = GetParam();
    QString error;
    const std::optional<OAuthToken> token = oauthTokenFromReply(c.body, &error);
    // This has to stop the test and not just note a failure: the lines below read c.token, which
    // is empty when a token was read from a reply that should have been refused. The error text is
    // printed to show why a good reply was turned down.
    ASSERT_EQ(token.has_value(), c.token.has_value()) << error.toStdString();
    if (token) {
        EXPECT_EQ(token->key, c.token->key);
        EXPECT_EQ(token->secret, c.token->secret);
        // A reply without a session handle is still good; the handle is then expected to be empty.
        EXPECT_EQ(token->sessionHandle, c.token->sessionHandle);
    } else {
        EXPECT_EQ(error, c.error);
    }
}

// The escaped row covers both ways to write special characters: "a%2Fb%2Bc" is read as "a/b+c",
// and "s%3D1%26x+y" as "s=1&x y", where the bare plus is a blank. The line break at the end of
// that reply and the unknown user_id do no harm. A secret that is present but empty gets the same
// error as a missing one. Replies that are JSON, HTML, plain text or nothing get an error about
// the form of the reply, not about a missing token.
INSTANTIATE_TEST_SUITE_P(
    Replies, OAuthTokenReplyTest,
    ::testing::Values(
        TokenCase{"RequestToken", "oauth_token=abc&oauth_token_secret=def&oauth_callback_confirmed=true",
                  OAuthToken{"abc", "def", ""}, ""},
        TokenCase{"EscapedValuesAndSessionHandle",
                  "oauth_token=a%2Fb%2Bc&oauth_token_secret=s%3D1%26x+y&oauth_session_handle=h%7E1&user_id=9\n",
                  OAuthToken{"a/b+c", "s=1&x y", "h~1"}, ""},
        TokenCase{"FieldsInAnyOrder", "user_id=1&oauth_token_secret=%C3%BC&oauth_token=k",
                  OAuthToken{"k", QStringLiteral("\u00fc"), ""}, ""},
        TokenCase{"NoSecret", "oauth_token=abc&oauth_callback_confirmed=true", std::nullopt,
                  "The service's token reply has no token secret."},
        TokenCase{"EmptySecret", "oauth_token=abc&oauth_token_secret=", std::nullopt,
                  "The service's token reply has no token secret."},
        TokenCase{"NoToken", "oauth_token_secret=def", std::nullopt, "The service's token reply has no token."},
        TokenCase{"Json", R"({"oauth_token":"abc","oauth_token_secret":"def"})", std::nullopt,
                  "The service's token reply is not form-encoded."},
        TokenCase{"Html", "<html><body>Sorry</body></html>", std::nullopt,
                  "The service's token reply is not form-encoded."},
        TokenCase{"Text", "Invalid signature", std::nullopt, "The service's token reply is not form-encoded."},
        TokenCase{"Empty", "", std::nullopt, "The service's token reply is not form-encoded."}),
    [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

// ---- the fetcher ----

struct FetchCase {
    int status;
    // What didSucceed must say: true for statuses below 400, with 399 and 400 as the rows on
    // either side of the limit.
    bool succeeds;
};

class OAuthFetcherTest : public ::testing::TestWithParam<FetchCase> {};

TEST_P(OAuthFetcherTest, TicketSucceedsBelow400AndReportsOnceOnTheMainThread)
{
    test::LoopbackServer http;
    // The number in the path is both the status and part of the body, so one route serves all
    // rows: /status/404 answers 404 with "body 404". The handler runs on the server's thread and
    // touches none of the test's variables.
    http.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("body " + std::string(req.matches[1]), "text/plain");
    });
    ASSERT_TRUE(http.start());
    const FetchCase c = GetParam();
    // Plain variables are enough although the fetch is asynchronous: the report is expected on the
    // main thread, the same one that waits below.
    int reports = 0;
    OAuthTicket seen;
    QByteArray body;
    bool onMain = false;
    auto fetcher = OAuthFetcher::fetch(UrlRequest(http.url(QStringLiteral("/status/%1").arg(c.status))),
                                       [&](const OAuthTicket& ticket, const QByteArray& data) {
                                           ++reports;
                                           seen = ticket;
                                           body = data;
                                           onMain = isMainThread();
                                       });
    fetcher.reset(); // the fetch keeps itself alive
    ASSERT_TRUE(test::waitUntil([&] { return reports > 0; }, 10000));
    // The wait ends with the first report, so a second one could still be on its way. Another 50
    // ms of events gives it time to show up in the count.
    test::runEventsFor(50);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen.status, c.status);
    EXPECT_EQ(seen.didSucceed, c.succeeds);
    // A status such as 404 or 500 makes the ticket unsuccessful but is not an error. The error is
    // kept for requests that got no answer, as the next test shows.
    EXPECT_FALSE(seen.error.isError());
    if (c.status != 204 && c.status != 304) { // answers without a body
        EXPECT_EQ(body, QByteArray("body ") + QByteArray::number(c.status));
    }
}

// The 204 and 304 rows come without a body and must still be reported, as successes.
INSTANTIATE_TEST_SUITE_P(Statuses, OAuthFetcherTest,
                         ::testing::Values(FetchCase{200, true}, FetchCase{201, true}, FetchCase{204, true},
                                           FetchCase{304, true}, FetchCase{399, true}, FetchCase{400, false},
                                           FetchCase{401, false}, FetchCase{404, false}, FetchCase{500, false}),
                         [](const ::testing::TestParamInfo<FetchCase>& info) {
                             return "Status" + std::to_string(info.param.status);
                         });

TEST(OAuthFetcher, ANetworkFailureIsAFailedTicketWithTheError)
{
    test::LoopbackServer http;
    ASSERT_TRUE(http.start());
    // The URL is taken while the server runs, so it names the port that was in use. After stop()
    // nothing answers there and the connection fails.
    const QUrl url = http.url("/gone");
    http.stop();
    int reports = 0;
    OAuthTicket seen;
    // The returned fetcher is dropped at once, which must not end the fetch: the callback is still
    // due.
    OAuthFetcher::fetch(UrlRequest(url), [&](const OAuthTicket& ticket, const QByteArray&) {
        ++reports;
        seen = ticket;
    });
    ASSERT_TRUE(test::waitUntil([&] { return reports > 0; }, 10000));
    test::runEventsFor(50);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(seen.didSucceed);
    // With no status to judge by, the error tells this ticket apart from one for a refused
    // request.
    EXPECT_TRUE(seen.error.isError());
}

TEST(OAuthFetcher, ACancelledFetchReportsNothing)
{
    test::LoopbackServer http;
    http.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Holds the answer back so that the cancel comes first. The test then runs events for 500
        // ms, longer than this pause of 300, so an answer that got through in spite of the cancel
        // would be counted.
        http.waitWhileRunning(300);
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(http.start());
    int reports = 0;
    auto fetcher = OAuthFetcher::fetch(UrlRequest(http.url("/slow")), [&](const OAuthTicket&, const QByteArray&) { ++reports; });
    // The cancel comes before the event loop has had a turn, so no report can have been made yet.
    fetcher->cancel();
    test::runEventsFor(500);
    EXPECT_EQ(reports, 0);
}

} // namespace
