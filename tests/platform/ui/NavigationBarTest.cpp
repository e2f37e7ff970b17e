// Navigation items and the navigation bar: where the back button, the left and right items and the title go,
// a title view in place of the title, the prompt, the back button's title and its tap (a pop), hiding the back
// button, bar styles and translucency, the controllers' toolbar items, and reference images of a pushed screen
// on a phone and on a tablet.
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include "UiTestSupport.h"
#include "support/Wait.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace ui;

namespace {

// Drives a NavigationController and its NavigationBar inside a shown window, then reads frames,
// titles and item lists back after each change. The fixture builds a stack of one root screen, and
// most tests push a second one on it and look at the bar that results. Positions are read after a
// layout call, and work posted to the event loop is let run with processEvents, so the order of
// change, layout and check matters. The reference images at the end don't use the fixture: one
// function builds a whole screen for a device kind, and its snapshot is compared with a stored
// picture.
std::shared_ptr<ViewController> screenTitled(const QString& title)
{
    auto c = std::make_shared<ViewController>();
    c->setTitle(title);
    return c;
}

class NavigationFixture : public ::testing::Test {
protected:
    // The device is configured before the window is made, because the window is given no frame of
    // its own and the tests count on 320 by 480 points at scale 1.
    void SetUp() override
    {
        Device::configure(Device::Kind::Phone, 1);
        Animations::setCompletesImmediately(true);
        root = screenTitled(QStringLiteral("Saved"));
        nav = std::make_shared<NavigationController>(root);
        window = std::make_shared<Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    // The window is hidden and released, and its pending events run, while animations still
    // complete immediately. Only then are the two static settings put back, since they would
    // otherwise carry over into the next test.
    void TearDown() override
    {
        window->setHidden(true);
        window.reset();
        QCoreApplication::processEvents();
        Animations::setCompletesImmediately(false);
        Device::configure(Device::Kind::Phone, 2);
    }
    // Pushes a screen with a Done item on the right, as most pushed screens have.
    std::shared_ptr<ViewController> pushArticle(const QString& title = QStringLiteral("Article"))
    {
        auto article = screenTitled(title);
        article->navigationItem()->setRightBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Done));
        nav->pushViewController(article, false);
        QCoreApplication::processEvents();
        return article;
    }
    // Sends a real touch to the middle of the view through the screen, so hit testing and touch
    // handling take part, and then lets posted work run.
    void tap(const ViewPtr& v)
    {
        // Converting to a null view gives window coordinates, so the window's origin is added
        // below to reach screen coordinates. A 50 by 30 view at (5, 7) in a window at the origin
        // is touched at (30, 22).
        Rect r = v->convertRectToView(v->bounds(), nullptr);
        Point p(r.midX() + window->frame().minX(), r.midY() + window->frame().minY());
        int id = Screen::main().touchDown(p, m_t);
        Screen::main().touchUp(id, p, m_t + 0.05);
        // Touch times only move forward: the first tap goes down at 100 and up at 100.05, and the
        // next one goes down at 101.
        m_t += 1;
        QCoreApplication::processEvents();
    }
    // Lays the bar out first so that a change just made is in the picture. At scale 1 a pixel is a
    // point, so pixel (160, 22) is the middle of a 320 by 44 bar.
    QImage barImage()
    {
        auto bar = nav->navigationBar();
        bar->layoutIfNeeded();
        return bar->snapshotImage(1)->qimage();
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<Window> window;
    double m_t = 100;
};

TEST_F(NavigationFixture, PushedScreenShowsTheBackButtonItsItemsAndACentredTitle)
{
    auto article = pushArticle();
    auto bar = nav->navigationBar();
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->frame().size, Size(320, 44));
    ASSERT_NE(bar->backButton(), nullptr);
    EXPECT_EQ(bar->backButtonTitle(), "Saved");
    const Rect back = bar->backButton()->frame();
    EXPECT_EQ(back.minX(), NavigationBar::kEdgeMargin);
    // Half of the bar's 44 points, so the button is centred vertically.
    EXPECT_EQ(back.midY(), 22);
    const Rect done = bar->frameForItem(article->navigationItem()->rightBarButtonItem().get());
    EXPECT_EQ(done.maxX(), 320 - NavigationBar::kEdgeMargin);
    EXPECT_EQ(done.midY(), 22);
    ASSERT_NE(bar->titleLabel(), nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "Article");
    // The title is centred on the bar, not on the room between the items; the one point of slack
    // allows for a text width that doesn't halve evenly.
    EXPECT_NEAR(bar->titleLabel()->frame().midX(), 160, 1);
    EXPECT_GT(bar->titleLabel()->frame().minX(), back.maxX());
    // The root screen's bar shows no back button and its own title.
    nav->popViewControllerAnimated(false);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->backButton(), nullptr);
    EXPECT_EQ(bar->titleLabel()->text(), "Saved");
    // The test still holds the article, so its item's pointer stays valid after the pop; the bar
    // just answers with an empty rectangle for an item it no longer shows.
    EXPECT_EQ(bar->frameForItem(article->navigationItem()->rightBarButtonItem().get()), Rect());
}

TEST_F(NavigationFixture, ItemsSitFiveApartAndALongTitleMovesIntoTheFreeSpaceAndIsCut)
{
    auto article = pushArticle(QStringLiteral("A very long title that cannot fit between the items of this bar"));
    auto item = article->navigationItem();
    auto share = std::make_shared<BarButtonItem>(BarButtonSystemItem::Action);
    auto add = std::make_shared<BarButtonItem>(BarButtonSystemItem::Add);
    // The list runs from the right edge inwards: Done stays outermost, then Share, then Add.
    item->setRightBarButtonItems({item->rightBarButtonItem(), share, add});
    auto bar = nav->navigationBar();
    bar->layoutIfNeeded();
    const Rect done = bar->frameForItem(item->rightBarButtonItems()[0].get());
    const Rect shareFrame = bar->frameForItem(share.get());
    const Rect addFrame = bar->frameForItem(add.get());
    EXPECT_EQ(shareFrame.maxX(), done.minX() - NavigationBar::kItemSpacing);
    EXPECT_EQ(addFrame.maxX(), shareFrame.minX() - NavigationBar::kItemSpacing);
    // A centred title would run under the items here, so only its limits are checked: it starts
    // after the back button, ends before Add, the innermost item, and keeps a usable width instead
    // of collapsing.
    const Rect title = bar->titleLabel()->frame();
    EXPECT_GE(title.minX(), bar->backButton()->frame().maxX());
    EXPECT_LE(title.maxX(), addFrame.minX());
    EXPECT_GT(title.width(), 20);
    EXPECT_EQ(bar->backButtonTitle(), "Saved");

    // A back title wider than a third of the bar reads "Back"; the item's own back item wins over both.
    root->setTitle(QStringLiteral("Everything saved for later reading"));
    // A third of the 320-point bar is about 107 points. The root's title changes while the article
    // is on top, and the bar's answer follows without a layout call.
    EXPECT_EQ(bar->backButtonTitle(), "Back");
    root->navigationItem()->setBackBarButtonItem(
        std::make_shared<BarButtonItem>(QStringLiteral("List"), BarButtonItemStyle::Bordered));
    EXPECT_EQ(bar->backButtonTitle(), "List");
    // The button itself is read too, so that the text on show and the title the bar works out
    // can't drift apart.
    EXPECT_EQ(bar->backButton()->currentTitle(), "List");
}

TEST_F(NavigationFixture, TappingTheBackButtonPopsTheTopScreen)
{
    auto article = pushArticle();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto back = nav->navigationBar()->backButton();
    ASSERT_NE(back, nullptr);
    tap(back);
    // The pop may still be in transition when the tap returns. Waiting for both the shorter stack
    // and the end of the transition keeps the checks below from seeing a state halfway.
    ASSERT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
    EXPECT_EQ(nav->topViewController(), root);
    // The bar keeps its own stack of items, which must shrink together with the stack of
    // controllers.
    EXPECT_EQ(nav->navigationBar()->topItem(), root->navigationItem());
    EXPECT_EQ(nav->navigationBar()->items().size(), 1u);
    // The test's own pointer keeps the article alive, so this shows that it was detached from the
    // stack and not merely destroyed.
    EXPECT_EQ(article->parentViewController(), nullptr);
}

TEST_F(NavigationFixture, HiddenBackButtonAndLeftItemsThatReplaceOrSupplementIt)
{
    auto article = pushArticle();
    auto bar = nav->navigationBar();
    auto item = article->navigationItem();
    item->setHidesBackButton(true, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->backButton(), nullptr);
    // The back button is allowed again before the left item is set, so the next null check can
    // only be due to the left item.
    item->setHidesBackButton(false);
    auto cancel = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel);
    item->setLeftBarButtonItem(cancel, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->backButton(), nullptr); // left items take the back button's place
    EXPECT_EQ(bar->frameForItem(cancel.get()).minX(), NavigationBar::kEdgeMargin);
    item->setLeftItemsSupplementBackButton(true);
    bar->layoutIfNeeded();
    ASSERT_NE(bar->backButton(), nullptr);
    // With both on show the back button keeps the edge and Cancel moves right by the button's
    // width and one item spacing.
    EXPECT_EQ(bar->frameForItem(cancel.get()).minX(), bar->backButton()->frame().maxX() + NavigationBar::kItemSpacing);
    // A bar button item's action runs on a tap.
    int cancelled = 0;
    cancel->setAction([&](BarButtonItem&) { ++cancelled; });
    tap(cancel->view());
    EXPECT_EQ(cancelled, 1);
    // Cancel now sits right beside the back button, so the unchanged stack shows that the tap
    // didn't reach its neighbour and pop the screen.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(NavigationFixture, ATitleViewReplacesTheTitle)
{
    auto article = pushArticle();
    auto segment = std::make_shared<View>(Rect(0, 0, 120, 28));
    segment->setBackgroundColor(Color::rgb255(200, 40, 40));
    article->navigationItem()->setTitleView(segment);
    auto bar = nav->navigationBar();
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->titleLabel(), nullptr);
    EXPECT_EQ(segment->superview(), bar);
    // The view keeps its own size and is centred in the bar: (320 - 120) / 2 = 100 and (44 - 28) /
    // 2 = 8.
    EXPECT_EQ(segment->frame(), Rect(100, 8, 120, 28));
    const QImage img = barImage();
    EXPECT_TRUE(uitest::near(img.pixelColor(160, 22), QColor(200, 40, 40))) << uitest::describe(img.pixelColor(160, 22));
    // The old title label is gone from the bar.
    for (auto& v : bar->subviews())
        EXPECT_EQ(dynamic_cast<Label*>(v.get()), nullptr) << v->description().toStdString();
    article->navigationItem()->setTitleView(nullptr);
    bar->layoutIfNeeded();
    ASSERT_NE(bar->titleLabel(), nullptr);
    // Clearing the title view must also take it out of the bar, or it would lie over the label
    // that comes back.
    EXPECT_EQ(segment->superview(), nullptr);
    EXPECT_EQ(bar->titleLabel()->superview(), bar);
}

TEST_F(NavigationFixture, APromptMakesTheBarTallerAndTheContentFollows)
{
    auto article = pushArticle();
    article->navigationItem()->setPrompt(QStringLiteral("Choose where to send it"));
    // The controller's view is laid out before the bar is, because this pass sets the bar's height
    // and the content's frame, and the bar then places its items within that height.
    nav->view()->layoutIfNeeded();
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->frame().height(), NavigationBar::kHeight + NavigationBar::kPromptHeight);
    // The 44 points of the bar and the 30 of the prompt.
    EXPECT_EQ(nav->contentFrame().minY(), 74);
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->backButton()->frame().midY(), 30 + 22); // the items keep to the bottom 44 points
    article->navigationItem()->setPrompt(QString());
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(nav->contentFrame().minY(), 44);
}

TEST_F(NavigationFixture, BlackStyleDrawsADarkBarWithLightItemsAndTranslucencyShowsTheContentBelow)
{
    pushArticle();
    auto bar = nav->navigationBar();
    QImage light = barImage();
    // The sample lies near the top edge, to the right of the centred title, so that it reads the
    // bar's background and not text. Lightness runs from 0 to 255, and the wide gap between the
    // two limits leaves room for a gradient.
    EXPECT_GT(light.pixelColor(250, 3).lightness(), 200) << uitest::describe(light.pixelColor(250, 3));
    bar->setBarStyle(BarStyle::Black);
    QImage dark = barImage();
    EXPECT_LT(dark.pixelColor(250, 3).lightness(), 40) << uitest::describe(dark.pixelColor(250, 3));
    // The title and the items turn light on the dark bar.
    EXPECT_EQ(bar->titleLabel()->textColor(), Color::whiteColor());
    EXPECT_EQ(bar->backButton()->currentTitleColor(), Color::whiteColor());
    // A translucent bar lets the content lie under it.
    EXPECT_EQ(nav->contentFrame().minY(), 44);
    bar->setTranslucent(true);
    nav->view()->layoutIfNeeded();
    EXPECT_EQ(nav->contentFrame().minY(), 0);
    nav->setToolbarHidden(false, false);
    nav->toolbar()->setTranslucent(true);
    nav->view()->layoutIfNeeded();
    // With both bars translucent the content takes the whole 320 by 480 screen, under the toolbar
    // as well.
    EXPECT_EQ(nav->contentFrame(), Rect(0, 0, 320, 480));
    bar->setTranslucent(false);
    nav->view()->layoutIfNeeded();
    // Each bar counts for its own edge: the toolbar is still translucent, yet the top moves back
    // to 44.
    EXPECT_EQ(nav->contentFrame().minY(), 44);
    // A tint colours the items.
    bar->setTintColor(Color::rgb255(255, 128, 0));
    // The black style is still set, so the tint wins over the white that the style gave the items.
    EXPECT_EQ(bar->backButton()->currentTitleColor(), Color::rgb255(255, 128, 0));
}

TEST_F(NavigationFixture, TheToolbarShowsTheTopScreensToolbarItems)
{
    auto archive = std::make_shared<BarButtonItem>(QStringLiteral("Archive"), BarButtonItemStyle::Plain);
    root->setToolbarItems({archive, BarButtonItem::flexibleSpace()});
    nav->setToolbarHidden(false, false);
    auto toolbar = nav->toolbar();
    EXPECT_EQ(toolbar->items().size(), 2u);
    EXPECT_EQ(archive->view()->superview(), toolbar);
    auto article = screenTitled(QStringLiteral("Article"));
    auto share = std::make_shared<BarButtonItem>(BarButtonSystemItem::Action);
    article->setToolbarItems({BarButtonItem::fixedSpace(15), share});
    nav->pushViewController(article, true);
    QCoreApplication::processEvents();
    // The push is animated, so the old and the new items may share the toolbar for a while; the
    // checks wait until the transition is over.
    ASSERT_TRUE(test::waitUntil([&] { return !nav->isTransitioning(); }));
    ASSERT_EQ(toolbar->items().size(), 2u);
    EXPECT_EQ(toolbar->items()[1], share);
    EXPECT_EQ(share->view()->superview(), toolbar);
    // The old item's view is waited for separately, since it may leave the toolbar later than the
    // transition ends.
    ASSERT_TRUE(test::waitUntil([&] { return archive->view()->superview() == nullptr; }));
    // Changing the top screen's items shows them at once; a screen below changes nothing on show.
    auto add = std::make_shared<BarButtonItem>(BarButtonSystemItem::Add);
    article->setToolbarItems({add}, false);
    EXPECT_EQ(toolbar->items(), std::vector<BarButtonItemPtr>{add});
    root->setToolbarItems({archive});
    EXPECT_EQ(toolbar->items(), std::vector<BarButtonItemPtr>{add});
    nav->popViewControllerAnimated(false);
    // The root's list was replaced while the article covered it, and that newer list of one item
    // is what the pop brings back.
    EXPECT_EQ(toolbar->items(), std::vector<BarButtonItemPtr>{archive});
    // Hiding the toolbar gives its room back to the content.
    nav->setToolbarHidden(true, false);
    EXPECT_TRUE(toolbar->isHidden());
    EXPECT_EQ(nav->contentFrame().height(), 480 - 44);
}

// Uses the bar without a controller behind it, so the item stack, the titles and the delegate's
// veto are shown to be the bar's own work.
TEST_F(NavigationFixture, ABarOnItsOwnPushesAndPopsItsItems)
{
    auto bar = std::make_shared<NavigationBar>(Rect(0, 0, 320, 44));
    window->addSubview(bar);
    auto first = std::make_shared<NavigationItem>(QStringLiteral("First"));
    auto second = std::make_shared<NavigationItem>(QStringLiteral("Second"));
    bar->pushNavigationItem(first, false);
    bar->pushNavigationItem(second, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->topItem(), second);
    EXPECT_EQ(bar->backItem(), first);
    EXPECT_EQ(bar->backButtonTitle(), "First");
    // Answers the bar's question before a pop. The flag starts as false, so the first goBack must
    // leave the second item on top, and the same delegate lets the next one through.
    struct Refuse : NavigationBarDelegate {
        bool navigationBarShouldPopItem(NavigationBar*, NavigationItem*) override { return allow; }
        bool allow = false;
    };
    auto delegate = std::make_shared<Refuse>();
    bar->setDelegate(delegate);
    bar->goBack();
    EXPECT_EQ(bar->topItem(), second);
    delegate->allow = true;
    bar->goBack();
    EXPECT_EQ(bar->topItem(), first);
    EXPECT_EQ(bar->backButton(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->titleLabel()->text(), "First");
}

// ---- reference images ----------------------------------------------------------------------------------------------

struct NavReferenceCase {
    // Forms both the test's name and the stored image's, as in "navigation-phone", so it must be
    // unique and hold only characters that GoogleTest accepts in a test name.
    const char* name;
    Device::Kind kind;
};

class NavigationReferenceTest : public ::testing::TestWithParam<NavReferenceCase> {};

// A pushed article screen: the back button to the list, the title, Share and Done on the right, and the
// toolbar with the screen's items; a black bar over a second stack shows under it (on the tablet beside it).
QImage renderNavigationScreen(Device::Kind kind)
{
    // No fixture sets up or restores the device and the animation setting for this function, so it
    // does both itself.
    Device::configure(kind, 1);
    Animations::setCompletesImmediately(true);
    QImage image;
    {
        // The controllers and the window live in this inner block, so they are released before the
        // device is configured back; the image is declared outside it to outlast them.
        auto list = screenTitled(QStringLiteral("Saved"));
        auto nav = std::make_shared<NavigationController>(list);
        auto window = std::make_shared<Window>();
        window->setBackgroundColor(Color::whiteColor());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto article = screenTitled(QStringLiteral("Article"));
        article->navigationItem()->setRightBarButtonItems(
            {std::make_shared<BarButtonItem>(BarButtonSystemItem::Done),
             std::make_shared<BarButtonItem>(BarButtonSystemItem::Action)});
        // The two flexible spaces share the spare width, which spreads the three buttons over the
        // toolbar with one at each end.
        article->setToolbarItems({std::make_shared<BarButtonItem>(QStringLiteral("Archive"), BarButtonItemStyle::Plain),
                                  BarButtonItem::flexibleSpace(),
                                  std::make_shared<BarButtonItem>(QStringLiteral("Tags"), BarButtonItemStyle::Plain),
                                  BarButtonItem::flexibleSpace(),
                                  std::make_shared<BarButtonItem>(BarButtonSystemItem::Trash)});
        auto text = std::make_shared<Label>(Rect(20, 20, 280, 60));
        text->setText(QStringLiteral("Saved pages are read here without a connection."));
        text->setNumberOfLines(0);
        text->setFont(Font::systemFont(15));
        article->view()->addSubview(text);
        nav->pushViewController(article, false);
        nav->setToolbarHidden(false, false);

        // A modal-style stack with the black bar, as sheets show it.
        auto sheetRoot = screenTitled(QStringLiteral("Send to Friend"));
        sheetRoot->navigationItem()->setLeftBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel));
        sheetRoot->navigationItem()->setRightBarButtonItem(
            std::make_shared<BarButtonItem>(QStringLiteral("Send"), BarButtonItemStyle::Done));
        auto sheet = std::make_shared<NavigationController>(sheetRoot);
        sheet->navigationBar()->setBarStyle(BarStyle::Black);
        const Rect b = nav->view()->bounds();
        // Without autoresizing the sheet keeps the frame set below even if the article's view
        // changes size in a later layout.
        sheet->view()->setAutoresizingMask(AutoresizingNone);
        // On a tablet 768 points wide the sheet starts at (768 - 540) / 2 = 114; on a phone it
        // spans the full width.
        sheet->view()->setFrame(kind == Device::Kind::Tablet ? Rect((b.width() - 540) / 2, 300, 540, 260)
                                                             : Rect(0, 240, b.width(), 150));
        sheet->view()->layer().setBorderWidth(1);
        sheet->view()->layer().setBorderColor(Color::white(0.6));
        // Only the sheet's view joins the screen. Its controller isn't presented, and the local
        // pointer keeps it alive until the snapshot is taken.
        article->view()->addSubview(sheet->view());
        QCoreApplication::processEvents();
        // Layout is run by hand after the posted events, so the snapshot holds final positions.
        View::runLayoutPass();
        image = Screen::main().snapshot();
        window->setHidden(true);
    }
    // Work left over from the released views runs here, while animations still complete
    // immediately.
    QCoreApplication::processEvents();
    Animations::setCompletesImmediately(false);
    Device::configure(Device::Kind::Phone, 2);
    return image;
}

TEST_P(NavigationReferenceTest, MatchesTheStoredImage)
{
    const NavReferenceCase& c = GetParam();
    uitest::expectMatchesReference(renderNavigationScreen(c.kind), QStringLiteral("platform/ui/reference"),
                                   QStringLiteral("navigation-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Screens, NavigationReferenceTest,
                         ::testing::Values(NavReferenceCase{"phone", Device::Kind::Phone},
                                           NavReferenceCase{"tablet", Device::Kind::Tablet}),
                         [](const ::testing::TestParamInfo<NavReferenceCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
