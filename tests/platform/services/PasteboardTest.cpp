// The pasteboard without a GUI application (core programs): the same round trips and change count as on
// the desktop's clipboard (tested with the application object).
#include "platform/services/Pasteboard.h"

#include <gtest/gtest.h>

TEST(PasteboardCoreTest, RoundTripsAUrlTextAndImageAndCountsChanges)
{
    Pasteboard& board = Pasteboard::generalPasteboard();
    const long start = board.changeCount();
    board.setURL(QUrl("https://example.com/a?b=c"));
    EXPECT_EQ(board.url(), QUrl("https://example.com/a?b=c"));
    EXPECT_EQ(board.string(), "https://example.com/a?b=c");
    board.setString(" http://example.org/ ");
    EXPECT_TRUE(board.url().isEmpty()); // text is not a URL
    EXPECT_EQ(board.string(), " http://example.org/ ");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    board.setImage(image);
    EXPECT_EQ(board.image().pixel(1, 1), image.pixel(1, 1));
    EXPECT_TRUE(board.string().isNull());
    EXPECT_EQ(board.changeCount(), start + 3);
}
