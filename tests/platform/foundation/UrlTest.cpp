#include "platform/foundation/Url.h"

#include <gtest/gtest.h>

#include "support/CaseText.h"

#include <ostream>
#include <string>

namespace {

TEST(Url, PartsOfAFullUrl)
{
    const Url url(QStringLiteral("https://me:p%40ss@Example.com:8080/a/b%20c.tar.gz;v=1?x=%20&y#frag%21"));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.absoluteString(), "https://me:p%40ss@Example.com:8080/a/b%20c.tar.gz;v=1?x=%20&y#frag%21");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "Example.com");
    EXPECT_EQ(url.port(), 8080);
    EXPECT_EQ(url.user(), "me");
    EXPECT_EQ(url.password(), "p%40ss");
    EXPECT_EQ(url.path(), "/a/b c.tar.gz");
    EXPECT_EQ(url.parameterString(), "v=1");
    EXPECT_EQ(url.query(), "x=%20&y");
    EXPECT_EQ(url.fragment(), "frag%21");
    EXPECT_EQ(url.lastPathComponent(), "b c.tar.gz");
    EXPECT_EQ(url.pathExtension(), "gz");
    EXPECT_EQ(url.pathComponents(), QStringList({"/", "a", "b c.tar.gz"}));
    EXPECT_EQ(url.resourceSpecifier(), "//me:p%40ss@Example.com:8080/a/b%20c.tar.gz;v=1?x=%20&y#frag%21");
    EXPECT_FALSE(url.isFileUrl());
}

TEST(Url, MissingPartsAreNullAndEmptyPartsEmpty)
{
    const Url url(QStringLiteral("http://h/dir/?#"));
    ASSERT_TRUE(url.isValid());
    EXPECT_FALSE(url.port().has_value());
    EXPECT_TRUE(url.user().isNull());
    EXPECT_TRUE(url.password().isNull());
    EXPECT_TRUE(url.parameterString().isNull());
    EXPECT_FALSE(url.query().isNull());
    EXPECT_TRUE(url.query().isEmpty());
    EXPECT_FALSE(url.fragment().isNull());
    EXPECT_EQ(url.path(), "/dir");
    const Url bare(QStringLiteral("http://h"));
    EXPECT_EQ(bare.path(), "");
    EXPECT_TRUE(bare.query().isNull());
    EXPECT_TRUE(bare.fragment().isNull());
    EXPECT_TRUE(bare.pathComponents().isEmpty());
}

TEST(Url, OpaqueUrlsKeepTheirSpecifier)
{
    const Url mail(QStringLiteral("mailto:someone@example.com"));
    ASSERT_TRUE(mail.isValid());
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.resourceSpecifier(), "someone@example.com");
    EXPECT_TRUE(mail.host().isNull());
    EXPECT_TRUE(mail.path().isNull());
    EXPECT_TRUE(Url(QStringLiteral("about:blank")).isValid());
    EXPECT_EQ(Url(QStringLiteral("x-mgn-cmd:save%7C%7Ca")).resourceSpecifier(), "save%7C%7Ca");
}

struct BadText {
    const char* text;
};

void PrintTo(const BadText& c, std::ostream* os)
{
    *os << test::quoted(c.text);
}

class UnparsableText : public ::testing::TestWithParam<BadText> {};

TEST_P(UnparsableText, GivesNoUrl)
{
    EXPECT_FALSE(Url::parse(QString::fromUtf8(GetParam().text)).has_value()) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, UnparsableText,
                         ::testing::Values(BadText{""}, BadText{"http://h/a b"}, BadText{"http://h/caf\xC3\xA9"},
                                           BadText{"http://h/%zz"}, BadText{"http://h/%4"}, BadText{"http://h/<x>"},
                                           BadText{"http://h/\"q\""}, BadText{"http://h/{x}"}, BadText{"http://h/a|b"},
                                           BadText{"http://h/a\\b"}, BadText{"http://h:80x/"},
                                           BadText{"http://h:99999/"}, BadText{"http://h/a[1]"},
                                           BadText{"http://[::1/"}));

TEST(Url, TextIsKeptAsGiven)
{
    EXPECT_EQ(Url(QStringLiteral("http://h/#!/a#b")).fragment(), "!/a#b");
    EXPECT_EQ(Url(QStringLiteral("HTTP://H/%7e/a/../b")).absoluteString(), "HTTP://H/%7e/a/../b");
    EXPECT_EQ(Url(QStringLiteral("http://[::1]:81/x")).host(), "::1");
    EXPECT_EQ(Url(QStringLiteral("http://[::1]:81/x")).port(), 81);
}

struct ResolveCase {
    const char* relative;
    const char* expected;
};

void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << test::quoted(c.relative);
}

class RelativeResolution : public ::testing::TestWithParam<ResolveCase> {};

// The examples of RFC 3986, section 5.4, against the base http://a/b/c/d;p?q.
TEST_P(RelativeResolution, FollowsRfc3986)
{
    const Url base(QStringLiteral("http://a/b/c/d;p?q"));
    const Url url(QString::fromUtf8(GetParam().relative), base);
    ASSERT_TRUE(url.isValid()) << GetParam().relative;
    EXPECT_EQ(url.absoluteString(), QString::fromUtf8(GetParam().expected)) << GetParam().relative;
    EXPECT_EQ(url.relativeString(), QString::fromUtf8(GetParam().relative));
}

INSTANTIATE_TEST_SUITE_P(
    Rfc3986, RelativeResolution,
    ::testing::Values(ResolveCase{"g:h", "g:h"}, ResolveCase{"g", "http://a/b/c/g"},
                      ResolveCase{"./g", "http://a/b/c/g"}, ResolveCase{"g/", "http://a/b/c/g/"},
                      ResolveCase{"/g", "http://a/g"}, ResolveCase{"//g", "http://g"},
                      ResolveCase{"?y", "http://a/b/c/d;p?y"}, ResolveCase{"g?y", "http://a/b/c/g?y"},
                      ResolveCase{"#s", "http://a/b/c/d;p?q#s"}, ResolveCase{"g#s", "http://a/b/c/g#s"},
                      ResolveCase{";x", "http://a/b/c/;x"}, ResolveCase{"", "http://a/b/c/d;p?q"},
                      ResolveCase{".", "http://a/b/c/"}, ResolveCase{"./", "http://a/b/c/"},
                      ResolveCase{"..", "http://a/b/"}, ResolveCase{"../g", "http://a/b/g"},
                      ResolveCase{"../..", "http://a/"}, ResolveCase{"../../g", "http://a/g"},
                      ResolveCase{"../../../g", "http://a/g"}, ResolveCase{"/./g", "http://a/g"},
                      ResolveCase{"g.", "http://a/b/c/g."}, ResolveCase{"..g", "http://a/b/c/..g"},
                      ResolveCase{"./g/.", "http://a/b/c/g/"}, ResolveCase{"g;x=1/../y", "http://a/b/c/y"},
                      ResolveCase{"img/a%20b.png", "http://a/b/c/img/a%20b.png"}));

TEST(Url, ResolvedUrlKnowsItsBaseAndRelativePath)
{
    const Url base(QStringLiteral("http://host.com/dir/page.html"));
    const Url url(QStringLiteral("img/a.png"), base);
    EXPECT_EQ(url.absoluteString(), "http://host.com/dir/img/a.png");
    EXPECT_EQ(url.host(), "host.com");
    EXPECT_EQ(url.relativePath(), "img/a.png");
    EXPECT_EQ(url.baseUrl().absoluteString(), "http://host.com/dir/page.html");
    EXPECT_FALSE(url.absoluteUrl().baseUrl().isValid());
    EXPECT_FALSE(Url(QStringLiteral("a b"), base).isValid());
}

TEST(Url, StandardizedRemovesDotSegments)
{
    EXPECT_EQ(Url(QStringLiteral("http://h/a/./b/../c?q=../x#f")).standardized().absoluteString(), "http://h/a/c?q=../x#f");
    EXPECT_EQ(Url(QStringLiteral("http://h/../a")).standardized().absoluteString(), "http://h/a");
}

TEST(Url, FileUrlsAndQtInterop)
{
    const Url file = Url::fromLocalFile(QStringLiteral("/tmp/a b#c.html"));
    ASSERT_TRUE(file.isValid());
    EXPECT_TRUE(file.isFileUrl());
    EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b%23c.html");
    EXPECT_EQ(file.path(), "/tmp/a b#c.html");
    EXPECT_TRUE(file.host().isNull());
    EXPECT_EQ(file.toQUrl().toLocalFile(), "/tmp/a b#c.html");
    EXPECT_EQ(Url(QStringLiteral("http://h/x?a=1")).toQUrl().query(), "a=1");
}

TEST(Url, UndecodablePathReadsNull)
{
    const Url url(QStringLiteral("http://h/%FF"));
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.path().isNull());
    EXPECT_EQ(url.absoluteString(), "http://h/%FF");
}

} // namespace
