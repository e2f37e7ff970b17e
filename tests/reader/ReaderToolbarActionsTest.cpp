// The reader's toolbar actions against the loopback product server: adding a page that is not in the list says
// "Added to List" only once the add is in the list (and the main thread never waits for the database queue
// meanwhile), and the add reaches the server; archive, favourite, delete (from the archive button's long press)
// and a favourite on a bare link commit their actions, which reach the server.
#include "ReaderGestures.h"
#include "ReaderServerSupport.h"

#include "data/services/RLYItem.h"
#include "platform/ui/ActionSheet.h"
#include "screens/STWActionSheetViewController.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using readertest::DemoAccount;
using readertest::ReaderScreen;

bool toolbarShows(Reader& reader, const MGNBarButtonItemPtr& button)
{
    const auto& items = reader.controls().toolbar()->items();
    return std::find(items.begin(), items.end(), button) != items.end();
}

// Adding a page: while the database queue is busy the tap returns at once and nothing is said yet; once the
// add is in the list the reader shows the stored item and says "Added to List"; the add reaches the server.
TEST(ReaderToolbarActions, AddIsSaidOnceInTheListAndReachesTheServer)
{
    DemoAccount demo;
    ASSERT_TRUE(demo.start()) << demo.problem.toStdString();
    demo.server.addPage("/demo/unlisted.html",
                        "<html><head><title>An Unlisted Page</title></head><body><p>Not saved yet.</p></body></html>");
    const QUrl page(demo.server.baseUrl() + "/demo/unlisted.html");

    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->setSelectedViewType(2);
    ASSERT_TRUE(reader->showWithURL(page, false, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return reader->loaded() && reader->URLloaded() == page; }, 30000));
    ASSERT_FALSE(reader->getItem());
    ASSERT_TRUE(toolbarShows(*reader, reader->controls().buttonAdd()));

    // The database queue is held by a slow operation.
    std::atomic<bool> release{false};
    auto blocker = DataOperationQueue::mainQueue()->addOperationWithBlock([&release] {
        for (int i = 0; i < 3000 && !release; ++i)
            QThread::msleep(10);
    });
    readertest::tapView(*reader->controls().buttonAdd()->button());
    EXPECT_FALSE(blocker->isFinished()) << "the tap waited for the database queue";
    EXPECT_TRUE(demo.shared->completedTexts().isEmpty()) << "said before the add was in the list";

    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return demo.shared->completedTexts().contains("Added to List"); }, 10000));
    EXPECT_EQ(demo.shared->completedTexts().count("Added to List"), 1);
    EXPECT_EQ(demo.shared->completedMarks().value(demo.shared->completedTexts().indexOf("Added to List")), "+");
    ASSERT_TRUE(reader->itemLoaded());
    EXPECT_GT(reader->itemLoaded()->uniqueId(), 0);
    EXPECT_EQ(reader->itemLoaded()->status(), 0);
    EXPECT_TRUE(toolbarShows(*reader, reader->controls().buttonArchive()));

    ASSERT_TRUE(demo.syncNow());
    const QVariantList adds = demo.applied("add");
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(QUrl(adds[0].toMap().value("url").toString()), page);
    bool onServer = false;
    for (const QVariant& v : demo.server.items("demo"))
        onServer = onServer || v.toMap().value("given_url").toString() == page.toString();
    EXPECT_TRUE(onServer);
}

enum class Control { Archive, Favorite, DeleteFromLongPress };

struct ActionCase {
    const char* name;
    Control control;
    const char* action;
};

class ReaderItemActions : public ::testing::TestWithParam<ActionCase> {};

// A toolbar control on an item of the list commits its action on that item, and the server applies it.
TEST_P(ReaderItemActions, CommitOnTheItemAndReachTheServer)
{
    const ActionCase c = GetParam();
    DemoAccount demo;
    ASSERT_TRUE(demo.start()) << demo.problem.toStdString();
    // An item in the list that is not a favourite.
    ItemPtr chosen;
    for (const QVariant& v : demo.server.items("demo")) {
        const ItemPtr local = readertest::readItem({{"item_id", v.toMap().value("item_id").toLongLong()}});
        if (local && local->status() == 0 && !local->favorite()) {
            chosen = local;
            break;
        }
    }
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->status(), 0);
    const qint64 itemId = *chosen->itemId();

    ReaderScreen screen(false);
    auto reader = screen.reader();
    ASSERT_TRUE(reader->showWithItem(chosen, false, std::nullopt, 2));
    ASSERT_TRUE(screen.waitShown(2, chosen->uniqueId()));
    switch (c.control) {
    case Control::Archive:
        readertest::tapView(*reader->controls().buttonArchive()->button());
        EXPECT_TRUE(reader->controls().buttonArchive()->button()->isSelected());
        break;
    case Control::Favorite:
        readertest::tapView(*reader->controls().buttonFavorite()->button());
        EXPECT_TRUE(reader->controls().buttonFavorite()->button()->isSelected());
        break;
    case Control::DeleteFromLongPress: {
        auto& s = ui::Screen::main();
        const ui::Point at = readertest::centerOnScreen(*reader->controls().buttonArchive()->button());
        const int id = s.touchDown(at);
        ASSERT_TRUE(test::waitUntil([&] { return reader->controls().openActionSheet() && reader->controls().openActionSheet()->isVisible(); }, 5000));
        s.touchUp(id, at);
        auto sheet = reader->controls().openActionSheet();
        EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()), "Archive");
        sheet->dismissWithClickedButtonIndex(sheet->destructiveButtonIndex(), false);
        break;
    }
    }
    ASSERT_TRUE(demo.syncNow());
    const QVariantList applied = demo.applied(c.action);
    ASSERT_EQ(applied.size(), 1) << c.action;
    EXPECT_EQ(applied[0].toMap().value("item_id").toString(), QString::number(itemId));
    if (c.control == Control::DeleteFromLongPress) {
        EXPECT_TRUE(demo.applied("archive").isEmpty()) << "the long press also tapped the button";
    }
}

INSTANTIATE_TEST_SUITE_P(Toolbar, ReaderItemActions,
                         ::testing::Values(ActionCase{"archive", Control::Archive, "archive"},
                                           ActionCase{"favorite", Control::Favorite, "favorite"},
                                           ActionCase{"deleteFromLongPress", Control::DeleteFromLongPress, "delete"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The favourite button on a page that is not in the list adds it first ("toolbar_favorite") and marks the
// stored item, once it is stored.
TEST(ReaderToolbarActions, FavoriteOnABareLinkAddsItThenMarksIt)
{
    DemoAccount demo;
    ASSERT_TRUE(demo.start()) << demo.problem.toStdString();
    demo.server.addPage("/demo/liked.html", "<html><head><title>Liked</title></head><body><p>Liked.</p></body></html>");
    const QUrl page(demo.server.baseUrl() + "/demo/liked.html");
    ReaderScreen screen(false);
    auto reader = screen.reader();
    reader->setSelectedViewType(2);
    ASSERT_TRUE(reader->showWithURL(page, false, std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return reader->loaded() && reader->URLloaded() == page; }, 30000));

    readertest::tapView(*reader->controls().buttonFavorite()->button());
    ASSERT_TRUE(test::waitUntil([&] { return reader->controls().buttonFavorite()->button()->isSelected(); }, 10000));
    ASSERT_TRUE(demo.syncNow());
    const QVariantList adds = demo.applied("add");
    ASSERT_EQ(adds.size(), 1);
    const QVariantList favourites = demo.applied("favorite");
    ASSERT_EQ(favourites.size(), 1);
    // On the server the page is in the list and a favourite.
    bool favourite = false;
    for (const QVariant& v : demo.server.items("demo")) {
        const QVariantMap entry = v.toMap();
        if (entry.value("given_url").toString() == page.toString())
            favourite = entry.value("favorite").toString() == "1";
    }
    EXPECT_TRUE(favourite);
}

class ReaderShare : public readertest::ReaderArticleTest {
protected:
    void TearDown() override
    {
        Reader::setSharePresenter(nullptr);
        readertest::ReaderArticleTest::TearDown();
    }
};

// The share button hands the sharing screens the shown item with the selected text as its quote (and leaves
// full screen); the selection menu's "Share" does the same with its selection.
TEST_F(ReaderShare, ShareHandsOverTheItemWithTheSelectedText)
{
    std::vector<std::shared_ptr<RLYItem>> shared;
    Reader::setSharePresenter([&shared](Reader&, const std::shared_ptr<RLYItem>& item, const ui::Rect&) {
        shared.push_back(item);
        return std::shared_ptr<STWActionSheetViewController>();
    });
    ReaderScreen screen(false);
    ASSERT_TRUE(readertest::openSavedArticle(screen, 801, readertest::fixtureBytes("long.html")));
    auto reader = screen.reader();
    const QString selected = screen.js(
        "var r = document.createRange(); r.selectNodeContents(document.querySelector('#MGN_header h1'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); getSelection().toString()");
    ASSERT_FALSE(selected.isEmpty());

    readertest::tapView(*reader->controls().buttonShare()->button());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0]->URL().absoluteString(), "https://railjournal.example/night-801");
    EXPECT_EQ(shared[0]->customValueForKey("quotedText").toString(), selected);

    reader->setFullscreen(true, false);
    EXPECT_TRUE(reader->webView()->performSelectionMenuItem("Share"));
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[1]->customValueForKey("quotedText").toString(), selected);
    EXPECT_FALSE(reader->fullscreen());
}

// The article's long words carry soft hyphens (for justified lines); a quote is the text as the reader sees it,
// without them.
TEST_F(ReaderShare, AQuoteLeavesTheArticlesSoftHyphensBehind)
{
    std::vector<std::shared_ptr<RLYItem>> shared;
    Reader::setSharePresenter([&shared](Reader&, const std::shared_ptr<RLYItem>& item, const ui::Rect&) {
        shared.push_back(item);
        return std::shared_ptr<STWActionSheetViewController>();
    });
    ReaderScreen screen(false);
    ASSERT_TRUE(readertest::openSavedArticle(screen, 802, readertest::fixtureBytes("long.html")));
    const QString selected = screen.js(
        "var r = document.createRange(); r.selectNodeContents(document.querySelector('#MGN_article p'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); getSelection().toString()");
    ASSERT_TRUE(selected.contains(QChar(0x00AD))) << "the fixture's first paragraph has no hyphenated word";

    readertest::tapView(*screen.reader()->controls().buttonShare()->button());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0]->customValueForKey("quotedText").toString(), QString(selected).remove(QChar(0x00AD)));
}

} // namespace

