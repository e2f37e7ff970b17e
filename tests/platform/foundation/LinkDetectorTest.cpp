// The link detector: which parts of a text are links, their ranges in UTF-16 code units and their addresses.
#include "platform/foundation/LinkDetector.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace link_detector_test {
namespace {

struct LinkCase {
    const char* name;
    QString text;
    // Each link as "<location>+<length> <address>".
    QStringList links;
};

// Shows the case by name in GoogleTest's messages in place of a dump of the struct's bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkDetectorTest : public ::testing::TestWithParam<LinkCase> {};

// Compares the complete list, so a link too many fails a case just as a missing one does, and an
// empty list means that nothing may be found.
TEST_P(LinkDetectorTest, FindsTheLinksOfAText)
{
    QStringList found;
    // Range and address go into one text to be compared together. The address is filled in last
    // because its percent escapes, such as %20, would be taken for place markers by a later arg
    // call.
    for (const DetectedLink& link : LinkDetector::links(GetParam().text))
        found << QStringLiteral("%1+%2 %3").arg(link.location).arg(link.length).arg(link.url.toString(QUrl::FullyEncoded));
    EXPECT_EQ(found, GetParam().links);
}

// In the first case the link starts at 4 and is 24 long: 7 for the scheme, 11 for the host and 6
// for path and query, without the sentence's dot. After the emoji the start is 14: six units, two
// for the emoji, six more. A bare domain gets http, while localhost without a scheme is not a
// link. The case names also end the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, LinkDetectorTest,
    ::testing::Values(
        LinkCase{"httpWithQueryAtTheEndOfASentence", QStringLiteral("see http://example.com/a?b=1."),
                 {"4+24 http://example.com/a?b=1"}},
        LinkCase{"schemeInCapitals", QStringLiteral("HTTPS://Example.com/X"), {"0+21 https://example.com/X"}},
        LinkCase{"wwwWithoutScheme", QStringLiteral("go to www.example.org/path, then"),
                 {"6+20 http://www.example.org/path"}},
        LinkCase{"bareDomains", QStringLiteral("bare example.com and sub.example.co.uk/x!"),
                 {"5+11 http://example.com", "21+19 http://sub.example.co.uk/x"}},
        // A bracket the link opened stays with it; the sentence's own bracket does not.
        LinkCase{"brackets", QStringLiteral("(see example.com/wiki/Foo_(bar))"),
                 {"5+26 http://example.com/wiki/Foo_(bar)"}},
        LinkCase{"portAndLoopback", QStringLiteral("http://127.0.0.1:8080/svc and localhost:80"),
                 {"0+25 http://127.0.0.1:8080/svc"}},
        LinkCase{"mailAddressIsNoLink", QStringLiteral("write to ann@example.com"), {}},
        LinkCase{"notDomains", QStringLiteral("file.txt, e.g. 1.5 or v2.0.1 and Mr.Smith"), {}},
        // Ranges count UTF-16 code units: the emoji before the link is two.
        LinkCase{"afterAnEmoji", QStringLiteral("emoji \U0001F600 then example.com"), {"14+11 http://example.com"}},
        LinkCase{"curlyQuotes", QStringLiteral("\u201Chttp://example.com/q\u201D"), {"1+20 http://example.com/q"}},
        LinkCase{"trailingDotOfTheSentence", QStringLiteral("Read foo.example.com."), {"5+15 http://foo.example.com"}},
        LinkCase{"schemeWithoutHost", QStringLiteral("http:// nothing"), {}},
        LinkCase{"insideAWord", QStringLiteral("xhttp://a.com"), {}},
        LinkCase{"twoLinksSideBySide", QStringLiteral("a.com b.org"), {"0+5 http://a.com", "6+5 http://b.org"}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(LinkDetector, NextLinkStartsAtTheGivenPosition)
{
    const QString text = QStringLiteral("one.com two.com");
    EXPECT_EQ(LinkDetector::nextLink(text, 0).location, 0);
    // Position 1 lies inside the first domain. Its remainder, ne.com, must not count as a link, so
    // the search goes on to the second one at 8.
    EXPECT_EQ(LinkDetector::nextLink(text, 1).location, 8);
    // Past the start of the last link nothing is left to find, and a location of -1 says so. The
    // null text on the next line gives the same answer.
    EXPECT_EQ(LinkDetector::nextLink(text, 9).location, -1);
    EXPECT_EQ(LinkDetector::nextLink(QString(), 0).location, -1);
}

} // namespace
} // namespace link_detector_test
