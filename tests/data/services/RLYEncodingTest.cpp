// The sharers' URL encodings.
#include "data/services/RLY.h"

#include <gtest/gtest.h>

namespace {

// Pairs each input text with the output expected from two percent encoders, so one row shows where
// they agree and where they part. The parameterized test runs both on each row, and rows without
// an "&amp;" entity expect the same text twice. Two plain tests add what the table cannot express:
// null against empty results, and whole addresses escaped as one value.
struct EncodingCase {
    const char* name;
    QString text;
    QString component;      // encodeComponent
    QString templateValue;  // encodeTemplateValue
};

class RLYEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(RLYEncodingTest, EncodesForQueriesAndTemplates)
{
    EXPECT_EQ(RLY::encodeComponent(GetParam().text), GetParam().component);
    // In the doubledEntity row the first pass turns "&amp;amp;" into "&amp;", the second turns
    // that into "&", and escaping gives "%26". The component encoder leaves entities alone, so
    // there the letters "amp" survive.
    EXPECT_EQ(RLY::encodeTemplateValue(GetParam().text), GetParam().templateValue);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RLYEncodingTest,
    ::testing::Values(
        // The entity becomes a plain ampersand, which a template value escapes like any other: a title never
        // cuts the template's query or adds a field to it.
        EncodingCase{"entityAndPlus", QStringLiteral("a+b &amp; c"), QStringLiteral("a%2Bb%20%26amp%3B%20c"),
                     QStringLiteral("a%2Bb%20%26%20c")},
        EncodingCase{"ampersandEqualsQuestion", QStringLiteral("A & B=1?x"), QStringLiteral("A%20%26%20B%3D1%3Fx"),
                     QStringLiteral("A%20%26%20B%3D1%3Fx")},
        EncodingCase{"reserved", QStringLiteral("!*'();:@&=+$,/?%#[]"),
                     QStringLiteral("%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"),
                     QStringLiteral("%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D")},
        EncodingCase{"controlCharacters", QStringLiteral("a\u0001b\nc\td"), QStringLiteral("a%01b%0Ac%09d"),
                     QStringLiteral("a%01b%0Ac%09d")},
        EncodingCase{"unreserved", QStringLiteral("AZaz09-._~"), QStringLiteral("AZaz09-._~"), QStringLiteral("AZaz09-._~")},
        EncodingCase{"utf8", QStringLiteral("caf\u00e9 \u20ac"), QStringLiteral("caf%C3%A9%20%E2%82%AC"),
                     QStringLiteral("caf%C3%A9%20%E2%82%AC")},
        // An entity that only appears once the first one is replaced is replaced by the second pass.
        EncodingCase{"doubledEntity", QStringLiteral("&amp;amp;"), QStringLiteral("%26amp%3Bamp%3B"), QStringLiteral("%26")},
        EncodingCase{"quotesAndAngles", QStringLiteral("\"<x>\""), QStringLiteral("%22%3Cx%3E%22"),
                     QStringLiteral("%22%3Cx%3E%22")},
        EncodingCase{"empty", QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        EncodingCase{"null", QString(), QStringLiteral(""), QStringLiteral("")}),
    [](const auto& info) { return std::string(info.param.name); });

// QString compares a null text equal to an empty one, so the table's "null" row would pass with
// either result. Asking isNull is what tells them apart.
TEST(RLYEncoding, NullResultsAreEmptyTextsNotNull)
{
    EXPECT_FALSE(RLY::encodeComponent(QString()).isNull());
    EXPECT_FALSE(RLY::encodeTemplateValue(QString()).isNull());
    EXPECT_FALSE(RLY::encodeURLString(Url()).isNull());
}

TEST(RLYEncoding, UrlStringIsTheEscapedAbsoluteText)
{
    // A percent sign already in the address is escaped again: "%20" becomes "%2520". Decoding the
    // result once therefore gives back the address with its own escapes intact.
    EXPECT_EQ(RLY::encodeURLString(Url(QStringLiteral("http://h.com/a%20b?q=1&r=2#f"))),
              QStringLiteral("http%3A%2F%2Fh.com%2Fa%2520b%3Fq%3D1%26r%3D2%23f"));
    EXPECT_EQ(RLY::encodeURLString(Url(QStringLiteral("https://example.com/x"))),
              QStringLiteral("https%3A%2F%2Fexample.com%2Fx"));
    EXPECT_EQ(RLY::encodeURLString(Url()), QStringLiteral(""));
}

} // namespace
