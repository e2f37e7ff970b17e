/*
 * Runs texts through the percent-escaping, unescaping and form-encoding functions and compares the
 * results with literal expected strings. The table sends one text to both percentEscape and
 * addPercentEscapes, so a row shows which characters the two treat differently. The plain tests
 * cover the variant that keeps '#', decoding and its failure result, and formEncode. The tests
 * share no state.
 */
#include "platform/foundation/PercentEscape.h"

#include <gtest/gtest.h>

#include "support/CaseText.h"

#include <ostream>
#include <string>

namespace {

struct EscapeCase {
    const char* text;
    const char* percentEscaped;
    const char* addEscaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os)
{
    *os << test::quoted(c.text);
}

class PercentEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(PercentEscaping, EscapesTheDescribedSets)
{
    const QString text = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(percentEscape(text), QString::fromUtf8(GetParam().percentEscaped)) << GetParam().text;
    EXPECT_EQ(addPercentEscapes(text), QString::fromUtf8(GetParam().addEscaped)) << GetParam().text;
}

// The reserved-character row shows the difference: percentEscape escapes !*'();:@&=+$,/? while
// addPercentEscapes keeps them, but both escape %, #, [ and ]. Other characters are escaped per
// UTF-8 byte, so the euro sign becomes three escapes, %E2%82%AC.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentEscaping,
    ::testing::Values(EscapeCase{"a b&c", "a%20b%26c", "a%20b&c"},
                      EscapeCase{"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
                      EscapeCase{"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D",
                                 "!*'();:@&=+$,/?%25%23%5B%5D"},
                      EscapeCase{"\"<>{}|\\^`", "%22%3C%3E%7B%7D%7C%5C%5E%60", "%22%3C%3E%7B%7D%7C%5C%5E%60"},
                      EscapeCase{"\t\n\x7F", "%09%0A%7F", "%09%0A%7F"},
                      EscapeCase{"caf\xC3\xA9 \xE2\x82\xAC", "caf%C3%A9%20%E2%82%AC", "caf%C3%A9%20%E2%82%AC"},
                      EscapeCase{"http://h/p?q=1#f", "http%3A%2F%2Fh%2Fp%3Fq%3D1%23f", "http://h/p?q=1%23f"},
                      EscapeCase{"", "", ""}));

TEST(PercentEscape, ExceptHashKeepsTheFragmentSeparator)
{
    // A %41 already in the text is not taken for an escape: its percent sign becomes %25, which
    // gives %2541.
    EXPECT_EQ(addPercentEscapesExceptHash(QStringLiteral("http://h/a b?x=%41#frag")), "http://h/a%20b?x=%2541#frag");
}

TEST(PercentEscape, UnescapeDecodesUtf8OrFails)
{
    EXPECT_EQ(percentUnescape(QStringLiteral("a%20b%26c")).value_or("?"), "a b&c");
    EXPECT_EQ(percentUnescape(QStringLiteral("caf%C3%a9")).value_or("?"), QString::fromUtf8("caf\xC3\xA9"));
    // A percent sign without two hex digits after it is kept as text and is not a failure. The "?"
    // fallback would show up if it were.
    EXPECT_EQ(percentUnescape(QStringLiteral("100%")).value_or("?"), "100%");
    EXPECT_EQ(percentUnescape(QStringLiteral("%zz%4")).value_or("?"), "%zz%4");
    EXPECT_EQ(percentUnescape(QString::fromUtf8("\xC3\xA9%20")).value_or("?"), QString::fromUtf8("\xC3\xA9 "));
    // FF cannot occur in UTF-8 and C3 needs a following byte, so neither decodes to a value;
    // percentUnescapeOrSame then returns its input.
    EXPECT_FALSE(percentUnescape(QStringLiteral("%FF")).has_value());
    EXPECT_FALSE(percentUnescape(QStringLiteral("a%C3")).has_value());
    EXPECT_EQ(percentUnescapeOrSame(QStringLiteral("a%C3")), "a%C3");
    // Escaping then unescaping gives the text back.
    const QString text = QString::fromUtf8("x y/\xE2\x82\xAC?&=%#");
    EXPECT_EQ(percentUnescape(percentEscape(text)).value_or("?"), text);
    EXPECT_EQ(percentUnescape(addPercentEscapes(text)).value_or("?"), text);
}

TEST(PercentEscape, FormEncodingKeepsOrderAndEscapesValues)
{
    // Repeated keys stay separate pairs in the order given. Keys are left as they are unless the
    // second argument is true, so "tags[]" keeps its brackets here.
    EXPECT_EQ(formEncode({{"actions", "[{\"a\":1}]"}, {"tags[]", "x y"}, {"tags[]", "&"}}),
              "actions=%5B%7B%22a%22%3A1%7D%5D&tags[]=x%20y&tags[]=%26");
    EXPECT_EQ(formEncode({{"a b", "c"}}, true), "a%20b=c");
    EXPECT_EQ(formEncode({{"", "v"}, {"k", ""}}), "=v&k=");
    EXPECT_EQ(formEncode({}), "");
}

} // namespace
