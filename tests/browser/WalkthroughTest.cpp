// The walkthrough pager over the shipped "config/walkthrough/learnmore-iOS.json": its information pages in
// order (records of other types left out), paged through with synthesised swipes, a page view committed for
// each swipe that lands on another page, and its look.
#include "BrowserTestSupport.h"

#include "app/STWWalkthroughViewController.h"
#include "offline/AppAsset.h"
#include "platform/foundation/Url.h"

#include <QTemporaryDir>

namespace {

// The walkthrough over a file, recording the page views it commits.
class RecordingWalkthrough : public STWWalkthroughViewController {
public:
    explicit RecordingWalkthrough(QString path) : m_path(std::move(path)) {}
    // Replaces the source of the pages, so the same controller runs over the shipped file or one
    // written by a test.
    QUrl pageDataURL() const override { return QUrl::fromLocalFile(m_path); }
    void pageViewedForSection(const QString& section, const QString& view, const QString& event) override
    {
        // An empty section leaves a leading slash: view "offline" with event "open" is recorded as
        // "/offline/open". The base class is still called, so the page view is committed as usual.
        views << (section + '/' + view + '/' + event);
        STWWalkthroughViewController::pageViewedForSection(section, view, event);
    }
    QStringList views;

private:
    QString m_path;
};

QString shippedWalkthrough()
{
    return AppAsset::localPathForLiteral(QStringLiteral("config/walkthrough/learnmore-iOS.json"));
}

// Sets up the device kind, window, theme and database for one look, with no server or account. The
// device member is declared before the window, so the device facts are in place when the window is
// built.
class Walkthrough : public ::testing::TestWithParam<browsertest::Look> {
protected:
    Walkthrough() : device(GetParam().kind), window(GetParam().kind)
    {
        ui::Screen::main().widget()->show();
        setDefault(QStringLiteral("textStyle"), GetParam().dark ? 1 : 0);
        // A constructor cannot use ASSERT_TRUE, so a failure is recorded here and the test body
        // still runs.
        EXPECT_TRUE(DataOperationQueue::createAndOpenDatabase(true));
    }
    std::shared_ptr<RecordingWalkthrough> show(const QString& path)
    {
        auto w = MGNViewController::make<RecordingWalkthrough>(path);
        window.nav->pushViewController(w, false);
        test::runEventsFor(50);
        return w;
    }
    // A quick horizontal swipe across the middle of the screen.
    static void swipe(double fromX, double toX)
    {
        const ui::Size screen = ui::Screen::main().bounds().size;
        const double y = screen.height / 2;
        // Touch times are made up rather than measured, so the swipe's speed does not depend on
        // how fast the test runs. On a screen 320 points wide, swipeLeft goes from 256 to 64 in
        // eight moves of 24 points, 12 ms apart, which is 2000 points a second.
        double t = 1000 + QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const int id = ui::Screen::main().touchDown(ui::Point(fromX, y), t);
        for (int i = 1; i <= 8; ++i) {
            t += 0.012;
            // The product is a double before the division by 8, so no step is truncated, and the
            // eighth move lands exactly on toX.
            ui::Screen::main().touchMove(id, ui::Point(fromX + (toX - fromX) * i / 8, y), t);
        }
        ui::Screen::main().touchUp(id, ui::Point(toX, y), t + 0.006);
    }
    void swipeLeft() { swipe(ui::Screen::main().bounds().size.width * 0.8, ui::Screen::main().bounds().size.width * 0.2); }
    void swipeRight() { swipe(ui::Screen::main().bounds().size.width * 0.2, ui::Screen::main().bounds().size.width * 0.8); }

    browsertest::DeviceKind device;
    screens_test::WindowFixture window;
};

TEST_P(Walkthrough, ThePagesPageThroughWithSwipes)
{
    auto w = show(shippedWalkthrough());
    ASSERT_EQ(w->pages().size(), 3u) << "the sign-in record is the sign-in screen's";
    auto first = std::dynamic_pointer_cast<STWWalkthroughInfoPageController>(w->pageForIndex(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLabel()->text(), "Save for Later");
    // Both device kinds load the same file, so the word in the description has to come from the
    // device in use.
    const QString formFactor = GetParam().kind == ui::Device::Kind::Tablet ? "tablet" : "phone";
    EXPECT_TRUE(first->descriptionLabel()->text().contains("on your " + formFactor + ","))
        << first->descriptionLabel()->text().toStdString();
    EXPECT_TRUE(first->imageView()->image()) << "the picture from the web-app files";
    EXPECT_EQ(w->selectedPageIndex(), 0);
    uitest::expectMatchesReference(uitest::settledScreenshot(), QStringLiteral("browser/reference"),
                                   QString::fromStdString("walkthrough-" + browsertest::lookName(GetParam())));
    if (GetParam().dark)
        return; // the pages themselves do not change with the theme

    swipeLeft();
    // The selected index follows the scroll offset and can change while the pages still move, so
    // the wait also asks for the committed page view.
    ASSERT_TRUE(test::waitUntil([&] { return w->selectedPageIndex() == 1 && !w->views.isEmpty(); }, 10000))
        << w->selectedPageIndex();
    // One entry only: showing the first page committed nothing.
    EXPECT_EQ(w->views, QStringList{"/offline/open"});
    swipeLeft();
    ASSERT_TRUE(test::waitUntil([&] { return w->selectedPageIndex() == 2 && w->views.size() == 2; }, 10000));
    EXPECT_EQ(w->views.last(), "/read/open");
    EXPECT_EQ(w->pageViewController()->pageControl()->currentPage(), 2);

    // Past the last page nothing moves and nothing is committed; code that pages tells nobody.
    swipeLeft();
    // No change is expected that could be waited for, so both scroll views are left to come to
    // rest before the index is read.
    test::waitUntil([&] { return !w->scrollView()->isDecelerating() && !w->pageViewController()->scrollView()->isDecelerating(); }, 5000);
    EXPECT_EQ(w->selectedPageIndex(), 2);
    w->pageViewController()->showNextPage(false);
    EXPECT_EQ(w->selectedPageIndex(), 2);
    w->pageViewController()->showPreviousPage(false);
    EXPECT_EQ(w->selectedPageIndex(), 1);
    // Still the two from the swipes that landed; neither the swipe past the end nor the step back
    // from page 2 to page 1 by code added one.
    EXPECT_EQ(w->views.size(), 2);

    // Starts from page 1, where the code left the pager, so a swipe after a silent move must still
    // commit its own page view.
    swipeRight();
    ASSERT_TRUE(test::waitUntil([&] { return w->selectedPageIndex() == 0 && w->views.size() == 3; }, 10000));
    EXPECT_EQ(w->views.last(), "/save/open");
}

INSTANTIATE_TEST_SUITE_P(Looks, Walkthrough, browsertest::kLooks,
                         [](const auto& info) { return browsertest::lookName(info.param); });

class WalkthroughFile : public ::testing::Test {
protected:
    WalkthroughFile() { ui::Screen::main().widget()->show(); }
    // Each call overwrites the same file, so a controller has to read its pages before the next
    // call or it will find the newer content.
    QString write(const QByteArray& json)
    {
        const QString path = dir.filePath(QStringLiteral("walkthrough.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(json);
        return path;
    }
    screens_test::WindowFixture window;
    QTemporaryDir dir;
};

TEST_F(WalkthroughFile, RecordsOfOtherTypesAreLeftOutAndBadFilesGiveNoPages)
{
    // Of the five records only "a" and "b" have the type info; the others are a video, a bare
    // number and an object without a type.
    auto w = MGNViewController::make<RecordingWalkthrough>(
        write(R"({"pages": [{"type": "info", "id": "a", "title": "A"}, {"type": "video", "id": "v"}, 7,
                            {"id": "none"}, {"type": "info", "id": "b", "title": "B"}]})"));
    window.nav->pushViewController(w, false);
    ASSERT_EQ(w->pages().size(), 2u);
    // Indexes count the kept pages, so "b" is page 1 although it is the fifth record in the file.
    EXPECT_EQ(w->pageForIndex(1)->pageData().value("id").toString(), "b");
    // An index outside the pages gives null at either end: -1 here, and 2 below when there are two
    // pages.
    EXPECT_EQ(w->pageViewController()->viewControllerAtIndex(-1), nullptr);
    EXPECT_EQ(w->pageForIndex(2), nullptr);
    // Half-way between the pages, the left one is visible.
    auto pages = w->pageViewController();
    pages->scrollView()->setContentOffset(ui::Point(pages->scrollView()->bounds().size.width * 0.5, 0));
    // At a width of 320 the offset is 160, exactly half a page; rounding a half up would give page
    // 1 here.
    EXPECT_EQ(w->selectedPageIndex(), 0);

    // The four cases are text that does not parse, an object without pages, pages that is not a
    // list, and an empty file.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("{}"), QByteArray(R"({"pages": 3})"), QByteArray()}) {
        auto empty = MGNViewController::make<RecordingWalkthrough>(write(bad));
        // Asking for the view makes the controller load without being pushed onto the window.
        empty->view();
        EXPECT_TRUE(empty->pages().empty()) << bad.constData();
        EXPECT_EQ(empty->pageViewController()->pageControl()->numberOfPages(), 0);
    }
}

} // namespace
