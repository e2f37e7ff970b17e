/*
 * Writes QVariant trees as XML and binary property lists and reads them back, checking both the
 * values and the refusals. Most cases are tables: one crosses the two formats with values that
 * must survive unchanged, one holds values that every writer must refuse, and one holds bytes that
 * the reader must reject. Separate tests cover what changes on the way, such as number types and
 * fractions of a second, and what only the binary form can carry. Failure shows as an empty byte
 * array, an invalid QVariant or false, with an error text where one is asked for.
 */
#include "platform/foundation/Plist.h"

#include "platform/foundation/Paths.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantHash>

#include <limits>
#include <sys/stat.h>
#include <time.h>

namespace {

enum class Format { Xml, Binary };
void PrintTo(Format f, std::ostream* os) { *os << (f == Format::Xml ? "xml" : "binary"); }

// Lets one test body drive both writers. An empty result means that the value was refused.
QByteArray write(Format format, const QVariant& value, QString* error = nullptr)
{
    return format == Format::Xml ? Plist::toXml(value, error) : Plist::toBinary(value, error);
}

struct RoundTrip {
    const char* name;
    QVariant value;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// The parameter is a pair made by Combine, so each value runs once per format.
class PlistRoundTripTest : public ::testing::TestWithParam<std::tuple<Format, RoundTrip>> {};

TEST_P(PlistRoundTripTest, readsBackWhatItWrote)
{
    const auto& [format, c] = GetParam();
    QString error;
    const QByteArray bytes = write(format, c.value, &error);
    // Even an empty string or dictionary needs some bytes around it in either format, so no bytes
    // at all can only mean failure. The assertion stops the test before it parses nothing.
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    const QVariant back = Plist::fromData(bytes, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    // Comparing values alone is not enough, because QVariant equality can convert between number
    // types; an integer 0 that came back as a real 0.0 would still compare equal.
    EXPECT_EQ(back.typeId(), c.value.typeId());
    EXPECT_EQ(back, c.value);
}

// Mixes the kinds at several depths, with an empty key and an empty inner array. The byte array is
// given its length because it starts with a zero byte, where a length-less constructor would stop.
const QVariantMap kNested{
    {"name", "Stowly"},
    {"count", qint64(3)},
    {"flags", QVariantList{true, false, qint64(-1), 2.5}},
    {"child", QVariantMap{{"when", test::utc("2013-05-06T07:08:09")},
                          {"bytes", QByteArray("\x00\x01\xff", 3)},
                          {"deeper", QVariantList{QVariantMap{{"k", "v"}}, QVariantList{}}}}},
    {"", "empty key"},
};

// The 1970 date lies before the binary format's reference date of 2001-01-01 UTC, so it is stored
// as a negative offset, -978307200 seconds. The integer rows take both ends of the signed 64-bit
// range.
INSTANTIATE_TEST_SUITE_P(
    Values, PlistRoundTripTest,
    ::testing::Combine(
        ::testing::Values(Format::Xml, Format::Binary),
        ::testing::Values(RoundTrip{"text", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 <&> \"q\" 'a'")},
                          RoundTrip{"textWithBreaks", QString("a\r\nb\tc\n")},
                          RoundTrip{"textBlanks", QString("  padded  ")},
                          RoundTrip{"emptyText", QString("")},
                          RoundTrip{"zero", qint64(0)},
                          RoundTrip{"negative", qint64(-42)},
                          RoundTrip{"largest", std::numeric_limits<qint64>::max()},
                          RoundTrip{"smallest", std::numeric_limits<qint64>::min()},
                          RoundTrip{"real", 0.1},
                          RoundTrip{"hugeReal", -1.5e300},
                          RoundTrip{"yes", true},
                          RoundTrip{"no", false},
                          RoundTrip{"date", test::utc("2013-05-06T07:08:09")},
                          RoundTrip{"dateBefore2001", test::utc("1970-01-01T00:00:00")},
                          RoundTrip{"dateLate", test::utc("2060-12-31T23:59:59")},
                          RoundTrip{"data", QByteArray("\x00\x01\x02\xfe\xff", 5)},
                          RoundTrip{"emptyData", QByteArray("")},
                          RoundTrip{"emptyArray", QVariantList{}},
                          RoundTrip{"emptyDict", QVariantMap{}},
                          RoundTrip{"nested", kNested})),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names and needs them to
        // be unique, hence the format prefix: "xml_zero" and "binary_zero".
        return std::string(std::get<0>(info.param) == Format::Xml ? "xml_" : "binary_") +
            std::get<1>(info.param).name;
    });

TEST(PlistTest, otherNumberAndContainerTypesComeBackAsThePlistKinds)
{
    // A plist has one integer, one real, one array and one dictionary kind, so the narrower Qt
    // types cannot come back as they were. 1.5 is exact in both float and double, so it can be
    // compared without a tolerance.
    const QVariantMap in{{"int", 7},       {"uint", 8u},  {"float", 1.5f},
                         {"list", QStringList{"a", "b"}}, {"hash", QVariantHash{{"x", 1}}}};
    const QVariantMap out = Plist::fromData(Plist::toXml(in)).toMap();
    EXPECT_EQ(out.value("int").typeId(), QMetaType::LongLong);
    EXPECT_EQ(out.value("int").toLongLong(), 7);
    EXPECT_EQ(out.value("uint").toLongLong(), 8);
    EXPECT_EQ(out.value("float").typeId(), QMetaType::Double);
    EXPECT_EQ(out.value("float").toDouble(), 1.5);
    EXPECT_EQ(out.value("list"), QVariant(QVariantList{"a", "b"}));
    EXPECT_EQ(out.value("hash"), QVariant(QVariantMap{{"x", qint64(1)}}));
}

TEST(PlistTest, xmlKeepsWholeSecondsAndBinaryKeepsMilliseconds)
{
    const QDateTime after = test::utc("2013-05-06T07:08:09.750");
    const QDateTime before = test::utc("2000-12-31T23:59:58.500"); // before the format's reference date
    // The fraction is dropped downwards on both sides of the reference date. The earlier date is
    // 1.5 seconds before it; cutting that offset towards zero would give 23:59:59 instead of the
    // expected 23:59:58.
    EXPECT_EQ(Plist::fromData(Plist::toXml(after)).toDateTime(), test::utc("2013-05-06T07:08:09"));
    EXPECT_EQ(Plist::fromData(Plist::toXml(before)).toDateTime(), test::utc("2000-12-31T23:59:58"));
    EXPECT_EQ(Plist::fromData(Plist::toBinary(after)).toDateTime(), after);
    EXPECT_EQ(Plist::fromData(Plist::toBinary(before)).toDateTime(), before);
}

TEST(PlistTest, readsAHandWrittenFileWithEveryKind)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>text</key><string>a &amp; b</string>
	<key>int</key><integer>-7</integer>
	<key>real</key><real>2.5</real>
	<key>on</key><true/>
	<key>off</key><false/>
	<key>when</key><date>2013-05-06T07:08:09Z</date>
	<key>bytes</key><data>AAEC/w==</data>
	<key>list</key><array><string>x</string><integer>1</integer></array>
</dict>
</plist>
)";
    // A null array marks a variable that was not set, so the restore can unset it again instead of
    // leaving it empty.
    const QByteArray savedTz = qgetenv("TZ");
    // The zone must differ from UTC for the check to mean anything: in New York, 07:08:09 misread
    // as local time in May would become 11:08:09 UTC. The C library takes up a changed TZ when
    // tzset is called, so a call follows each change.
    qputenv("TZ", "America/New_York"); // dates are UTC whatever the local zone
    ::tzset();
    QString error;
    const QVariant root = Plist::fromData(xml, &error);
    // The old zone is put back before the first assertion, because a failing ASSERT returns at
    // once and would leave New York time to the tests that follow.
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    ::tzset();

    ASSERT_TRUE(root.isValid()) << error.toStdString();
    const QVariantMap expected{{"text", "a & b"},
                               {"int", qint64(-7)},
                               {"real", 2.5},
                               {"on", true},
                               {"off", false},
                               {"when", test::utc("2013-05-06T07:08:09")},
                               {"bytes", QByteArray("\x00\x01\x02\xff", 4)},
                               {"list", QVariantList{"x", qint64(1)}}};
    EXPECT_EQ(root.toMap(), expected);
}

// Wraps a string in the given number of one-element arrays; nested(2) is [["leaf"]], and a depth
// of 0 gives the bare string.
QVariant nested(int depth)
{
    QVariant v = QString("leaf");
    for (int i = 0; i < depth; ++i)
        v = QVariantList{v};
    return v;
}

struct Refusal {
    const char* name;
    QVariant value;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class PlistRefusalTest : public ::testing::TestWithParam<Refusal> {};

// One value goes through every way in: both writers, canHold and writeFile. It must therefore be
// unfit for the binary form as well as for XML.
TEST_P(PlistRefusalTest, refusesWithAnErrorAndWritesNothing)
{
    const QVariant& value = GetParam().value;
    for (Format format : {Format::Xml, Format::Binary}) {
        // A fresh string for each format, so that the message from the XML attempt cannot satisfy
        // the check on the binary one.
        QString error;
        EXPECT_TRUE(write(format, value, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    QString error;
    EXPECT_FALSE(Plist::canHold(value, &error));
    EXPECT_FALSE(error.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.path() + "/out.plist";
    EXPECT_FALSE(Plist::writeFile(path, value));
    // A refused value must not leave an empty or partial file behind.
    EXPECT_FALSE(QFile::exists(path));
}

// "absent" is an invalid QVariant while "null" is a valid one that holds nullptr, so both need a
// row. The largest quint64 does not fit the signed 64-bit integers that the reader returns. A lone
// surrogate is half of a UTF-16 pair and has no UTF-8 form. The year 2100 is refused, though the
// round trips accept the end of 2060.
INSTANTIATE_TEST_SUITE_P(
    Values, PlistRefusalTest,
    ::testing::Values(Refusal{"absent", QVariant()},
                      Refusal{"null", QVariant::fromValue(nullptr)},
                      Refusal{"nullInArray", QVariantList{"a", QVariant::fromValue(nullptr)}},
                      Refusal{"nullInDict", QVariantMap{{"a", QVariantMap{{"b", QVariant::fromValue(nullptr)}}}}},
                      Refusal{"absentInDict", QVariantMap{{"a", QVariant()}}},
                      Refusal{"point", QPoint(1, 2)},
                      Refusal{"url", QUrl("https://example.com/")},
                      Refusal{"hugeUnsigned", std::numeric_limits<quint64>::max()},
                      Refusal{"invalidDate", QDateTime()},
                      Refusal{"dateTooLate", test::utc("2100-01-01T00:00:00")},
                      Refusal{"nulCharacter", QString(QChar(0))},
                      Refusal{"loneSurrogate", QString(QChar(0xD800))},
                      Refusal{"nulInKey", QVariantMap{{QString(QChar(0)), 1}}},
                      Refusal{"loneSurrogateInKey", QVariantMap{{QString(QChar(0xDC00)), 1}}},
                      Refusal{"tooDeep", nested(600)}),
    [](const auto& info) { return std::string(info.param.name); });

// XML cannot carry control characters (other than tab, line feed and carriage return); the binary form can.
TEST(PlistControlCharacters, RefusedInXmlKeptExactlyInBinary)
{
    // The literal is split after \x01 because a hex escape takes every hex digit that follows;
    // joined, "\x01b" would be the single character 1B.
    const QString text = QString("a\x01" "b\x0b\x1f\t\n\r") + QChar(0x7F);
    const QVariantMap value{{QString("k\x02"), text}, {"list", QVariantList{QString("\x1b[0m")}}};
    QString error;
    EXPECT_TRUE(Plist::toXml(value, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Without a format argument canHold judges by the XML rules, so the same value passes only
    // when Binary is named.
    EXPECT_FALSE(Plist::canHold(value));
    EXPECT_TRUE(Plist::canHold(value, nullptr, Plist::Format::Binary));

    const QByteArray binary = Plist::toBinary(value);
    ASSERT_FALSE(binary.isEmpty());
    EXPECT_EQ(Plist::fromData(binary), QVariant(value));

    QTemporaryDir dir;
    const QString path = dir.path() + "/out.plist";
    EXPECT_FALSE(Plist::writeFile(path, value));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(Plist::writeFile(path, value, nullptr, -1, Plist::Format::Binary));
    // readFile is not told the format, so it has to recognise the binary form from the content.
    EXPECT_EQ(Plist::readFile(path), QVariant(value));
}

struct BadInput {
    const char* name;
    QByteArray bytes;
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class PlistBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(PlistBadInputTest, givesAnErrorNotAValue)
{
    QString error;
    EXPECT_FALSE(Plist::fromData(GetParam().bytes, &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

// Cutting the binary plist to 20 bytes keeps its header but loses the 32-byte trailer at the end,
// which a reader needs to find the objects. The deep array input has as many closing tags as
// opening ones, so only its depth of 600 is wrong.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PlistBadInputTest,
    ::testing::Values(BadInput{"empty", QByteArray()},
                      BadInput{"garbage", QByteArray("not a plist at all")},
                      BadInput{"unclosed", QByteArray("<plist><dict><key>a</key><string>x</dict></plist>")},
                      BadInput{"truncatedBinary", Plist::toBinary(QVariantMap{{"a", "b"}, {"c", qint64(1)}}).left(20)},
                      BadInput{"tooDeep", QByteArray("<plist>") + QByteArray("<array>").repeated(600) +
                                              QByteArray("</array>").repeated(600) + QByteArray("</plist>")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlistTest, writeFileIsReadBackAndHonoursTheMode)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/values.plist";
    ASSERT_TRUE(Plist::writeFile(path, kNested, nullptr, 0600));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Plist::readFile(path), QVariant(kNested));

    QString error;
    // A missing file is reported in the same way as bad content: an invalid value and an error
    // text.
    EXPECT_FALSE(Plist::readFile(dir.path() + "/missing.plist", &error).isValid());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
