#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

namespace {

const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units

TEST(Text, CutsNeverSplitASurrogatePair)
{
    const QString s = QStringLiteral("ab") + face + QStringLiteral("cd");
    EXPECT_EQ(utf16Length(s), 6);
    EXPECT_EQ(safeLeft(s, 3), "ab");
    EXPECT_EQ(safeLeft(s, 4), QStringLiteral("ab") + face);
    EXPECT_EQ(safeLeft(s, 0), "");
    EXPECT_EQ(safeLeft(s, 99), s);
    EXPECT_EQ(safeMid(s, 3), "cd");
    EXPECT_EQ(safeMid(s, 1, 2), "b");
    EXPECT_EQ(safeMid(s, 2, 2), face);
    EXPECT_EQ(safeMid(s, 9), "");
}

TEST(Text, NormalisationComposes)
{
    const QString decomposed = QStringLiteral("e") + QChar(0x0301);
    EXPECT_EQ(nfc(decomposed), QString(QChar(0x00E9)));
    EXPECT_EQ(nfc(decomposed).size(), 1);
}

TEST(Text, InsensitiveContainsIgnoresCaseAndDiacritics)
{
    EXPECT_TRUE(containsInsensitive(QString::fromUtf8("Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e"), QStringLiteral("BRULEE")));
    EXPECT_TRUE(containsInsensitive(QStringLiteral("l'ete"), QString::fromUtf8("\xC3\x89TE")));
    EXPECT_TRUE(containsInsensitive(QStringLiteral("Stra") + QChar(0x00DF) + QStringLiteral("e"), QStringLiteral("STRASSE")));
    EXPECT_TRUE(containsInsensitive(QStringLiteral("e") + QChar(0x0301) + QStringLiteral("x"), QString(QChar(0x00C9))));
    EXPECT_FALSE(containsInsensitive(QStringLiteral("news"), QStringLiteral("new york")));
    EXPECT_TRUE(containsInsensitive(QStringLiteral("x"), QString()));
    EXPECT_TRUE(equalsInsensitive(QString::fromUtf8("Zo\xC3\xAB"), QStringLiteral("ZOE")));
}

TEST(Text, TrimVariants)
{
    EXPECT_EQ(trimWhitespaceAndNewlines(QStringLiteral(" \t\n a b \r\n")), "a b");
    EXPECT_EQ(trimWhitespace(QStringLiteral(" \ta b\n ")), "a b\n");
    EXPECT_EQ(trimCharacters(QStringLiteral(" ,tag, a,, "), u" ,"), "tag, a");
    EXPECT_EQ(trimCharacters(QStringLiteral(",,"), u" ,"), "");
}

} // namespace
