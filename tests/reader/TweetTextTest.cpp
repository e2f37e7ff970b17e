// A tweet's text with its links: the service's entity indices count code points, our text positions UTF-16
// units. Each case gives the raw text, the entities and where each link must land (by the text it covers).
#include "reader/TweetText.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The raw text and entities are the input, the rest is expected output. linkedTexts and
// linkTargets run in parallel: entry i of both describes the same link.
struct TweetTextCase {
    const char* name;
    QString raw;
    QString entities;
    QString shown;                  // the text shown
    QStringList linkedTexts;        // the text under each link, in order
    QStringList linkTargets;        // each link's URL
};

// GoogleTest finds this by argument lookup and prints the case's name; without it, a failure would
// show the struct as raw bytes.
void PrintTo(const TweetTextCase& c, std::ostream* os) { *os << c.name; }

class TweetTextTable : public ::testing::TestWithParam<TweetTextCase> {};

TEST_P(TweetTextTable, LinksCoverTheRightText)
{
    const TweetTextCase& c = GetParam();
    const TweetTextLinks linked = tweetTextWithLinks(c.raw, c.entities, QStringLiteral("https://tw.example"));
    EXPECT_EQ(linked.text, c.shown);
    QStringList texts, targets;
    for (const ui::TextLink& link : linked.links) {
        // mid counts UTF-16 units, so a link left at its code point position would cut out shifted
        // text and fail here. Comparing the whole lists below also catches links that are missing,
        // extra or out of order.
        texts << linked.text.mid(link.location, link.length);
        targets << link.url.toString();
    }
    EXPECT_EQ(texts, c.linkedTexts);
    EXPECT_EQ(targets, c.linkTargets);
}

const QString kFace = QString::fromUtf8("\xF0\x9F\x98\x80");   // one code point, two UTF-16 units
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"); // two code points, four units

// Two shifts add up in these cases. In EmojiBeforeLink the URL's index 6 is unit 7, and #x at
// index 23 is unit 24; replacing the 16-character URL with the 12-character site.example then
// moves #x to 20. In EmojiBetweenTwoLinks the display text is 5 longer than the short link, so the
// second link goes from unit 18 to 23. In the overlap case, [2,6] begins inside #one and is
// dropped, while [5,9] after it still links.
INSTANTIATE_TEST_SUITE_P(
    Cases, TweetTextTable,
    ::testing::Values(
        TweetTextCase{"PlainAscii", "Read https://t.co/abc now #rail @ann",
                      R"({"urls":[{"url":"https://t.co/abc","display_url":"rail.example/x","indices":[5,21]}],
                          "hashtags":[{"text":"rail","indices":[26,31]}],
                          "user_mentions":[{"screen_name":"ann","indices":[32,36]}]})",
                      "Read rail.example/x now #rail @ann", {"rail.example/x", "#rail", "@ann"},
                      {"https://t.co/abc", "https://tw.example/search?q=%23rail&src=hash", "https://tw.example/ann"}},
        TweetTextCase{"EmojiBeforeLink", kFace + " see https://t.co/abc #x",
                      R"({"urls":[{"url":"https://t.co/abc","display_url":"site.example","indices":[6,22]}],
                          "hashtags":[{"text":"x","indices":[23,25]}]})",
                      kFace + " see site.example #x", {"site.example", "#x"},
                      {"https://t.co/abc", "https://tw.example/search?q=%23x&src=hash"}},
        TweetTextCase{"FlagAndEmojiBeforeMention", kFlag + kFace + " hi @bob",
                      R"({"user_mentions":[{"screen_name":"bob","indices":[7,11]}]})",
                      kFlag + kFace + " hi @bob", {"@bob"}, {"https://tw.example/bob"}},
        TweetTextCase{"EmojiBetweenTwoLinks", "https://t.co/a " + kFace + " https://t.co/b",
                      R"({"urls":[{"url":"https://t.co/a","display_url":"a.example/long/path","indices":[0,14]},
                                  {"url":"https://t.co/b","display_url":"b.ex","indices":[17,31]}]})",
                      "a.example/long/path " + kFace + " b.ex", {"a.example/long/path", "b.ex"},
                      {"https://t.co/a", "https://t.co/b"}},
        TweetTextCase{"IndicesPastTheEndAreSkipped", "short #tag",
                      R"({"hashtags":[{"text":"tag","indices":[6,10]},{"text":"gone","indices":[8,40]}]})",
                      "short #tag", {"#tag"}, {"https://tw.example/search?q=%23tag&src=hash"}},
        TweetTextCase{"ReversedAndOverlappingAreSkipped", "#one #two",
                      R"({"hashtags":[{"text":"one","indices":[0,4]},{"text":"bad","indices":[4,2]},
                                      {"text":"over","indices":[2,6]},{"text":"two","indices":[5,9]}]})",
                      "#one #two", {"#one", "#two"},
                      {"https://tw.example/search?q=%23one&src=hash", "https://tw.example/search?q=%23two&src=hash"}},
        TweetTextCase{"UnparsableEntitiesLeaveTheText", "text @x", "{not json", "text @x", {}, {}}));

TEST(TweetText, CodePointIndexToUtf16)
{
    // By code points: a is 0, the face 1, b 2, the flag 3 and 4, c 5. By units: a is 0, the face 1
    // and 2, b 3, the flag 4 to 7, c 8, and the size is 9.
    const QString text = "a" + kFace + "b" + kFlag + "c";
    EXPECT_EQ(utf16IndexOfCodePoint(text, 0), 0);
    EXPECT_EQ(utf16IndexOfCodePoint(text, 2), 3);  // after the two units of the face
    EXPECT_EQ(utf16IndexOfCodePoint(text, 5), 8);  // after the flag's four units
    // An index beyond the text is clamped to its end, so the result alone does not tell a caller
    // that the index was out of range.
    EXPECT_EQ(utf16IndexOfCodePoint(text, 99), text.size());
    // A negative index is not clamped to 0 but comes back as -1, which cannot be mistaken for a
    // real position.
    EXPECT_EQ(utf16IndexOfCodePoint(text, -1), -1);
}

} // namespace
