// URL additions and URL tests.
#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks the helpers that build, take apart, decode and classify URLs, and the settings some of
// them depend on. Most tests create a Url from a literal and compare what a helper makes of it,
// with tables for escaping and for the saveable test. Store links and redirect links read their
// host words and site address from the settings, so those tests use a fixture that writes a
// temporary settings file, points the environment at it and reloads. The settings are
// process-wide, which is why the fixture reloads them again at the end.
TEST(QueryDictionary, SkipsPiecesThatAreNotOnePairAndLaterPiecesWin)
{
    // Split at "&", the query gives four pieces. "b" has no "=" and "c=2=3" has two, so both are
    // dropped, and the second "a" replaces the first.
    const QVariantMap q = queryDictionary(Url(QStringLiteral("http://h/p?a=1&b&c=2=3&a=4")));
    EXPECT_EQ(q, (QVariantMap{{QStringLiteral("a"), QStringLiteral("4")}}));
}

TEST(QueryDictionary, UnescapesValuesButNotNames)
{
    // The value's %20 is decoded while the one in the name stays, so lookups must use the escaped
    // name. The byte FF is not UTF-8, so that value keeps its escape.
    const QVariantMap q = queryDictionary(Url(QStringLiteral("http://h/p?na%20me=v%20al&_stwpp=1&bad=%FF")));
    EXPECT_EQ(q.value(QStringLiteral("na%20me")), QVariant(QStringLiteral("v al")));
    EXPECT_EQ(q.value(QStringLiteral("_stwpp")), QVariant(QStringLiteral("1")));
    EXPECT_EQ(q.value(QStringLiteral("bad")), QVariant(QStringLiteral("%FF"))); // kept, not lost
    EXPECT_TRUE(queryDictionary(Url(QStringLiteral("http://h/p"))).isEmpty());
    EXPECT_TRUE(queryDictionary(Url()).isEmpty());
}

TEST(UrlWithStringEncode, EscapesLooseTextAndKeepsTheFragment)
{
    // A null text and an empty one both give an invalid URL, not one that points to nowhere in
    // particular.
    EXPECT_FALSE(URLWithStringEncode(QString()).isValid());
    EXPECT_FALSE(URLWithStringEncode(QStringLiteral("")).isValid());
    const Url url = URLWithStringEncode(QStringLiteral("http://h/a b?q=\u00e9#frag"));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.absoluteString(), QStringLiteral("http://h/a%20b?q=%C3%A9#frag"));
    EXPECT_EQ(url.fragment(), QStringLiteral("frag"));
    // Resolved against the base: the last segment "b" gives way to the new one, which is escaped
    // on the way.
    const Url relative = URLWithStringEncode(QStringLiteral("c d"), Url(QStringLiteral("http://h/a/b")));
    EXPECT_EQ(relative.absoluteString(), QStringLiteral("http://h/a/c%20d"));
    EXPECT_EQ(urlForKey({{QStringLiteral("u"), QStringLiteral("http://h/x")}}, QStringLiteral("u")).absoluteString(),
              QStringLiteral("http://h/x"));
    // An empty value under the key is handled like the empty text above.
    EXPECT_FALSE(urlForKey({{QStringLiteral("u"), QStringLiteral("")}}, QStringLiteral("u")).isValid());
}

// Only what a URL does not allow is escaped: escapes already in the text stay as they are (a saved URL is
// fetched and sent from its own address), a "%" that starts no escape is escaped.
struct EncodeCase {
    const char* text;
    const char* expected;
};

class UrlWithStringEncodeEscapes : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(UrlWithStringEncodeEscapes, KeepsValidEscapes)
{
    // Read as UTF-8 because one row holds a letter outside ASCII.
    const Url url = URLWithStringEncode(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.absoluteString(), QString::fromUtf8(GetParam().expected));
}

// A "%" counts as an escape only with two hex digits after it. In "%zz%2" the first is followed by
// letters that are not hex and the second by one digit, so both become %25. Escapes such as %2F
// and %3F are not decoded, since a bare "/" or "?" would change how the URL divides into parts.
INSTANTIATE_TEST_SUITE_P(
    Texts, UrlWithStringEncodeEscapes,
    ::testing::Values(EncodeCase{"https://example.com/a%20b", "https://example.com/a%20b"},
                      EncodeCase{"https://example.com/caf%C3%A9?q=%2F%3F%26", "https://example.com/caf%C3%A9?q=%2F%3F%26"},
                      EncodeCase{"https://example.com/a%20b c", "https://example.com/a%20b%20c"},
                      EncodeCase{"https://example.com/100%", "https://example.com/100%25"},
                      EncodeCase{"https://example.com/50%off", "https://example.com/50%25off"},
                      EncodeCase{"https://example.com/%zz%2", "https://example.com/%25zz%252"},
                      EncodeCase{"https://example.com/\u00e9%2F#x", "https://example.com/%C3%A9%2F#x"}));

TEST(Decoded, DecodesEscapesOrKeepsTheTextWhenTheyAreNotUtf8)
{
    EXPECT_EQ(decoded(Url(QStringLiteral("http://h/caf%C3%A9?q=a%20b"))), QStringLiteral("http://h/caf\u00e9?q=a b"));
    // Escapes that do not form UTF-8 leave the text as it was, instead of putting replacement
    // characters in it.
    EXPECT_EQ(decoded(Url(QStringLiteral("http://h/%FF%FE"))), QStringLiteral("http://h/%FF%FE"));
}

TEST(Unhashbang, TurnsTheHashBangIntoTheEscapedFragmentQuery)
{
    const Url url = unhashbang(Url(QStringLiteral("http://h/app#!/items/1")));
    ASSERT_TRUE(url.isValid());
    // "#!" is replaced by the query name and the rest of the fragment follows as its value,
    // slashes unescaped.
    EXPECT_EQ(url.absoluteString(), QStringLiteral("http://h/app?_escaped_fragment_=/items/1"));
    // A fragment without the "!" is an ordinary one, so the URL comes back unchanged.
    EXPECT_EQ(unhashbang(Url(QStringLiteral("http://h/a#b"))).absoluteString(), QStringLiteral("http://h/a#b"));
}

TEST(PiecesDictionary, NamesThePartsAndLeavesMissingOnesOut)
{
    // The ";x" is split off the last segment, so it appears as parameterString and is missing from
    // path, pathExtension and lastPathComponent.
    const QVariantMap pieces = piecesDictionary(Url(QStringLiteral("http://u:p@h.example:8080/a/b.html;x?q=1#f")));
    EXPECT_EQ(pieces.value(QStringLiteral("scheme")), QVariant(QStringLiteral("http")));
    EXPECT_EQ(pieces.value(QStringLiteral("host")), QVariant(QStringLiteral("h.example")));
    // The port is given as a number, the neighbouring parts as text.
    EXPECT_EQ(pieces.value(QStringLiteral("port")), QVariant(8080));
    EXPECT_EQ(pieces.value(QStringLiteral("user")), QVariant(QStringLiteral("u")));
    EXPECT_EQ(pieces.value(QStringLiteral("password")), QVariant(QStringLiteral("p")));
    EXPECT_EQ(pieces.value(QStringLiteral("path")), QVariant(QStringLiteral("/a/b.html")));
    EXPECT_EQ(pieces.value(QStringLiteral("pathExtension")), QVariant(QStringLiteral("html")));
    EXPECT_EQ(pieces.value(QStringLiteral("lastPathComponent")), QVariant(QStringLiteral("b.html")));
    EXPECT_EQ(pieces.value(QStringLiteral("parameterString")), QVariant(QStringLiteral("x")));
    EXPECT_EQ(pieces.value(QStringLiteral("query")), QVariant(QStringLiteral("q=1")));
    EXPECT_EQ(pieces.value(QStringLiteral("fragment")), QVariant(QStringLiteral("f")));
    // The leading slash is a component of its own.
    EXPECT_EQ(pieces.value(QStringLiteral("pathComponents")).toStringList(),
              (QStringList{QStringLiteral("/"), QStringLiteral("a"), QStringLiteral("b.html")}));
    // This URL was not made relative to another one, so there is no base to name.
    EXPECT_FALSE(pieces.contains(QStringLiteral("baseURL")));

    // A part the URL lacks has no key at all, so callers can ask with contains instead of testing
    // for an empty value.
    const QVariantMap bare = piecesDictionary(Url(QStringLiteral("http://h.example/")));
    EXPECT_FALSE(bare.contains(QStringLiteral("port")));
    EXPECT_FALSE(bare.contains(QStringLiteral("query")));
    EXPECT_FALSE(bare.contains(QStringLiteral("fragment")));
    EXPECT_FALSE(bare.contains(QStringLiteral("user")));
    EXPECT_TRUE(piecesDictionary(Url()).isEmpty());
}

struct SaveableCase {
    const char* name;
    QString url;
    bool saveable;
};

class IsSaveableUrlTest : public ::testing::TestWithParam<SaveableCase> {};

TEST_P(IsSaveableUrlTest, Classifies)
{
    EXPECT_EQ(isSaveableURL(Url(GetParam().url)), GetParam().saveable);
}

// Fills the path with letters until the whole URL has the given length. The fixed start takes 19
// characters, so 1000 needs 981 letters, and a length below 19 cannot be reached.
QString urlOfLength(int length)
{
    const QString head = QStringLiteral("http://example.com/");
    return head + QString(length - head.size(), QLatin1Char('a'));
}

// The limit is tried on both sides: 1000 characters pass, 1001 do not. The scheme is compared
// without regard to case and must be http or https, and the host needs a dot, which rules out
// "localhost".
INSTANTIATE_TEST_SUITE_P(
    Cases, IsSaveableUrlTest,
    ::testing::Values(SaveableCase{"http", QStringLiteral("http://example.com/a"), true},
                      SaveableCase{"https", QStringLiteral("https://example.com"), true},
                      SaveableCase{"capitalScheme", QStringLiteral("HTTP://example.com/a"), true},
                      SaveableCase{"exactly1000", urlOfLength(1000), true},
                      SaveableCase{"over1000", urlOfLength(1001), false},
                      SaveableCase{"ftp", QStringLiteral("ftp://example.com/a"), false},
                      SaveableCase{"mailto", QStringLiteral("mailto:a@example.com"), false},
                      SaveableCase{"hostWithoutDot", QStringLiteral("http://localhost/a"), false},
                      SaveableCase{"noHost", QStringLiteral("http:///a"), false},
                      SaveableCase{"noUrl", QStringLiteral("not a url"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Points the resources folder at a temporary one holding `settings` for the test's life.
class SettingsFixture : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros leave the function with a plain return. The file, the
    // variable and the reload have to come in this order, since the reload reads what the variable
    // points at.
    void useSettings(const QByteArray& settings)
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("Settings.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
        // Closing flushes the buffered bytes, so the reload below finds the complete file.
        file.close();
        qputenv("STW_RESOURCES", dir.path().toUtf8());
        AppSettings::reload();
    }
    void TearDown() override
    {
        // Unset before reloading, or the reload would read the temporary folder once more. The
        // folder itself is deleted later, with the fixture object.
        qunsetenv("STW_RESOURCES");
        AppSettings::reload();
    }
    QTemporaryDir dir;
};

TEST_F(SettingsFixture, StoreLinksMatchTheConfiguredHostWordsIgnoringCase)
{
    useSettings(R"({"StoreLinkHostWords": ["appstore", "click.partner"], "WebBaseURL": "https://web.example/"})");
    EXPECT_TRUE(isStoreOrAffiliateLink(Url(QStringLiteral("https://AppStore.example.com/app/1"))));
    EXPECT_TRUE(isStoreOrAffiliateLink(Url(QStringLiteral("http://click.partner.net/x"))));
    EXPECT_FALSE(isStoreOrAffiliateLink(Url(QStringLiteral("http://clickXpartner.net/x")))); // "." is literal
    // The word stands in the path here, and only the host is searched.
    EXPECT_FALSE(isStoreOrAffiliateLink(Url(QStringLiteral("http://example.com/appstore"))));
    EXPECT_FALSE(isStoreOrAffiliateLink(Url()));
    // A file URL has no host to search, even though its path contains the word.
    EXPECT_FALSE(isStoreOrAffiliateLink(Url(QStringLiteral("file:///appstore"))));
}

TEST_F(SettingsFixture, RedirectLinkEscapesTheDecodedUrlBehindTheWebSite)
{
    // The address ends in a slash, and the expected link still has just one before "redirect".
    useSettings(R"({"WebBaseURL": "https://web.example/"})");
    // The URL is decoded before it is escaped as a whole. Its %20 therefore comes out as %20
    // again, where escaping alone would have made it %2520.
    EXPECT_EQ(redirectLink(Url(QStringLiteral("http://h.example/a%20b?x=1&y=2"))),
              QStringLiteral("https://web.example/redirect?url=http%3A%2F%2Fh.example%2Fa%20b%3Fx%3D1%26y%3D2"));
    EXPECT_TRUE(redirectLink(Url()).isNull());
}

TEST_F(SettingsFixture, MissingSettingsGiveNoMatchInsteadOfFailing)
{
    // The file exists but cannot be parsed, which leaves the settings without values: lookups give
    // an invalid QVariant and no host matches.
    useSettings("not json");
    EXPECT_FALSE(AppSettings::value(QStringLiteral("WebBaseURL")).isValid());
    EXPECT_FALSE(isStoreOrAffiliateLink(Url(QStringLiteral("https://appstore.example.com/"))));
}

// A developer's override file replaces the site addresses, but only with HTTPS or loopback HTTP addresses, only
// for keys the settings have, and only with text.
TEST_F(SettingsFixture, OverridesReplaceOnlyKnownKeysWithSafeAddresses)
{
    // Written before useSettings is called, because the reload inside it has to find both the file
    // and the variable that names it.
    QFile overrides(dir.filePath(QStringLiteral("overrides.json")));
    ASSERT_TRUE(overrides.open(QIODevice::WriteOnly));
    overrides.write(R"({"WebBaseURL": "http://127.0.0.1:4321", "ReportPageURL": "http://evil.example/report",
                        "SupportEmailAddress": "help@loopback.test", "Unknown": "x", "StoreLinkHostWords": "y"})");
    overrides.close();
    qputenv("STW_SETTINGS_OVERRIDES", overrides.fileName().toUtf8());
    useSettings(R"({"WebBaseURL": "https://web.example", "ReportPageURL": "https://web.example/report",
                    "SupportEmailAddress": "help@web.example", "StoreLinkHostWords": ["appstore"]})");
    EXPECT_EQ(AppSettings::string(QStringLiteral("WebBaseURL")), "http://127.0.0.1:4321");
    // Plain HTTP to a host that is not loopback is refused, so the value from the settings stays.
    EXPECT_EQ(AppSettings::string(QStringLiteral("ReportPageURL")), "https://web.example/report");
    // A mail address is not a web address, so the HTTPS rule does not stop this override.
    EXPECT_EQ(AppSettings::string(QStringLiteral("SupportEmailAddress")), "help@loopback.test");
    EXPECT_FALSE(AppSettings::value(QStringLiteral("Unknown")).isValid());
    // The setting is a list and the override a text, so the list with its one word is kept.
    EXPECT_EQ(AppSettings::value(QStringLiteral("StoreLinkHostWords")).toList().size(), 1);
    // TearDown clears only STW_RESOURCES. This variable has to be gone before TearDown reloads, or
    // the overrides would be applied again.
    qunsetenv("STW_SETTINGS_OVERRIDES");
}

TEST(PublisherMarker, FoundInTheQueryOnly)
{
    EXPECT_TRUE(hasPublisherMessageMarker(Url(QStringLiteral("http://h.example/p?a=1&_stwpp=x"))));
    // After "#" the marker belongs to the fragment, where it does not count.
    EXPECT_FALSE(hasPublisherMessageMarker(Url(QStringLiteral("http://h.example/p?a=1#_stwpp=x"))));
    EXPECT_FALSE(hasPublisherMessageMarker(Url()));
}

TEST(AppSettingsFile, TheShippedSettingsHoldTheHelperKeys)
{
    // Loads the settings afresh, so the checks do not see values left from an earlier load in the
    // same process.
    AppSettings::reload();
    EXPECT_TRUE(AppSettings::string(QStringLiteral("WebBaseURL")).startsWith(QLatin1String("https://")));
    EXPECT_FALSE(AppSettings::value(QStringLiteral("StoreLinkHostWords")).toList().isEmpty());
    // The key is added to the failure message, since one assertion serves the whole list.
    for (const char* key : {"FormerWebBaseURL", "ReportPageURL", "TwitterWebBaseURL", "VimeoPlayRedirectURL"})
        EXPECT_TRUE(AppSettings::string(QLatin1String(key)).startsWith(QLatin1String("https://"))) << key;
    for (const char* key : {"SupportEmailAddress", "SaveByEmailAddress"})
        EXPECT_TRUE(AppSettings::string(QLatin1String(key)).contains('@')) << key;
}

} // namespace
