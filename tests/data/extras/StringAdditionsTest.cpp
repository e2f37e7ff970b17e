// Text additions: truncation, escaping, regular-expression shortcuts, the e-mail test, digests and Base64.
#include "data/extras/DataAdditions.h"
#include "data/extras/StringAdditions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Checks the text and byte helpers: shortening, escaping for URLs and SQL, regular-expression
// shortcuts, the address test, digests and Base64. Shortening and the address test run from
// tables, the rest call the helpers directly. Several tests separate a null result from an empty
// one, since null marks input that could not be read. They ask isNull for this, because comparing
// QStrings treats both as equal.
struct TruncateCase {
    const char* name;
    QString text;
    // The limit in UTF-16 units. With dots it covers the three dots as well.
    int n;
    // True puts "..." in front and leaves n - 3 units for the text. With n = 10 a text of 7 stays
    // whole, while one of 8 is already cut to 7.
    bool elp;
    QString expected;
};

class TrunicateToTest : public ::testing::TestWithParam<TruncateCase> {};

TEST_P(TrunicateToTest, CutsToTheLimitWithLeadingDots)
{
    const TruncateCase& c = GetParam();
    EXPECT_EQ(trunicateTo(c.text, c.n, c.elp), c.expected);
}

// With n = 2 and dots, 2 - 3 is below zero, so none of the text remains. In the surrogate row the
// limit of 3 falls between the two halves of the emoji, so the cut moves back to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrunicateToTest,
    ::testing::Values(
        TruncateCase{"sevenStaysUnderTen", QStringLiteral("abcdefg"), 10, true, QStringLiteral("abcdefg")},
        TruncateCase{"tenLosesToSevenWithDots", QStringLiteral("abcdefghij"), 10, true, QStringLiteral("...abcdefg")},
        TruncateCase{"eightIsShortenedToo", QStringLiteral("abcdefgh"), 10, true, QStringLiteral("...abcdefg")},
        TruncateCase{"tenStaysWithoutDots", QStringLiteral("abcdefghij"), 10, false, QStringLiteral("abcdefghij")},
        TruncateCase{"elevenLosesLastWithoutDots", QStringLiteral("abcdefghijk"), 10, false, QStringLiteral("abcdefghij")},
        TruncateCase{"limitBelowZeroGivesDotsOnly", QStringLiteral("abc"), 2, true, QStringLiteral("...")},
        TruncateCase{"emptyStays", QString(), 10, true, QString()},
        // A cut in the middle of a surrogate pair keeps the pair whole by cutting before it.
        TruncateCase{"surrogatePairNotSplit", QStringLiteral("ab\U0001F600cd"), 3, false, QStringLiteral("ab")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrunicateTo, DefaultsToLeadingDots)
{
    EXPECT_EQ(trunicateTo(QStringLiteral("abcdefghij"), 10), QStringLiteral("...abcdefg"));
}

TEST(UrlEncoded, AmpersandAlwaysEscapedWhileReservedCharactersStay)
{
    // The entity is first turned into a plain "&", which is then escaped. Otherwise the result
    // would hold "%26amp;".
    EXPECT_EQ(urlEncoded(QStringLiteral("a&amp;b c")), QStringLiteral("a%26b%20c"));
    EXPECT_EQ(urlEncoded(QStringLiteral("q=1&r=/x?y")), QStringLiteral("q=1%26r=/x?y"));
    // Without unescaping first an existing escape gets its "%" escaped; with it, it is decoded and re-escaped.
    EXPECT_EQ(urlEncoded(QStringLiteral("a%20b")), QStringLiteral("a%2520b"));
    EXPECT_EQ(urlEncoded(QStringLiteral("a%20b"), true), QStringLiteral("a%20b"));
    // Escapes that do not decode are kept as text.
    EXPECT_EQ(urlEncoded(QStringLiteral("%FF"), true), QStringLiteral("%25FF"));
}

TEST(StringAdditions, LenientEscapingKeepsReservedCharacters)
{
    // The accented letter becomes its two UTF-8 bytes, C3 A9. Here "#" is escaped too, and the
    // ExceptForHash variant below differs in leaving it alone.
    EXPECT_EQ(stringByAddingPercentEscapes(QStringLiteral("http://h/a b?x=1&y=\u00e9#f")),
              QStringLiteral("http://h/a%20b?x=1&y=%C3%A9%23f"));
    EXPECT_EQ(stringByAddingPercentEscapesExceptForHash(QStringLiteral("http://h/a b#f")),
              QStringLiteral("http://h/a%20b#f"));
}

TEST(StringAdditions, SmallReplacements)
{
    EXPECT_EQ(trim(QStringLiteral(" \t a b \n")), QStringLiteral("a b"));
    EXPECT_EQ(trimTag(QStringLiteral(" ,news, ,")), QStringLiteral("news"));
    // Only blanks and commas are stripped from a tag, so a tab at its start survives, whereas trim
    // removes it.
    EXPECT_EQ(trimTag(QStringLiteral("\tnews")), QStringLiteral("\tnews"));
    // A line break turns into a blank, even at the end, so the text is not trimmed.
    EXPECT_EQ(stringByRemovingLineBreaks(QStringLiteral("a\nb\n")), QStringLiteral("a b "));
    EXPECT_EQ(stringBySlashingApostrophes(QStringLiteral("it's")), QStringLiteral("it\\'s"));
    // SQL writes an apostrophe inside a literal as two, unlike the backslash form in the line
    // above.
    EXPECT_EQ(stringByEscapingForSQLite(QStringLiteral("it's 'x'")), QStringLiteral("it''s ''x''"));
    EXPECT_EQ(stringBySurroundingWithQuotes(QStringLiteral("  hi ")), QStringLiteral("\u201Chi\u201D"));
}

TEST(RegexShortcuts, RegexSafeTextMatchesItselfLiterally)
{
    const QString text = QStringLiteral("a.b*c(d)[e]$1\\f g+?");
    const QString pattern = regexSafe(text);
    // The blank is escaped along with the operators, while letters and digits stay as they are.
    EXPECT_EQ(pattern, QStringLiteral("a\\.b\\*c\\(d\\)\\[e\\]\\$1\\\\f\\ g\\+\\?"));
    // The pattern may match anywhere in the text, so the characters around it do no harm.
    EXPECT_TRUE(isMatchedByRegex(QStringLiteral("xx") + text + QStringLiteral("yy"), pattern));
    // An unescaped dot would also match the X here.
    EXPECT_FALSE(isMatchedByRegex(QStringLiteral("aXb*c(d)[e]$1\\f g+?"), pattern));
}

TEST(RegexShortcuts, ShortcutsReplaceMatchAndCapture)
{
    // $1 in the replacement stands for the first captured group of the current match.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(QStringLiteral("a1b22"), QStringLiteral("(\\d+)"),
                                                  QStringLiteral("<$1>")),
              QStringLiteral("a<1>b<22>"));
    // A pattern that does not compile gives a null text here, whereas the in-place function below
    // returns 0 and leaves its text untouched.
    EXPECT_TRUE(stringByReplacingOccurrencesOfRegex(QStringLiteral("x"), QStringLiteral("("), QStringLiteral("y")).isNull());

    QString text = QStringLiteral("one two three");
    // Changes the text in place and returns the number of replacements. $0 is the whole match.
    EXPECT_EQ(replaceOccurrencesOfRegexString(text, QStringLiteral("\\w+"), QStringLiteral("[$0]")), 3);
    EXPECT_EQ(text, QStringLiteral("[one] [two] [three]"));
    EXPECT_EQ(replaceOccurrencesOfRegexString(text, QStringLiteral("[unclosed"), QStringLiteral("x")), 0);
    EXPECT_EQ(text, QStringLiteral("[one] [two] [three]"));

    // Only the captured groups come back, not the whole match. The first group takes "4.3", the
    // second starts at the letter and stops at the blank, and the later "5.0" is out of reach
    // because of the "^".
    EXPECT_EQ(matchesForRegex(QStringLiteral("4.3b1 and 5.0"), QStringLiteral("^([0-9\\.]+)([a-zA-Z][a-zA-Z0-9\\.]+)")),
              (QStringList{QStringLiteral("4.3"), QStringLiteral("b1")}));
    EXPECT_TRUE(matchesForRegex(QStringLiteral("none"), QStringLiteral("(\\d)")).isEmpty());
    // A group that took no part keeps its place.
    EXPECT_EQ(matchesForRegex(QStringLiteral("ac"), QStringLiteral("a(b)?(c)")), (QStringList{QString(""), QStringLiteral("c")}));
    // A pattern that does not compile counts as no match.
    EXPECT_FALSE(isMatchedByRegex(QStringLiteral("x"), QStringLiteral("(")));
}

struct EmailCase {
    QString text;
    bool valid;
};

class IsEmailAddressTest : public ::testing::TestWithParam<EmailCase> {};

TEST_P(IsEmailAddressTest, Classifies)
{
    // The rows have no names, so the text is printed to show which one failed.
    EXPECT_EQ(isEmailAddress(GetParam().text), GetParam().valid) << qPrintable(GetParam().text);
}

// Surrounding white space and capitals are accepted, but a blank inside is not. The last label
// passes with six letters ("museum") and is refused with one or with seven.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsEmailAddressTest,
    ::testing::Values(EmailCase{QStringLiteral("someone@example.com"), true},
                      EmailCase{QStringLiteral("  Some.One+tag@Mail.Example.ORG \n"), true},
                      EmailCase{QStringLiteral("a_b-c@d-e.museum"), true},
                      EmailCase{QStringLiteral("someone@example.c"), false},
                      EmailCase{QStringLiteral("someone@example.abcdefg"), false},
                      EmailCase{QStringLiteral("someone.example.com"), false},
                      EmailCase{QStringLiteral("someone@@example.com"), false},
                      EmailCase{QStringLiteral("some one@example.com"), false},
                      EmailCase{QStringLiteral("someone@example..com"), false},
                      EmailCase{QString(), false}));

TEST(Digests, Sha1HashIsFortyLowerCaseDigits)
{
    EXPECT_EQ(SHA1Hash(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // This letter lies outside ASCII, so the digest shows which encoding's bytes are hashed.
    EXPECT_EQ(SHA1Hash(QStringLiteral("\u00e9")), QStringLiteral("bf15be717ac1b080b4f1c456692825891ff5073d"));
}

TEST(Base64, TextsRoundTripThroughUtf8)
{
    // The nine characters are ten bytes in UTF-8. Ten is three groups of three and one byte over,
    // hence 16 characters ending in two "=".
    EXPECT_EQ(stringByBase64EncodingString(QStringLiteral("user:p\u00e4ss")), QStringLiteral("dXNlcjpww6Rzcw=="));
    EXPECT_EQ(stringByBase64DecodingString(QStringLiteral("dXNlcjpww6Rzcw==")), QStringLiteral("user:p\u00e4ss"));
    EXPECT_EQ(stringByBase64EncodingData(QByteArray()), QStringLiteral(""));
}

TEST(Base64, LenientDecodingSkipsWhiteSpaceAndRefusesBadInput)
{
    EXPECT_EQ(dataByBase64DecodingString(QStringLiteral("aGVs\n bG8=")), QByteArray("hello"));
    // The last three characters carry 18 bits, enough for the two missing bytes.
    EXPECT_EQ(dataByBase64DecodingString(QStringLiteral("aGVsbG8")), QByteArray("hello")); // no padding
    // One character after the last full group stands for no whole byte.
    EXPECT_TRUE(dataByBase64DecodingString(QStringLiteral("aGVsb")).isNull());
    // One foreign character refuses the whole input here, while stringByBase64DecodingData keeps
    // what came before it.
    EXPECT_TRUE(dataByBase64DecodingString(QStringLiteral("aGV*bG8=")).isNull());
    const QByteArray empty = dataByBase64DecodingString(QString());
    // No input is not an error: the result is empty but not null, which keeps null for input that
    // cannot be decoded.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    // Bytes that are not UTF-8 give no text.
    EXPECT_TRUE(stringByBase64DecodingString(QStringLiteral("/w==")).isNull());
}

TEST(Base64, DecodingDataStopsAtTheFirstByteOutsideTheAlphabet)
{
    EXPECT_EQ(stringByBase64DecodingData(QByteArray("aGVsbG8=")), QStringLiteral("hello"));
    // Decoding ends at the "*", so only the group "aGVs" counts, which is "hel".
    EXPECT_EQ(stringByBase64DecodingData(QByteArray("aGVs*bG8=")), QStringLiteral("hel"));
    // A lone character holds six bits, too few for a byte, and gives null rather than an empty
    // text.
    EXPECT_TRUE(stringByBase64DecodingData(QByteArray("a")).isNull());
}

TEST(DataAdditions, Utf8StringIsNullForInvalidBytes)
{
    EXPECT_EQ(UTF8String(QByteArray("caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
    // C3 opens a two-byte sequence that is cut off here, and FF in the next line occurs nowhere in
    // UTF-8. Either one makes the whole text null.
    EXPECT_TRUE(UTF8String(QByteArray("caf\xc3")).isNull());
    EXPECT_TRUE(UTF8String(QByteArray("\xff")).isNull());
    EXPECT_FALSE(UTF8String(QByteArray()).isNull());
}

TEST(RandomAsciiString, HasTheLengthAndAlphabet)
{
    const QString s = randomASCIIStringWithLength(64);
    EXPECT_EQ(s.size(), 64);
    // The pattern would accept an empty text as well, so the length is checked separately above.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9]*$")).match(s).hasMatch()) << qPrintable(s);
    // With 32 characters from an alphabet of 36, two equal results by chance are practically
    // impossible, so equality would mean the generator repeats itself.
    EXPECT_NE(randomASCIIStringWithLength(32), randomASCIIStringWithLength(32));
    EXPECT_TRUE(randomASCIIStringWithLength(0).isEmpty());
}

TEST(StringAdditions, SpecialFileTypesAreThoseNotStoredAsHtml)
{
    EXPECT_TRUE(isASpecialFileType(QStringLiteral("application/pdf")));
    EXPECT_FALSE(isASpecialFileType(QStringLiteral("text/html")));
    // An unknown type is treated like HTML, not as a special file.
    EXPECT_FALSE(isASpecialFileType(QString()));
}

} // namespace
