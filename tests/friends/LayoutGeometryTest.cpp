// The rectangles of the native item rows and the inbox rows, as one table of examples: a plain row with a
// thumbnail, a row without title or address, pending shares with and without comment and quote, quotes of four
// and five lines before and after expanding, and notices with one or two buttons. Also the layout pool.
#include "FriendsTestSupport.h"

#include "friends/STWNoticeNotification.h"

#include <QRegularExpression>

#include <functional>

namespace {

using friendstest::ShareSeed;

// One row of the table. The name becomes part of the test's name, so it has to be unique and made
// of letters, digits or underscores. The check receives the row width; the three plain-row cases
// leave it unused and set 320 themselves.
struct GeometryCase {
    const char* name;
    std::function<void(double width)> check;
};

// Builds a measured share row in the order item, notification, width. The item comes from the same
// entry, so both describe one share. Each call makes a new entry and layout, so a case can change
// one row without touching another.
std::shared_ptr<STWNotificationIncomingShareLayout> shareLayout(const ShareSeed& seed, double width)
{
    auto layout = std::make_shared<STWNotificationIncomingShareLayout>();
    auto entry = friendstest::entryFor(seed);
    layout->setItem(entry->item());
    layout->setNotification(entry);
    layout->setFixedWidth(width);
    return layout;
}

// Builds a notice row, which gets a notification but no item. The line break in the description
// forces at least two lines, so the rectangles below it depend on a measured height.
std::shared_ptr<STWNotificationNoticeLayout> noticeLayout(bool canIgnore, double width)
{
    auto notice = std::make_shared<STWNoticeNotification>();
    notice->title = "Confirm Your Email Address";
    notice->description = "A friend has shared something with you in Stowly. To view it, please confirm your email:\nme@example.com";
    notice->canIgnore = canIgnore;
    auto layout = std::make_shared<STWNotificationNoticeLayout>();
    layout->setNotification(notice);
    layout->setFixedWidth(width);
    return layout;
}

const GeometryCase kCases[] = {
    {"PlainRowWithImages",
     [](double) {
         STWItemLayout layout;
         layout.setItem(std::make_shared<Item>(QVariantMap{{"unique_id", 1}, {"title", "A title"}, {"url", "https://example.com/a"},
                                                           {"images", QVariantMap{{"1", QVariantMap{{"src", "https://example.com/a.jpg"}}}}}}));
         layout.setFixedWidth(320);
         // The picture takes the right 80 of 320 and so starts at 240. The text gets 320 - 80 - 40
         // = 200, the 40 being margins.
         EXPECT_EQ(layout.imageRect().origin.x, 240);
         EXPECT_EQ(layout.imageRect().width(), 80);
         EXPECT_EQ(layout.contentInnerWidth(), 200);
         EXPECT_EQ(layout.imageRect().height(), layout.height());
         // The title's height depends on the font, so the other values are stated relative to it.
         // With a height of 20 the domain line would start at 33 and the row would be 63 high.
         const double h = layout.titleRect().height();
         EXPECT_GT(h, 0);
         EXPECT_EQ(layout.titleRect().origin.y, 11);
         EXPECT_EQ(layout.domainRect().origin.y, 11 + h + 2);
         EXPECT_EQ(layout.height(), h + 43);
     }},
    {"PlainRowWithoutImages",
     [](double) {
         STWItemLayout layout;
         layout.setItem(std::make_shared<Item>(QVariantMap{{"unique_id", 1}, {"title", ""}, {"url", "https://example.com/path/last-part"}}));
         layout.setFixedWidth(320);
         EXPECT_EQ(layout.imageRect(), ui::Rect());
         // Without a picture the text takes over its 80 as well: 320 - 40 = 280.
         EXPECT_EQ(layout.contentInnerWidth(), 280);
         ASSERT_TRUE(layout.attributedTitleString());
         EXPECT_EQ(layout.attributedTitleString()->text(), "last-part"); // the URL's last path component
     }},
    {"NoTitleNorUrl",
     [](double) {
         STWItemLayout layout;
         layout.setItem(std::make_shared<Item>(QVariantMap{{"unique_id", 1}}));
         layout.setFixedWidth(320);
         EXPECT_FALSE(layout.attributedTitleString());
         EXPECT_EQ(layout.titleRect().height(), 0);
         // The gap of 2 below the title stays even when the title has no height, so the domain
         // line starts at 13, not at 11.
         EXPECT_EQ(layout.domainRect().origin.y, 11 + 2);
     }},
    {"ShareWithoutCommentAndQuote",
     [](double width) {
         ShareSeed seed;
         seed.name = "Sam";
         auto layout = shareLayout(seed, width);
         // At width 320 the header is 302 wide and ends at y 65. The title follows 9 below it, at
         // 74.
         EXPECT_EQ(layout->headerRect(), ui::Rect(9, 7, width - 18, 58));
         EXPECT_EQ(layout->avatarRect(), ui::Rect(23, 15, 30, 30));
         EXPECT_EQ(layout->commentRect().height(), 0);
         EXPECT_EQ(layout->quoteRect().height(), 0);
         EXPECT_EQ(layout->titleRect().origin.y, 7 + 58 + 9);
         EXPECT_EQ(layout->startQuoteAtY(), layout->domainRect().maxY() + 8);
         EXPECT_EQ(layout->height(), layout->startQuoteAtY() + 57);
         // The sender line starts 8 to the right of the avatar: 23 + 30 + 8 = 61.
         EXPECT_EQ(layout->sharerStringRect().origin.x, 61);
     }},
    {"ShareWithComment",
     [](double width) {
         ShareSeed seed;
         seed.name = "Sam";
         seed.comment = "Worth a read.";
         auto layout = shareLayout(seed, width);
         const ui::Rect comment = layout->commentRect();
         // The comment starts 6 below the avatar, which ends at 45. The header grows by the
         // comment's height plus 11, so everything under the header moves down with it.
         EXPECT_EQ(comment.origin, ui::Point(23, 51));
         EXPECT_EQ(comment.width(), width - 44);
         EXPECT_GT(comment.height(), 0);
         EXPECT_EQ(layout->headerRect().height(), 58 + 11 + comment.height());
     }},
    {"QuoteOfFourLines",
     [](double width) {
         ShareSeed seed;
         seed.name = "Sam";
         seed.quote = friendstest::linesOfText(4);
         auto layout = shareLayout(seed, width);
         EXPECT_FALSE(layout->canExpandQuote());
         EXPECT_EQ(layout->quoteRect().origin.x, 23 + 16);
         // The quote is indented by 16 but keeps the comment's right edge: at 320 it runs from 39
         // to 299, 260 wide.
         EXPECT_EQ(layout->quoteRect().width(), width - 44 - 16);
         const double collapsed = layout->quoteRect().height();
         // Four lines are still shown in full, so expanding must leave the height alone.
         layout->setQuoteExpanded(true);
         EXPECT_EQ(layout->quoteRect().height(), collapsed);
     }},
    {"QuoteOfFiveLines",
     [](double width) {
         ShareSeed seed;
         seed.name = "Sam";
         seed.quote = friendstest::linesOfText(5);
         auto layout = shareLayout(seed, width);
         EXPECT_TRUE(layout->canExpandQuote());
         const double collapsed = layout->quoteRect().height();
         const double rowBefore = layout->height();
         const ui::Rect button = layout->quoteExpansionButtonRect();
         // The button sits at the quote's lower right corner: it begins 23 above the quote's
         // bottom and, being 27 high, reaches 4 below it. At width 320 its x is 299 - 45 = 254. It
         // is read before expanding, while the quote can still be opened.
         EXPECT_EQ(button, ui::Rect(layout->quoteRect().maxX() - 45, layout->quoteRect().maxY() - 23, 45, 27));
         layout->setQuoteExpanded(true);
         EXPECT_FALSE(layout->canExpandQuote());
         EXPECT_GT(layout->quoteRect().height(), collapsed);
         // The row may grow by the added quote lines and nothing else; a difference would mean
         // that some other part moved too.
         EXPECT_EQ(layout->height() - rowBefore, layout->quoteRect().height() - collapsed);
     }},
    {"AnsweredShareHasNoButtonRoom",
     [](double width) {
         ShareSeed seed;
         seed.name = "Sam";
         auto pending = shareLayout(seed, width);
         auto answered = shareLayout(seed, width);
         // The status goes in before either height is read. An answered share keeps 15 below the
         // quote instead of the 57 a pending one needs for its buttons, which makes it 42 lower.
         answered->notification()->data().insert("status", 1);
         EXPECT_EQ(pending->height() - answered->height(), 57 - 15);
     }},
    {"NoticeThatCannotBeIgnored",
     [](double width) {
         auto layout = noticeLayout(false, width);
         const ui::Rect action = layout->actionButtonRect();
         EXPECT_EQ(action.width(), 217);
         EXPECT_EQ(action.height(), 42);
         EXPECT_DOUBLE_EQ(action.midX(), layout->contentInnerRect().midX());
         EXPECT_EQ(action.maxY(), layout->height() - 8);
         EXPECT_EQ(layout->ignoreButtonRect(), ui::Rect());
         EXPECT_EQ(layout->titleRect().origin.y, 7 + 8 + 6);
         EXPECT_EQ(layout->descriptionRect().origin.y, layout->titleRect().maxY() + 5);
         // The 55 is made of a gap of 5, the button's 42 and the 8 below it.
         EXPECT_EQ(layout->height(), layout->descriptionRect().maxY() + 55);
     }},
    {"NoticeThatCanBeIgnored",
     [](double width) {
         auto layout = noticeLayout(true, width);
         const ui::Rect inner = layout->contentInnerRect();
         // With two buttons each is 117 wide instead of 217, and they stand at opposite ends of
         // the inner width. Both start 50 above the row's bottom: 42 of button and 8 of margin.
         EXPECT_EQ(layout->actionButtonRect(), ui::Rect(inner.maxX() - 117, layout->height() - 50, 117, 42));
         EXPECT_EQ(layout->ignoreButtonRect(), ui::Rect(inner.origin.x, layout->height() - 50, 117, 42));
     }},
};

class LayoutGeometry : public ::testing::TestWithParam<GeometryCase> {
protected:
    // The device is set for the whole process, so each case sets it again and does not depend on
    // the tests run earlier.
    void SetUp() override { ui::Device::configure(ui::Device::Kind::Phone, 2); }
};

TEST_P(LayoutGeometry, MatchesTheRowRules)
{
    GetParam().check(320);
}

INSTANTIATE_TEST_SUITE_P(Rows, LayoutGeometry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The pool is shared by the process. The test follows one layout through it: built by name, handed
// back, then given out again as the same object.
TEST(LayoutPool, BuildsByNameAndReusesWhatIsHandedBack)
{
    auto& pool = STWItemLayoutQueue::sharedQueue();
    auto made = pool.dequeueLayoutForClassName("STWNotificationNoticeLayout");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), "STWNotificationNoticeLayout");
    EXPECT_EQ(made->queue(), &pool);
    EXPECT_FALSE(pool.dequeueLayoutForClassName("NoSuchLayout"));

    made->setItem(std::make_shared<Item>(QVariantMap{{"unique_id", 9}}));
    pool.queueLayout(made);
    // The item is gone as soon as the layout is handed back, not only at the next use, so a
    // waiting layout neither keeps an old item alive nor shows it in another row.
    EXPECT_FALSE(made->item());
    EXPECT_EQ(pool.dequeueLayoutForClassName("STWNotificationNoticeLayout"), made);
    // The test still holds the layout it has just received, so asking again must not return that
    // object a second time.
    EXPECT_NE(pool.dequeueLayoutForClassName("STWNotificationNoticeLayout"), made);
}

// The name stays empty throughout. The address is tried before the user name, and a fresh layout
// is built after each change so that no earlier result can be reused.
TEST(LayoutSender, FallsBackFromNameToAddressToUserName)
{
    ShareSeed seed;
    seed.email = "sam@example.com";
    seed.username = "sam";
    EXPECT_EQ(shareLayout(seed, 320)->friendDisplayName(), "sam@example.com");
    seed.email.clear();
    EXPECT_EQ(shareLayout(seed, 320)->friendDisplayName(), "sam");
    seed.username.clear();
    // Nothing to name the sender by: no sender line, and the row still lays out.
    auto nameless = shareLayout(seed, 320);
    EXPECT_FALSE(nameless->sharerString());
    EXPECT_GT(nameless->height(), 0);
}

TEST(LayoutQuote, AVeryLongQuoteIsMeasuredToFourLinesUntilExpanded)
{
    ui::Device::configure(ui::Device::Kind::Phone, 2);
    ShareSeed seed;
    seed.name = "Sam";
    // A space after every nine letters gives the text places to wrap. The 50000 letters take 5555
    // spaces and become 55555 characters.
    seed.quote = QString(50000, QLatin1Char('w')).replace(QRegularExpression("(w{9})"), "\\1 ");
    auto layout = shareLayout(seed, 320);
    auto fourLines = shareLayout(ShareSeed{.name = "Sam", .quote = friendstest::linesOfText(4)}, 320);
    EXPECT_TRUE(layout->canExpandQuote());
    // The two quotes hold different text, so their heights are compared with a tolerance of 2.
    EXPECT_NEAR(layout->quoteRect().height(), fourLines->quoteRect().height(), 2);
}

} // namespace
