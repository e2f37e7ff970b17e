// Escaping for page scripts and the small text helpers.
#include "data/extras/TextHelpers.h"

#include <gtest/gtest.h>

namespace {

// Checks the escaping of text that goes inside a JavaScript string literal, along with small
// helpers for comparing, percent-escaping and hashing text. The escaping is tested from two sides:
// a table gives the exact output for single characters, and a small reader turns an escaped
// hostile text back into what a script would see. The second way catches escapes that look right
// alone but spoil each other when combined.
struct JsEscapeCase {
    const char* name;
    QString input;
    QString expected;
};

class EscapeForJavaScriptTest : public ::testing::TestWithParam<JsEscapeCase> {};

TEST_P(EscapeForJavaScriptTest, EscapesEveryCharacterThatCanEndALiteralOrTheScript)
{
    const JsEscapeCase& c = GetParam();
    EXPECT_EQ(escapeForJavaScript(c.input), c.expected);
    // The flag changes nothing: both quotes are always escaped.
    EXPECT_EQ(escapeForJavaScriptQuoting(c.input, true), c.expected);
}

// A line feed becomes a blank while a carriage return becomes a written escape, so "\r\n" ends up
// as an escape followed by a blank. A slash is escaped only after "<", because an HTML parser ends
// a script element at "</script" even inside a literal. An opening tag and other non-ASCII
// characters pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Characters, EscapeForJavaScriptTest,
    ::testing::Values(
        JsEscapeCase{"plain", QStringLiteral("plain text 123"), QStringLiteral("plain text 123")},
        JsEscapeCase{"apostrophe", QStringLiteral("it's"), QStringLiteral("it\\'s")},
        JsEscapeCase{"doubleQuote", QStringLiteral("say \"hi\""), QStringLiteral("say \\\"hi\\\"")},
        JsEscapeCase{"backslash", QStringLiteral("a\\b"), QStringLiteral("a\\\\b")},
        // A backslash before a quote must not cancel the quote's escape.
        JsEscapeCase{"backslashThenQuote", QStringLiteral("\\'"), QStringLiteral("\\\\\\'")},
        JsEscapeCase{"lineFeed", QStringLiteral("a\nb"), QStringLiteral("a b")},
        JsEscapeCase{"lineFeeds", QStringLiteral("\n\na\r\n"), QStringLiteral("  a\\r ")},
        JsEscapeCase{"carriageReturn", QStringLiteral("a\rb"), QStringLiteral("a\\rb")},
        JsEscapeCase{"lineSeparator", QStringLiteral("a\u2028b"), QStringLiteral("a\\u2028b")},
        JsEscapeCase{"paragraphSeparator", QStringLiteral("a\u2029b"), QStringLiteral("a\\u2029b")},
        JsEscapeCase{"scriptEnd", QStringLiteral("</script><script>x()"), QStringLiteral("<\\/script><script>x()")},
        JsEscapeCase{"slashAlone", QStringLiteral("a/b"), QStringLiteral("a/b")},
        JsEscapeCase{"nonAscii", QStringLiteral("caf\u00e9 \u2603"), QStringLiteral("caf\u00e9 \u2603")},
        JsEscapeCase{"empty", QString(), QString()},
        JsEscapeCase{"everything", QStringLiteral("'\"\\\n\r\u2028\u2029</"),
                     QStringLiteral("\\'\\\"\\\\ \\r\\u2028\\u2029<\\/")}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads a literal body back the way a script engine does, for the escapes the function writes.
QString unescapeJavaScriptLiteral(const QString& body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) != u'\\') {
            out += body.at(i);
            continue;
        }
        // Moving on here consumes the backslash and its partner together, so the second half of an
        // escaped backslash cannot start another escape. The body must not end in a lone
        // backslash, since there would be no character to read.
        const QChar next = body.at(++i);
        if (next == u'n')
            out += u'\n';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'u') {
            // i stands on the "u", so the four hex digits begin at i + 1.
            out += QChar(body.mid(i + 1, 4).toUShort(nullptr, 16));
            // Stops on the last digit, and the loop's own step then moves past it.
            i += 4;
        } else
            out += next;
    }
    return out;
}

TEST(EscapeForJavaScript, TheLiteralStandsForTheOriginalTextAndHoldsNoBareTerminator)
{
    // Puts the dangerous characters next to each other, ending in a backslash followed by a quote,
    // where a missing escape for one would undo the other's.
    const QString hostile = QStringLiteral("x');alert(1);//\"\\\n\r\u2028\u2029</script>\\'");
    const QString escaped = escapeForJavaScript(hostile);
    // Line feeds read back as blanks; everything else exactly.
    EXPECT_EQ(unescapeJavaScriptLiteral(escaped), QString(hostile).replace(u'\n', u' '));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        EXPECT_NE(c, u'\n');
        EXPECT_NE(c, u'\r');
        EXPECT_NE(c, QChar(0x2028));
        EXPECT_NE(c, QChar(0x2029));
        if (c == u'\'' || c == u'"') {
            // Preceded by an odd number of backslashes: escaped.
            qsizetype slashes = 0;
            // A backslash and a quote in the input become three backslashes and the quote: two
            // stand for the backslash, the third escapes the quote. An even count would pair off
            // completely and leave the quote to end the literal.
            for (qsizetype j = i - 1; j >= 0 && escaped.at(j) == u'\\'; --j)
                ++slashes;
            EXPECT_EQ(slashes % 2, 1) << "bare quote at " << i;
        }
    }
    // Even inside a literal this pair could close the surrounding script element.
    EXPECT_FALSE(escaped.contains(QLatin1String("</")));
}

TEST(EscapeForJavaScript, ValuesThatAreNotTextComeBackUnchanged)
{
    EXPECT_EQ(escapeValueForJavaScript(QVariant(42)), QVariant(42));
    const QVariantMap map{{QStringLiteral("a"), QStringLiteral("'")}};
    // The quote inside the map stays unescaped: only a value that is itself text is changed, not
    // texts nested in it.
    EXPECT_EQ(escapeValueForJavaScript(QVariant(map)), QVariant(map));
    EXPECT_EQ(escapeValueForJavaScript(QVariant(QStringLiteral("'"))), QVariant(QStringLiteral("\\'")));
}

struct StringsEqualCase {
    QString a;
    QString b;
    bool equal;
};

class StringsEqualTest : public ::testing::TestWithParam<StringsEqualCase> {};

TEST_P(StringsEqualTest, TreatsNullAndEmptyAlike)
{
    EXPECT_EQ(stringsEqual(GetParam().a, GetParam().b), GetParam().equal);
}

// Null is tried on either side, so a check made for one argument only would show up. Case counts:
// "a" and "A" differ.
INSTANTIATE_TEST_SUITE_P(Cases, StringsEqualTest,
                         ::testing::Values(StringsEqualCase{QString(), QStringLiteral(""), true},
                                           StringsEqualCase{QStringLiteral(""), QString(), true},
                                           StringsEqualCase{QString(), QString(), true},
                                           StringsEqualCase{QString(), QStringLiteral("a"), false},
                                           StringsEqualCase{QStringLiteral("a"), QString(), false},
                                           StringsEqualCase{QStringLiteral("a"), QStringLiteral("a"), true},
                                           StringsEqualCase{QStringLiteral("a"), QStringLiteral("A"), false}));

TEST(TextHelpers, StringOrEmptyNeverGivesANullText)
{
    // The isNull check carries this test, since the comparison in the next line would pass for a
    // null text too.
    EXPECT_FALSE(stringOrEmpty(QString()).isNull());
    EXPECT_EQ(stringOrEmpty(QString()), QStringLiteral(""));
    EXPECT_EQ(stringOrEmpty(QStringLiteral("x")), QStringLiteral("x"));
}

TEST(TextHelpers, PercentEscapeFamilyRoundTrips)
{
    EXPECT_EQ(percentEscape(QStringLiteral("a b&c")), QStringLiteral("a%20b%26c"));
    // Reserved characters are escaped as well, unlike in urlEncoded, which leaves "=", "/" and "?"
    // standing.
    EXPECT_EQ(percentEscape(QStringLiteral("!*'();:@&=+$,/?%#[]")),
              QStringLiteral("%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"));
    // The result is optional. A failed decoding turns into a null text here and shows up as an
    // ordinary mismatch.
    EXPECT_EQ(percentUnescape(QStringLiteral("a%20b%26c")).value_or(QString()), QStringLiteral("a b&c"));
}

TEST(TextHelpers, Md5HexIsThePlainLowerCaseDigest)
{
    // Callers need the plain digest (signatures), so the helper gives it without the odd blank.
    EXPECT_EQ(md5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(md5Hex(QStringLiteral("")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

} // namespace
