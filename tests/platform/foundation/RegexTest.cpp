/*
 * Exercises the Regex wrapper: matching, capture ranges, replacement by template or by callback,
 * and behaviour on bad patterns and runaway matching. Positions and lengths are in UTF-16 units,
 * as in QString. Replacement keeps two outcomes apart: text without a match comes back unchanged,
 * while an invalid pattern, a bad template or a stopped match gives a null string. The match limit
 * is a static setting, so the test that lowers it has to put it back.
 */
#include "platform/foundation/Regex.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <vector>

namespace {

TEST(Regex, InlineCaseInsensitiveFlagAndOption)
{
    EXPECT_TRUE(Regex(QStringLiteral("(?i)^hello")).matches(QStringLiteral("HeLLo world")));
    EXPECT_FALSE(Regex(QStringLiteral("^hello")).matches(QStringLiteral("HeLLo world")));
    EXPECT_TRUE(Regex(QStringLiteral("^hello"), Regex::CaseInsensitive).matches(QStringLiteral("HELLO")));
}

TEST(Regex, LookBehindAndCaptureRangesInUtf16Units)
{
    // The look-behind demands a dollar sign but leaves it out of the match, so the match starts at
    // the digits and not at the sign in position 3. The later 7 has no sign before it, which
    // leaves one match.
    const Regex re(QStringLiteral("(?<=\\$)(\\d+)"));
    // "😀" takes two UTF-16 units, so the digits start at 4.
    const QString text = QString::fromUtf8("\xF0\x9F\x98\x80 $42 and 7");
    const auto m = re.firstMatch(text);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->start(), 4);
    EXPECT_EQ(m->length(1), 2);
    EXPECT_EQ(m->captured(1), "42");
    EXPECT_EQ(re.allMatches(text).size(), 1);
}

TEST(Regex, OptionalGroupThatDidNotTakePartHasRangeMinusOne)
{
    // In "xac" the a is at 1 and the c at 2, so (b)? is skipped. The skipped group gives a null
    // string, which tells it from a group that matched empty text.
    const Regex re(QStringLiteral("a(b)?(c)"));
    const auto m = re.firstMatch(QStringLiteral("xac"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->groupCount(), 2);
    EXPECT_EQ(m->start(1), -1);
    EXPECT_EQ(m->length(1), 0);
    EXPECT_FALSE(m->hasGroup(1));
    EXPECT_TRUE(m->captured(1).isNull());
    EXPECT_EQ(m->start(2), 2);
    EXPECT_EQ(m->captured(2), "c");
}

TEST(Regex, TemplatesReplaceEveryMatch)
{
    qsizetype count = 0;
    EXPECT_EQ(Regex(QStringLiteral("(\\w+)@(\\w+)")).replace(QStringLiteral("a@b, c@d"), QStringLiteral("$2 at $1"), &count),
              "b at a, d at c");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Regex(QStringLiteral("o")).replace(QStringLiteral("foo"), QStringLiteral("[$0]")), "f[o][o]");
    // The count still holds 2 from the call above, so the 0 below shows that it is written even
    // when nothing matches.
    EXPECT_EQ(Regex(QStringLiteral("x")).replace(QStringLiteral("abc"), QStringLiteral("y"), &count), "abc");
    EXPECT_EQ(count, 0);
    // "\$" inserts a dollar sign.
    EXPECT_EQ(Regex(QStringLiteral("1")).replace(QStringLiteral("a1"), QStringLiteral("\\$")), "a$");
    // A group the pattern does not have makes the template invalid.
    EXPECT_TRUE(Regex(QStringLiteral("a")).replace(QStringLiteral("a"), QStringLiteral("$3")).isNull());
}

TEST(Regex, EscapingNonWordCharactersMakesALiteralPattern)
{
    // Every character that is not a word character gets a backslash (the pattern "\W", template "\\$0").
    const QString literal = QStringLiteral("a.b*c (d) [e] $f ^g \\h");
    // C++ and the template each remove a layer of backslashes: the literal is \\$0 for the
    // template, which inserts one backslash and then the matched character. Spaces are escaped
    // too, since \W matches them.
    const QString escaped = Regex(QStringLiteral("\\W")).replace(literal, QStringLiteral("\\\\$0"));
    EXPECT_EQ(escaped, "a\\.b\\*c\\ \\(d\\)\\ \\[e\\]\\ \\$f\\ \\^g\\ \\\\h");
    const Regex literalRe(escaped);
    ASSERT_TRUE(literalRe.isValid()) << literalRe.errorString().toStdString();
    const auto m = literalRe.firstMatch(QStringLiteral("xx") + literal + QStringLiteral("yy"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->start(), 2);
    EXPECT_EQ(Regex::escapedPattern(literal), escaped);
}

TEST(Regex, PerMatchHookGetsEachMatch)
{
    const Regex re(QStringLiteral("(\\d+)"));
    qsizetype count = 0;
    // The callback doubles each number, so 1, 22 and 23 become 2, 44 and 46, and the text between
    // them is copied unchanged.
    const QString out = re.replace(
        QStringLiteral("1 + 22 = 23"), [](const RegexMatch& m) { return QString::number(m.captured(1).toInt() * 2); },
        &count);
    EXPECT_EQ(out, "2 + 44 = 46");
    EXPECT_EQ(count, 3);
    // The hook's text is literal: "$1" is not expanded.
    EXPECT_EQ(re.replace(QStringLiteral("a1"), [](const RegexMatch&) { return QStringLiteral("$1"); }), "a$1");
}

TEST(Regex, ZeroLengthMatchesAdvance)
{
    // x* matches the empty string at 0, 1 and 2 of "ab", so three dashes go in around the letters.
    // The search must step forward after an empty match or it would find the same one forever. In
    // "hi you" the word boundaries are at 0, 2, 3 and 6.
    EXPECT_EQ(Regex(QStringLiteral("x*")).replace(QStringLiteral("ab"), QStringLiteral("-")), "-a-b-");
    EXPECT_EQ(Regex(QStringLiteral("\\b")).countMatches(QStringLiteral("hi you")), 4);
}

TEST(Regex, BadPatternGivesAnInvalidRegexThatMatchesNothing)
{
    const Regex bad(QStringLiteral("(unclosed"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.errorString().isEmpty());
    // The subject equals the pattern text, so this also shows that a broken pattern is not tried
    // as a literal.
    EXPECT_FALSE(bad.matches(QStringLiteral("(unclosed")));
    EXPECT_TRUE(bad.allMatches(QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(bad.replace(QStringLiteral("x"), QStringLiteral("y")).isNull());
    EXPECT_TRUE(bad.replace(QStringLiteral("x"), [](const RegexMatch&) { return QString(); }).isNull());
    EXPECT_FALSE(Regex().isValid());
}

TEST(Regex, RunawayBacktrackingIsStoppedByTheWorkLimit)
{
    // The limit applies to the class and not to one object, so it is saved here and restored at
    // the end. The checks between are EXPECTs, which do not return early and skip the restore.
    const int saved = Regex::matchTimeLimit();
    Regex::setMatchTimeLimit(20);
    const Regex re(QStringLiteral("^(a+)+$"));
    // Forty letters can be split among the repeats of (a+)+ in 2^39 ways, and the final b makes
    // every one of them fail.
    const QString text = QString(40, u'a') + u'b'; // exponential backtracking without a limit
    EXPECT_FALSE(re.matches(text));
    EXPECT_TRUE(re.allMatches(text).isEmpty());
    EXPECT_TRUE(re.replace(text, QStringLiteral("x")).isNull());
    EXPECT_TRUE(re.replace(text, [](const RegexMatch&) { return QString(); }).isNull());
    // Ordinary matching is unaffected.
    EXPECT_TRUE(re.matches(QStringLiteral("aaaa")));
    Regex::setMatchTimeLimit(saved);
}

TEST(Regex, OneCompiledPatternServesManyThreads)
{
    // The eight threads share this one object without a lock. Each text carries its thread and
    // loop number, so a result mixed up with another thread's would be noticed.
    const Regex re(QStringLiteral("(?i)item-(\\d+)"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&re, &wrong, t] {
            for (int i = 0; i < 300; ++i) {
                const QString text = QStringLiteral("x ITEM-%1 y item-%2").arg(t).arg(i);
                const auto all = re.allMatches(text);
                if (all.size() != 2 || all[0].captured(1).toInt() != t || all[1].captured(1).toInt() != i)
                    ++wrong;
            }
        });
    }
    // The threads hold references to re and wrong, so they must end before those go out of scope
    // and before the count is read.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
