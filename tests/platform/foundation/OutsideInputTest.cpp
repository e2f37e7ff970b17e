// Text from outside (server replies, pages, files) goes through the parsers and converters below. Whatever it
// is, they must answer with a value or a clear failure and never reach an assertion or touch memory they do
// not own (this build keeps Qt's assertions on; the sanitizer build checks memory). Inputs are random mixes of
// fragments that exercise each format's special characters, from fixed seeds so that a failure repeats.
#include "platform/foundation/Charset.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Values.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// Counts rounds per test and per seed, so the three seeds give 12,000 rounds of a test that uses
// it whole.
constexpr int kRounds = 4000;

// Several entries are halves, such as "<dict>" and "</dict>" or "%C3" and "%A9", so random draws
// can join them properly, swap them or leave one alone.
const char* const kFragments[] = {
    "http:", "https://", "//", "/", "?", "#", "&", "=", "%", "%2", "%zz", "%C3", "%A9", "%FF", "@", ":", "[", "]",
    "[::1]", "..", ".", "~", "+", " ", "\t", "\n", "\r", "\\", "\"", "'", "{", "}", ",", "[]", "{}", "null",
    "true", "1e999", "-0", "0x10", "12", "-", "\xC3", "\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xED\xA0\x80",
    "\xFF", "\x00", "<", ">", "</", "<?xml version=\"1.0\"?>", "<plist version=\"1.0\">", "<dict>", "</dict>",
    "<key>", "</key>", "<array>", "<integer>", "</integer>", "<date>", "</date>", "<data>", "</data>",
    "<string>", "</string>", "bplist00", "(", ")", "(?", "*", "+?", "{2,", "\\1", "$1", "$", "|", "^",
    "Wed Aug 27 13:08:45 +0000 2008", "+0000", "a", "Z", "0", "==", "Zm9v", "=", "\xEF\xBB\xBF", "text/html",
    ";", "charset=", "a.b", "/x/.y", "file:", "mailto:", "javascript:", "a:b:c", "\x7F"};

// Glues 1 to 23 pieces together (the upper bound of bounded is exclusive), one in eight a random
// byte and the rest fragments. Each piece adds at least one byte, so the result is never empty.
QByteArray randomBytes(QRandomGenerator& random)
{
    QByteArray bytes;
    const int pieces = random.bounded(1, 24);
    for (int i = 0; i < pieces; ++i) {
        if (random.bounded(8) == 0) {
            bytes.append(char(random.bounded(256)));
        } else {
            const char* fragment = kFragments[random.bounded(int(std::size(kFragments)))];
            // "\x00" has length 0 as a C string: append the NUL itself.
            bytes.append(*fragment ? QByteArray(fragment) : QByteArray(1, '\0'));
        }
    }
    return bytes;
}

// The bytes as UTF-16 as they may come from a page: sometimes with a lone surrogate spliced in.
QString randomText(QRandomGenerator& random)
{
    // fromUtf8 turns malformed bytes into replacement characters, so decoding alone cannot yield a
    // lone surrogate; one has to be spliced in below.
    QString text = QString::fromUtf8(randomBytes(random));
    // The + 1 lets the surrogate land after the last character as well.
    if (random.bounded(4) == 0)
        text.insert(random.bounded(int(text.size()) + 1), QChar(char16_t(random.bounded(2) ? 0xD83D : 0xDE00)));
    return text;
}

// A random value of every kind JSON and property lists hold.
QVariant randomValue(QRandomGenerator& random, int depth = 0)
{
    // Lists and maps are drawn only down to depth 3; a value at depth 4 is a scalar, so the
    // recursion ends after at most four nested containers.
    switch (random.bounded(depth > 3 ? 6 : 8)) {
    case 0: return nullValue();
    case 1: return random.bounded(2) == 1;
    // Covers the whole signed 64-bit range, so many of the numbers are too large for a double to
    // hold exactly.
    case 2: return qint64(random.generate64());
    case 3: return random.generateDouble() * 1e6 - 5e5;
    case 4:
    case 5: return QString::fromUtf8(randomBytes(random));
    case 6: {
        QVariantList list;
        for (int i = random.bounded(4); i > 0; --i)
            list.append(randomValue(random, depth + 1));
        return list;
    }
    default: {
        QVariantMap map;
        // Zero to three insertions; a repeated key overwrites the earlier entry, so the map can be
        // smaller than the count drawn.
        for (int i = random.bounded(4); i > 0; --i)
            map.insert(QString::fromUtf8(randomBytes(random)), randomValue(random, depth + 1));
        return map;
    }
    }
}

// A few random edits: bytes replaced, fragments inserted, ranges deleted, the end cut off.
QByteArray mutated(QByteArray bytes, QRandomGenerator& random)
{
    // Zero to three edits, so about a quarter of the inputs pass through unchanged. An edit can
    // empty the array, and the loop stops then, because `at` must be the index of an existing
    // byte.
    for (int edits = random.bounded(4); edits > 0 && !bytes.isEmpty(); --edits) {
        const int at = random.bounded(int(bytes.size()));
        switch (random.bounded(4)) {
        case 0: bytes[at] = char(random.bounded(256)); break;
        case 1: bytes.insert(at, kFragments[random.bounded(int(std::size(kFragments)))]); break;
        // Deletes 1 to 7 bytes; remove stops at the end of the array when fewer are left.
        case 2: bytes.remove(at, random.bounded(1, 8)); break;
        default: bytes.truncate(at); break;
        }
    }
    return bytes;
}

// A piece of a URL: mostly characters a URL may hold, now and then anything.
QByteArray randomUrlPiece(QRandomGenerator& random)
{
    static const char* const pieces[] = {"a", "b1", "Z", "%20", "%C3%A9", "%2F", "%25", "..", ".", "~", "-", "_",
                                         "!", "$", "&", "'", "(", ")", "*", "+", ",", ";", "=", ":", "@", "x.y",
                                         "index.html", "%"};
    QByteArray piece;
    // One to four pieces, each with a one in ten chance of being arbitrary bytes from randomBytes.
    for (int i = random.bounded(1, 5); i > 0; --i)
        piece += random.bounded(10) ? QByteArray(pieces[random.bounded(int(std::size(pieces)))]) : randomBytes(random);
    return piece;
}

// URL-shaped text: scheme, authority, path, query and fragment made of pieces, then sometimes edited.
QString randomUrlText(QRandomGenerator& random)
{
    // The empty entry and "1a", which starts with a digit, break the rules for a scheme, so the
    // parser meets malformed ones too.
    static const char* const schemes[] = {"http", "https", "HTTP", "file", "mailto", "ftp", "x-mgn-cmd", "", "1a"};
    static const char* const hosts[] = {"example.com", "h", "[::1]", "127.0.0.1", "EXAMPLE.com.", "", "a-b.c"};
    QByteArray text = schemes[random.bounded(int(std::size(schemes)))];
    text += random.bounded(4) ? "://" : ":";
    if (random.bounded(4) == 0)
        text += randomUrlPiece(random) + "@";
    text += random.bounded(5) ? QByteArray(hosts[random.bounded(int(std::size(hosts)))]) : randomUrlPiece(random);
    // The number runs from -5 to 69999, so negative ports and ports past 65535 occur.
    if (random.bounded(4) == 0)
        text += ":" + QByteArray::number(random.bounded(-5, 70000));
    for (int i = random.bounded(4); i > 0; --i)
        text += "/" + randomUrlPiece(random);
    if (random.bounded(2))
        text += "?" + randomUrlPiece(random) + "=" + randomUrlPiece(random);
    if (random.bounded(3) == 0)
        text += "#" + randomUrlPiece(random);
    return QString::fromUtf8(random.bounded(4) == 0 ? mutated(text, random) : text);
}

class OutsideInputTest : public ::testing::TestWithParam<quint32> {
protected:
    // GoogleTest builds a new fixture for each test, so each starts at the beginning of its seed's
    // sequence and gets the same inputs when run alone. Adding or removing a draw changes the
    // inputs after it in that test.
    QRandomGenerator random{GetParam()};
};

// Four rounds in five edit what writeJson made, which keeps the input close to valid JSON; the
// fifth takes raw bytes. The same value then goes through one of the two property list writers.
TEST_P(OutsideInputTest, JsonAndPropertyListsParseOrFailCleanly)
{
    for (int round = 0; round < kRounds; ++round) {
        const QVariant value = randomValue(random);
        const QByteArray bytes = random.bounded(5) ? mutated(writeJson(value), random) : randomBytes(random);
        const JsonParseResult json = parseJson(bytes);
        // Success and a valid value must go together, so a JSON null that parses has to come back
        // as a valid QVariant too.
        EXPECT_EQ(json.ok(), json.value.isValid());
        if (json.ok()) {
            // What was read can be written and reads back the same.
            const QByteArray written = writeJson(json.value);
            // A null array means there is no written form to read back.
            if (!written.isNull()) {
                const JsonParseResult again = parseJson(written);
                EXPECT_TRUE(again.ok()) << written.toStdString();
                // Two written forms are compared, not the form and `bytes`, whose spacing or
                // escapes may differ from the writer's.
                EXPECT_EQ(writeJson(again.value), written);
            }
        }
        // The dictionary gives a bare scalar or list a root to sit in.
        const QVariantMap root{{QStringLiteral("v"), value}};
        const QByteArray plistBytes = mutated(random.bounded(2) ? Plist::toXml(root) : Plist::toBinary(root), random);
        QString error;
        const QVariant plist = Plist::fromData(plistBytes, &error);
        // A refusal must come with a message. A list that parses is not compared with `root`,
        // since the edits may have changed its content.
        if (!plist.isValid()) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST_P(OutsideInputTest, UrlsParseOrAreRefusedAndStayStable)
{
    const Url base(QStringLiteral("http://example.com/a/b?c#d"));
    for (int round = 0; round < kRounds; ++round) {
        const QString text = random.bounded(4) ? randomUrlText(random) : randomText(random);
        const Url url(text);
        if (url.isValid()) {
            EXPECT_FALSE(url.absoluteString().isNull());
            // The first parse may normalize the text, but parsing its result again must change
            // nothing.
            const Url again(url.absoluteString());
            EXPECT_TRUE(again.isValid()) << url.absoluteString().toStdString();
            EXPECT_EQ(again.absoluteString(), url.absoluteString());
            // Every part can be asked for.
            (void)url.host();
            (void)url.port();
            (void)url.path();
            (void)url.pathComponents();
            (void)url.pathExtension();
            (void)url.query();
            (void)url.parameterString();
            (void)url.resourceSpecifier();
            (void)url.standardized();
            (void)url.toQUrl();
        }
        // The same text again, now as a reference against `base`. Many results here are dropped,
        // because returning at all is what is tested.
        const Url relative(text, base);
        if (relative.isValid()) {
            (void)relative.absoluteUrl();
            (void)relative.relativePath();
        }
        (void)pathComponents(text);
        (void)lastPathComponent(text);
        (void)pathExtension(text);
        (void)deletingLastPathComponent(text);
        (void)deletingPathExtension(text);
        (void)appendingPathComponent(text, text);
        (void)standardizingPath(text);
        const std::optional<QString> confined = confinedPath(QStringLiteral("/store"), text);
        if (confined) {
            // The slash after the folder matters: a bare prefix check would take "/storefront" for
            // a path inside "/store".
            EXPECT_TRUE(*confined == QStringLiteral("/store") || confined->startsWith(QStringLiteral("/store/")))
                << confined->toStdString();
        }
        (void)mimeTypeForFileName(text);
        (void)extensionForMimeType(text);
    }
}

TEST_P(OutsideInputTest, EscapesDigestsAndNumbersHandleAnyText)
{
    for (int round = 0; round < kRounds; ++round) {
        const QString text = randomText(random);
        const std::optional<QString> unescaped = percentUnescape(text);
        (void)percentUnescapeOrSame(text);
        (void)addPercentEscapes(text);
        // UTF-8 cannot carry a lone surrogate, so such a text comes back different and is kept out
        // of the round trip below.
        const bool wellFormed = QString::fromUtf8(text.toUtf8()) == text; // no lone surrogate
        if (wellFormed) {
            EXPECT_EQ(percentUnescape(percentEscape(text)).value_or(QStringLiteral("?")), text);
        }
        // Lenient decoding may accept text the encoder would not produce, so the decoded bytes are
        // compared after another round, not the text.
        if (const std::optional<QByteArray> bytes = base64DecodeLenient(text)) {
            EXPECT_EQ(base64DecodeStrict(base64Encode(*bytes)).value_or(QByteArray("?")), *bytes);
        }
        (void)base64DecodeStrict(text);
        (void)intValue(text);
        (void)longLongValue(text);
        (void)doubleValue(text);
        (void)boolValue(text);
        (void)parseUtcTimestamp(text);
        (void)nfc(text);
        (void)containsInsensitive(text, text.left(3));
        // Cuts below zero, at both ends, in the middle and past the end.
        for (qsizetype cut : {qsizetype(-1), qsizetype(0), text.size() / 2, text.size(), text.size() + 3}) {
            const QString left = safeLeft(text, cut);
            // For a text of one surrogate pair, size 2, the cut at 2 / 2 = 1 falls between the
            // halves: a result of one unit fails here, while an empty or whole one skips the
            // check. The size comparison also keeps text.at in range.
            if (!left.isEmpty() && text.size() > left.size()) {
                EXPECT_FALSE(left.back().isHighSurrogate() && text.at(left.size()).isLowSurrogate());
            }
            (void)safeMid(text, cut, cut);
        }
        (void)unescaped;
    }
}

// Runs 4000 / 3 = 1333 rounds, each with four regex runs and six decodings.
TEST_P(OutsideInputTest, ServerPatternsAndCharsetsNeverThrowOrAssert)
{
    for (int round = 0; round < kRounds / 3; ++round) {
        const QString pattern = randomText(random);
        const QString subject = randomText(random);
        const Regex regex(pattern);
        // The calls below are made with an invalid pattern all the same, so they must cope with a
        // regex that did not compile.
        if (!regex.isValid()) {
            EXPECT_FALSE(regex.errorString().isEmpty());
        }
        (void)regex.allMatches(subject);
        (void)regex.replace(subject, pattern);
        (void)regex.replace(subject, QStringLiteral("[$0|$1]"));
        (void)regex.replace(subject, [](const RegexMatch& match) { return match.captured(1); });

        const QByteArray bytes = randomBytes(random);
        const QString charset = QString::fromLatin1(randomBytes(random)).left(20);
        const DecodedText decoded = decodeWithFallback(bytes, charset);
        EXPECT_FALSE(decoded.text.isNull() && !bytes.isEmpty());
        // Decoding must lose nothing: the unchanged text has to encode back to the same bytes,
        // even where they are malformed for the charset.
        EXPECT_EQ(encodeBack(decoded, decoded.text).value_or(QByteArray("?")), bytes);
        // The same bytes under real charset names, whichever of them they fit. The text with
        // `subject` added may not be encodable, so that last result is not checked.
        for (const char* name : {"windows-1252", "Shift_JIS", "UTF-8", "ISO-2022-JP", "GB18030"}) {
            const DecodedText named = decodeWithFallback(bytes, QString::fromLatin1(name));
            EXPECT_EQ(encodeBack(named, named.text).value_or(QByteArray("?")), bytes) << name;
            (void)encodeBack(named, named.text + subject);
        }
    }
}

// Each seed runs the four tests once, 12 runs together; a further number here adds a new set of
// inputs.
INSTANTIATE_TEST_SUITE_P(Seeds, OutsideInputTest, ::testing::Values(1u, 2u, 3u));

} // namespace
