/*
 * Checks decoding bytes from a named character set and encoding them back without loss.
 * decodeStrict and encodeStrict return no value when the set is unknown or the data does not fit.
 * decodeWithFallback gives a text in any case tested here, turning to ISO-8859-1 when strict
 * decoding cannot work, and its result remembers the set used so that encodeBack can restore the
 * original bytes.
 */
#include "platform/foundation/Charset.h"

#include <gtest/gtest.h>

#include "support/CaseText.h"

#include <ostream>
#include <string>

namespace {

struct RoundTripCase {
    const char* charset;
    QByteArray bytes;
    const char* utf8;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of RoundTripCase. It
// names a failing case by its character set.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << test::quoted(c.charset);
}

class CharsetRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CharsetRoundTrip, DecodesAndWritesBackByteExact)
{
    const RoundTripCase& c = GetParam();
    const auto text = decodeStrict(c.bytes, QString::fromLatin1(c.charset));
    ASSERT_TRUE(text.has_value()) << c.charset;
    EXPECT_EQ(*text, QString::fromUtf8(c.utf8));
    // Encoding the text again gives the same bytes.
    EXPECT_EQ(encodeStrict(*text, QString::fromLatin1(c.charset)).value_or("?"), c.bytes);
    const DecodedText page = decodeWithFallback(c.bytes, QString::fromLatin1(c.charset));
    EXPECT_FALSE(page.usedFallback);
    EXPECT_EQ(encodeBack(page, page.text).value_or("?"), c.bytes);
}

// The same byte can differ by set: 0x80 is the euro sign in windows-1252 but the control character
// U+0080 in ISO-8859-1. The Shift_JIS case mixes two-byte characters with single-byte ones.
INSTANTIATE_TEST_SUITE_P(
    Sets, CharsetRoundTrip,
    ::testing::Values(
        RoundTripCase{"windows-1252", QByteArray("caf\xE9 \x80 \x93quote\x94 \x85"),
                      "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquote\xE2\x80\x9D \xE2\x80\xA6"},
        RoundTripCase{"Shift_JIS", QByteArray("\x93\xfa\x96\x7b\x8c\xea ABC \xb1\xb2"),
                      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ABC \xEF\xBD\xB1\xEF\xBD\xB2"},
        RoundTripCase{"UTF-8", QByteArray("\xE2\x82\xAC x"), "\xE2\x82\xAC x"},
        RoundTripCase{"ISO-8859-1", QByteArray("\xE9\xFF\x80"), "\xC3\xA9\xC3\xBF\xC2\x80"}));

TEST(Charset, UnknownNameFailsClearly)
{
    QString error;
    EXPECT_FALSE(isKnownCharset(QStringLiteral("x-no-such-charset")));
    EXPECT_FALSE(decodeStrict("abc", QStringLiteral("x-no-such-charset"), &error).has_value());
    EXPECT_TRUE(error.contains("unknown character set")) << error.toStdString();
    // An empty name is refused like an unknown one.
    EXPECT_FALSE(decodeStrict("abc", QString(), &error).has_value());
    EXPECT_FALSE(encodeStrict(QStringLiteral("abc"), QStringLiteral("x-no-such-charset"), &error).has_value());
    // Lower case is accepted, so names are not matched by case.
    EXPECT_TRUE(isKnownCharset(QStringLiteral("shift_jis")));
}

TEST(Charset, InvalidBytesFailStrictAndFallBackToLatin1)
{
    const QByteArray bad("ok \x82\xff end \x93"); // invalid Shift_JIS, and a lead byte cut at the end
    QString error;
    EXPECT_FALSE(decodeStrict(bad, QStringLiteral("Shift_JIS"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(decodeStrict(QByteArray("a\xC3"), QStringLiteral("UTF-8")).has_value());

    const DecodedText page = decodeWithFallback(bad, QStringLiteral("Shift_JIS"));
    EXPECT_TRUE(page.usedFallback);
    EXPECT_EQ(page.charset, "ISO-8859-1");
    // ISO-8859-1 maps each byte to one character, so even bytes invalid in Shift_JIS survive and
    // encode back unchanged.
    EXPECT_EQ(page.text, QString::fromLatin1(bad));
    EXPECT_EQ(encodeBack(page, page.text).value_or("?"), bad);

    const DecodedText unknown = decodeWithFallback(QByteArray("\xE9t\xE9"), QStringLiteral("x-unknown"));
    EXPECT_TRUE(unknown.usedFallback);
    EXPECT_EQ(unknown.text, QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
}

TEST(Charset, ChangedTextIsEncodedInTheSetItWasReadWith)
{
    const DecodedText page = decodeWithFallback(QByteArray("caf\xE9"), QStringLiteral("windows-1252"));
    // The added euro sign becomes the single byte 0x80, as windows-1252 writes it, not its three
    // UTF-8 bytes.
    EXPECT_EQ(encodeBack(page, page.text + QString::fromUtf8("\xE2\x82\xAC")).value_or("?"), QByteArray("caf\xE9\x80"));
    // A character the set cannot hold is refused, not replaced.
    EXPECT_FALSE(encodeBack(page, QString::fromUtf8("\xE6\x97\xA5")).has_value());
    // With no name given, the text counts as read by fallback, and encoding back is then bound to
    // ISO-8859-1, which has no such character.
    const DecodedText latin = decodeWithFallback(QByteArray("\xFF"), QString());
    EXPECT_TRUE(latin.usedFallback);
    EXPECT_FALSE(encodeBack(latin, QString::fromUtf8("\xE6\x97\xA5")).has_value());
}

} // namespace
