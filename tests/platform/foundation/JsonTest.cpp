/*
 * Holds the JSON parser and writer to each other, with QVariant trees as the form between them. A
 * failed parse gives an error text and an invalid value; a failed write gives a null byte array
 * and, if asked for, an error text. Keys are written in sorted order, so equal trees give equal
 * bytes and a round trip can be compared exactly.
 */
#include "platform/foundation/Json.h"

#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, KeepsNullBooleansAndEmptyContainersDistinct)
{
    const JsonParseResult r = parseJson(QByteArray(R"({"n":null,"t":true,"f":false,"one":1,"s":"1","a":[],"o":{}})"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    const QVariantMap m = r.value.toMap();
    EXPECT_TRUE(isNullValue(m.value("n")));
    // A lookup of a missing key also returns a variant without a value, so the presence of the key
    // is checked on its own.
    EXPECT_TRUE(m.contains("n"));
    // The types are compared because QVariant converts freely: the number 1 would also read as
    // true, and the text "1" as a number.
    EXPECT_EQ(m.value("t").typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value("f").typeId(), QMetaType::Bool);
    EXPECT_EQ(m.value("one").typeId(), QMetaType::LongLong);
    EXPECT_EQ(m.value("s").typeId(), QMetaType::QString);
    EXPECT_EQ(m.value("a").typeId(), QMetaType::QVariantList);
    EXPECT_EQ(m.value("o").typeId(), QMetaType::QVariantMap);
}

TEST(Json, RoundTripIsExactAndSorted)
{
    // The keys are out of order on both levels, b before a and z before y, so an unsorted writer
    // would fail. Array elements must keep their places.
    const QByteArray text = R"({"b":[1,2.5,"x",null,true,false,[],{}],"a":{"z":-3,"y":"\"q\"\\"}})";
    const JsonParseResult r = parseJson(text);
    ASSERT_TRUE(r.ok());
    const QByteArray written = writeJson(r.value);
    EXPECT_EQ(written, QByteArray(R"({"a":{"y":"\"q\"\\","z":-3},"b":[1,2.5,"x",null,true,false,[],{}]})"));
    // Writing what was read back gives the same bytes again.
    EXPECT_EQ(writeJson(parseJson(written).value), written);
}

TEST(Json, InvalidUtf8IsRepairedNotRefused)
{
    // E9 opens a three-byte UTF-8 sequence, but a space follows. Only the broken byte becomes
    // U+FFFD; the space and the rest of the text must survive.
    const JsonParseResult r = parseJson(QByteArray("{\"title\":\"caf\xE9 ok\"}"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.value.toMap().value("title").toString(), QString::fromUtf8("caf\xEF\xBF\xBD ok"));
    // A broken key, a truncated sequence and a bare scalar are repaired the same way.
    EXPECT_TRUE(parseJson(QByteArray("{\"k\xFF\":[\"\xE2\x82\"]}")).value.toMap().contains(QString::fromUtf8("k\xEF\xBF\xBD")));
    // C3 announces one more byte, but the closing quote comes next. The repair must not swallow
    // the quote, or the string would never end.
    EXPECT_EQ(jsonValue(QByteArray("\"\xC3\"")).toString(), QString(QChar(0xFFFD)));
}

TEST(Json, ErrorsAreReportedWithoutAValue)
{
    // Nothing, only blanks, an unclosed object, a trailing comma, a missing colon, text after the
    // value, a cut-off literal and two values in a row.
    for (const char* bad : {"", "   ", "{", "[1,]", "{\"a\" 1}", "[1] x", "nul", "1 2"}) {
        const JsonParseResult r = parseJson(QByteArray(bad));
        EXPECT_FALSE(r.ok()) << bad;
        EXPECT_FALSE(r.value.isValid()) << bad;
    }
}

TEST(Json, BareScalarsParse)
{
    EXPECT_EQ(jsonValue("true").typeId(), QMetaType::Bool);
    EXPECT_TRUE(isNullValue(jsonValue(" null ")));
    EXPECT_EQ(jsonValue("\"x\"").toString(), "x");
    EXPECT_EQ(jsonValue("12").toLongLong(), 12);
}

TEST(Json, WriterFormsNumbersAndEscapes)
{
    // A whole double loses its fraction, 0.1 appears in its short form, and 2 to the power of 40
    // is written out in full without an exponent.
    EXPECT_EQ(writeJson(QVariantList{3.0, 0.1, qint64(1) << 40, -0.5}), "[3,0.1,1099511627776,-0.5]");
    EXPECT_EQ(writeJson(QStringLiteral("a/b\n\t\x01") + QChar(0x2028) + QString::fromUtf8("é")),
              QByteArray("\"a/b\\n\\t\\u0001\\u2028\xC3\xA9\""));
    JsonWriteOptions slashes;
    slashes.escapeSlashes = true;
    EXPECT_EQ(writeJson(QStringLiteral("http://h/"), slashes), "\"http:\\/\\/h\\/\"");
    // A variant that holds nothing is written as null, just like the explicit null value, and its
    // key is kept.
    EXPECT_EQ(writeJson(QVariantMap{{"b", 1}, {"a", nullValue()}, {"c", QVariant()}}), R"({"a":null,"b":1,"c":null})");
}

TEST(Json, WriterRefusesWhatJsonCannotHold)
{
    QString error;
    // One value without a JSON form fails the whole write. A null result cannot be mistaken for
    // output, since even an empty string is written as two quotes.
    EXPECT_TRUE(writeJson(QVariantList{std::nan("")}, {}, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(writeJson(QVariantMap{{"d", QByteArray("x")}}, {}, &error).isNull());
    EXPECT_TRUE(jsonString(QVariant(std::numeric_limits<double>::infinity())).isNull());
}

} // namespace

// The writer fills its buffer in chunks: long strings whose surrogate pairs, escapes and multi-byte characters
// fall on every side of a chunk edge must come out whole and parse back to the same text.
TEST(Json, LongStringsSurviveTheWritersChunkEdges)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
    // The opening brace, key, colon and quote take six bytes, so over these prefixes the first
    // special character starts at bytes 4096 to 4106 of the output.
    for (int prefix = 4090; prefix <= 4100; ++prefix) {
        for (const QString& special : {pair, QStringLiteral("\""), QStringLiteral("\n"), QString::fromUtf8("é"),
                                       QString(QChar(0x2028))}) {
            // The second copy follows 5000 characters later, so the writer also meets the special
            // character after it has already moved well past the first one.
            QString text = QString(prefix, QLatin1Char('a')) + special + QString(5000, QLatin1Char('b')) + special;
            const QByteArray written = writeJson(QVariantMap{{"k", text}});
            ASSERT_FALSE(written.isEmpty());
            const JsonParseResult parsed = parseJson(written);
            ASSERT_TRUE(parsed.error.isEmpty()) << prefix;
            EXPECT_EQ(parsed.value.toMap().value("k").toString(), text) << "prefix " << prefix;
        }
    }
}
