/*
 * Checks the hash, HMAC, Base64, UUID and random-text helpers. Where the output is determined it
 * is compared with fixed vectors; where it is random only its length, alphabet and difference from
 * another draw can be checked. The two Base64 decoders are held to opposite rules: the strict one
 * refuses blanks and misplaced or missing padding, the lenient one skips them. Both report a
 * refusal as an empty optional, which is not the same as an empty result.
 */
#include "platform/foundation/Digest.h"

#include <gtest/gtest.h>

#include "support/CaseText.h"

#include <ostream>
#include <string>

#include <QRegularExpression>
#include <QSet>

namespace {

TEST(Digest, KnownVectors)
{
    EXPECT_EQ(md5Hex(QStringLiteral("abc")), "900150983cd24fb0d6963f7d28e17f72");
    // Empty input is still hashed as a message of length zero, so the result is a full digest and
    // not an empty text.
    EXPECT_EQ(md5Hex(QByteArray()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(sha1Hex(QStringLiteral("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex(QByteArray()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Texts are digested as UTF-8.
    EXPECT_EQ(sha1Hex(QString::fromUtf8("\xC3\xA9")), sha1Hex(QByteArray("\xC3\xA9")));
    // RFC 2202, test case 2.
    EXPECT_EQ(hmacSha1(QByteArray("Jefe"), QByteArray("what do ya want for nothing?")).toHex(),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // The same 20 bytes as the hex form above: six groups of three and two bytes left over, hence
    // 28 characters ending in one equals sign.
    EXPECT_EQ(hmacSha1Base64(QByteArray("Jefe"), QByteArray("what do ya want for nothing?")),
              "7/zfauXrL6LSdBbV8YTfnCWafHk=");
}

TEST(Digest, Base64EncodeAndStrictDecode)
{
    EXPECT_EQ(base64Encode(QByteArray()), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    // The bits 111110 111111 1111(00) are the values 62, 63 and 60, so this covers both symbols in
    // which the standard and the URL-safe alphabets differ.
    EXPECT_EQ(base64Encode(QByteArray("\xFB\xFF", 2)), "+/8=");
    // The question mark stands in for a refusal, so that a refused text cannot pass for an empty
    // result on the next line.
    EXPECT_EQ(base64DecodeStrict("Zm9vYg==").value_or("?"), "foob");
    EXPECT_EQ(base64DecodeStrict("").value_or("?"), "");
    // Each text breaks a rule: missing padding, a blank, padding inside a group, a line end,
    // unused bits that are not zero, the URL-safe alphabet, padding alone. In "Zh==" the h is 33,
    // binary 100001, and its last four bits belong to no byte.
    for (const char* bad : {"Zm9", "Zm9v YQ==", "Zm=v", "Zm9v\n", "Zh==", "Zm9v-_==", "===="})
        EXPECT_FALSE(base64DecodeStrict(QString::fromLatin1(bad)).has_value()) << bad;
}

struct LenientCase {
    const char* text;
    const char* decoded; // nullptr: fails
};

// GoogleTest finds this by argument-dependent lookup when it names a parameter; without it the
// struct's raw bytes would be printed.
void PrintTo(const LenientCase& c, std::ostream* os)
{
    *os << test::quoted(c.text);
}

class Base64Lenient : public ::testing::TestWithParam<LenientCase> {};

TEST_P(Base64Lenient, SkipsBlanksAndPaddingAnywhere)
{
    const auto result = base64DecodeLenient(QString::fromUtf8(GetParam().text));
    if (!GetParam().decoded) {
        EXPECT_FALSE(result.has_value()) << GetParam().text;
        return;
    }
    ASSERT_TRUE(result.has_value()) << GetParam().text;
    EXPECT_EQ(*result, QByteArray(GetParam().decoded));
}

// After whole groups of four, two characters left over give one byte ("Yg" is b) and three give
// two ("YmE" is ba). A single one holds six bits, less than a byte, so "Zm9vY" fails with or
// without padding.
INSTANTIATE_TEST_SUITE_P(Texts, Base64Lenient,
                         ::testing::Values(LenientCase{"", ""}, LenientCase{"Zm9v", "foo"},
                                           LenientCase{"Zm9v\nYmFy", "foobar"},
                                           LenientCase{" Zm 9v\tYm\r\nFy ", "foobar"},
                                           LenientCase{"Zm9vYg==", "foob"}, LenientCase{"Zm9vYg", "foob"},
                                           LenientCase{"Zm=9vYg", "foob"}, LenientCase{"Zm9vYmE", "fooba"},
                                           LenientCase{"Zm9vY", nullptr}, LenientCase{"Zm9vY===", nullptr},
                                           LenientCase{"Zm9v!", nullptr}, LenientCase{"Zm9v-_", nullptr},
                                           LenientCase{"Zm9v\xC3\xA9", nullptr}));

TEST(Digest, IdentifiersAndRandomTexts)
{
    const QString uuid = uuidString();
    // Upper-case hex only, with the version digit fixed at 4 and the variant digit limited to 8,
    // 9, A or B, as a random UUID requires.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")
                    .match(uuid)
                    .hasMatch())
        << uuid.toStdString();
    EXPECT_NE(uuidString(), uuid);

    EXPECT_EQ(randomAsciiString(0), "");
    QSet<QChar> seen;
    for (int i = 0; i < 50; ++i) {
        const QString s = randomAsciiString(32);
        ASSERT_EQ(s.size(), 32);
        for (QChar c : s) {
            ASSERT_TRUE((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) << s.toStdString();
            seen.insert(c);
        }
    }
    // 1600 draws from 36 characters reach (nearly) all of them; a stuck generator does not.
    EXPECT_GT(seen.size(), 30);

    const QByteArray a = secureRandomBytes(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, secureRandomBytes(32));
    EXPECT_TRUE(secureRandomBytes(0).isEmpty());
}

} // namespace
