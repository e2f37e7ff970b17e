// A post's length as the services count it, and fitting texts into posts.
#include "platform/foundation/TextFit.h"

#include <gtest/gtest.h>

namespace text_fit_test {
namespace {

struct LengthCase {
    const char* name;
    QString text;
    int linkLength;
    qsizetype length;
};

class PostLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PostLength, CountsCodePointsAndLinks)
{
    EXPECT_EQ(postLength(GetParam().text, GetParam().linkLength), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PostLength,
    ::testing::Values(LengthCase{"plain", QStringLiteral("abc"), 20, 3},
                      LengthCase{"emojiIsOne", QStringLiteral("\U0001F600!"), 20, 2},
                      LengthCase{"linkCountsTwenty", QStringLiteral("see example.com/a/long/path"), 20, 24},
                      LengthCase{"linkAsItIs", QStringLiteral("see example.com"), -1, 15},
                      LengthCase{"shortLinkCountsTwentyToo", QStringLiteral("a.io"), 20, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFit, CutsBetweenGraphemesAndKeepsWhatSurroundsTheText)
{
    // "e" with a combining accent composes to one character first; the family emoji is one grapheme of seven
    // code points and never split.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    EXPECT_EQ(fitPost(QStringLiteral("cafe\u0301"), QStringLiteral("<"), QStringLiteral("~"), QStringLiteral(">"), 6),
              QStringLiteral("<caf\u00E9>"));
    EXPECT_EQ(fitPost(QStringLiteral("ab") + family + QStringLiteral("cd"), {}, QStringLiteral("~"), {}, 9),
              QStringLiteral("ab~"));
    EXPECT_EQ(fitPost(QStringLiteral("ab") + family + QStringLiteral("cd"), {}, QStringLiteral("~"), {}, 10),
              QStringLiteral("ab") + family + QStringLiteral("~"));
    EXPECT_TRUE(fitPost(QStringLiteral("abc"), {}, QStringLiteral("~"), QStringLiteral("0123456789"), 5).isNull());
    EXPECT_TRUE(fitPost(QString(), {}, {}, {}, 100).isNull());
}

} // namespace
} // namespace text_fit_test
