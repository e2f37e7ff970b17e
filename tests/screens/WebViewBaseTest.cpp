// The web view base on the recorded engine: scroll calls passed on to the delegate, one-shot scroll callbacks,
// the fixed and scrolling spinners, the inner views; and the error page's navigation rules and fill, which need
// no page to run. (The error page in the real engine: tests/screens_web.)
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Screen.h"
#include "platform/web/RecordedWebPage.h"
#include "screens/ErrorView.h"
#include "screens/MGNWebView.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cmath>

namespace {

class Listener : public ui::WebViewDelegate {
public:
    int scrolls = 0, drags = 0, tops = 0;
    void scrollViewDidScroll(ui::ScrollView*) override { ++scrolls; }
    void scrollViewWillBeginDragging(ui::ScrollView*) override { ++drags; }
    void scrollViewDidScrollToTop(ui::ScrollView*) override { ++tops; }
};

class Bar : public MGNWebViewScrollbar {
public:
    int moves = 0;
    void resizeAndRepositionGrabber(bool animated) override { moves += animated ? 1 : 0; }
};

class WebViewBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Device::configure(ui::Device::Kind::Phone, 1);
        fake = ui::RecordedWebPage::install();
        web = std::make_shared<MGNWebView>(ui::Rect(0, 0, 320, 400));
        listener = std::make_shared<Listener>();
        web->setDelegate(listener);
        ui::RecordedWebPage::of(*web).setPageContentSize(ui::Size(320, 3000));
        QCoreApplication::processEvents();
    }
    void TearDown() override { ui::RecordedWebPage::uninstall(); }
    void scrollTo(double y) { web->scrollView()->setContentOffset(ui::Point(0, y)); }

    std::shared_ptr<ui::RecordedWebPage> fake;
    std::shared_ptr<MGNWebView> web;
    std::shared_ptr<Listener> listener;
};

TEST_F(WebViewBase, ScrollCallsReachTheDelegateAndTheScrollbar)
{
    auto bar = std::make_shared<Bar>();
    web->setScrollbar(bar);
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentSize().height == 3000; }, 3000));
    scrollTo(100);
    scrollTo(200);
    web->scrollViewWillBeginDragging(web->scrollView().get());
    web->scrollViewDidScrollToTop(web->scrollView().get());
    EXPECT_EQ(listener->scrolls, 2);
    EXPECT_EQ(listener->drags, 1);
    EXPECT_EQ(listener->tops, 1);
    EXPECT_EQ(bar->moves, 2);
}

// A callback runs once, at the next scroll, with an empty list; one added while the callbacks run waits for
// the following scroll instead of being lost or run in the same pass.
TEST_F(WebViewBase, ScrollStartCallbacksRunOnceAndOnesAddedDuringAPassSurvive)
{
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentSize().height == 3000; }, 3000));
    std::vector<QString> calls;
    web->addScrollStartCallback([&](const QVariantList& args) {
        EXPECT_TRUE(args.isEmpty());
        calls.push_back(QStringLiteral("first"));
        web->addScrollStartCallback([&](const QVariantList&) { calls.push_back(QStringLiteral("added")); });
    });
    web->addScrollStartCallback([&](const QVariantList&) { calls.push_back(QStringLiteral("second")); });
    scrollTo(50);
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second"}));
    EXPECT_EQ(web->pendingScrollStartCallbacks(), 1u);
    scrollTo(80);
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second", "added"}));
    scrollTo(90);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(WebViewBase, FixedSpinnerKeepsClearOfTheCapWhileItShows)
{
    ASSERT_TRUE(test::waitUntil([&] { return web->scrollView()->contentSize().height == 3000; }, 3000));
    scrollTo(100);
    web->showSpinnerCenteredInRect(ui::Rect(), ui::Size(37, 37), true, 44.0);
    auto spinner = web->spinner();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->superview().get(), web.get());
    // A zero-width rect: the whole view less the cap; the spinner's top its full height above the middle.
    EXPECT_EQ(web->spinnerPlacementRect(), ui::Rect(0, 0, 320, 400 - 44));
    const double far = spinner->frame().origin.y;
    EXPECT_DOUBLE_EQ(far, std::round(356.0 / 2 - 37));
    EXPECT_DOUBLE_EQ(spinner->frame().origin.x, std::round(160 - 18.5));
    scrollTo(10);
    EXPECT_DOUBLE_EQ(spinner->frame().origin.y, far + 34);
    EXPECT_TRUE(spinner->isAnimating());
    web->hideSpinner();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(WebViewBase, ScrollingSpinnerSitsInTheDocumentAndABlockedOneStaysInvisible)
{
    web->blockSpinner();
    web->showSpinnerCenteredInRect(ui::Rect(0, 100, 320, 200), ui::Size(20, 20), false, 44.0);
    auto spinner = web->spinner();
    EXPECT_EQ(spinner->superview(), web->subWebView());
    EXPECT_FALSE(web->spinnerCapHeight());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_DOUBLE_EQ(spinner->alpha(), 0);
    const ui::Rect before = spinner->frame();
    scrollTo(30);
    EXPECT_EQ(spinner->frame(), before); // not fixed: left alone
    web->unblockSpinner();
    EXPECT_DOUBLE_EQ(spinner->alpha(), 1);
}

TEST_F(WebViewBase, InnerViewsAndTheAppendingSpinner)
{
    EXPECT_EQ(web->defaultScrollView(), web->scrollView());
    EXPECT_EQ(web->subWebView(), web->documentView());
    EXPECT_EQ(web->defaultScrollIndicator(), web->scrollIndicator());
    ASSERT_TRUE(test::waitUntil([&] { return web->documentView()->frame().size.height == 3000; }, 3000));
    web->showAppendingSpinner(true);
    auto more = web->appendingSpinner();
    ASSERT_TRUE(more);
    EXPECT_EQ(more->frame(), ui::Rect(std::round(160 - 17.5), 3000 - 35 - 60, 35, 35));
    EXPECT_TRUE(more->isAnimating());
    web->showAppendingSpinner(false);
    EXPECT_TRUE(more->isHidden());
}

// The error page on the recorded engine: what it lets through, and the fill after every load.
class ErrorPagePolicy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Device::configure(ui::Device::Kind::Phone, 1);
        fake = ui::RecordedWebPage::install();
        page = ErrorView::mainView();
        host = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    }
    void TearDown() override
    {
        page->removeFromSuperview();
        // The shared page ends with the test, as it does when its screen lets go of it: the next test's
        // `mainView` makes a new one.
        ErrorView::releaseIfNotInUse();
        ui::RecordedWebPage::uninstall();
    }
    ui::RecordedWebPage& engine() { return ui::RecordedWebPage::of(*page); }
    int fills() const
    {
        int n = 0;
        for (const QString& s : ui::RecordedWebPage::of(*page).evaluations())
            n += s.contains(QLatin1String("set.apply"));
        return n;
    }

    std::shared_ptr<ui::RecordedWebPage> fake;
    std::shared_ptr<ErrorView> page;
    std::shared_ptr<ui::View> host;
};

TEST_F(ErrorPagePolicy, OnlyItsOwnLoadPassesAndTheButtonRunsTheCallbackOnALaterTurn)
{
    int taps = 0;
    mgn::showError(*host, QStringLiteral("Offline"), QStringLiteral("Try again"), QStringLiteral("Retry"), false,
                   [&] { ++taps; });
    EXPECT_EQ(page->frame().size, ui::Size(320, 480));
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }, 3000));
    ASSERT_FALSE(engine().navigations().empty());
    EXPECT_TRUE(engine().navigations().front().allowed);
    EXPECT_TRUE(engine().navigations().front().request.url().path().endsWith(QLatin1String("content/error.html")));

    EXPECT_FALSE(engine().navigate(QUrl(QStringLiteral("https://example.com/")), ui::WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(engine().navigate(page->request().url(), ui::WebViewNavigationType::Other));
    // The button's address in any case: refused, the callback on a later turn.
    EXPECT_FALSE(engine().navigate(QUrl(QStringLiteral("ismgn:ButtonTapped")), ui::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(taps, 0);
    ASSERT_TRUE(test::waitUntil([&] { return taps == 1; }, 3000));
    // Without a callback the button's navigation is refused as well.
    page->setCallback(nullptr);
    EXPECT_FALSE(engine().navigate(QUrl(QStringLiteral("ismgn:BUTTONTAPPED")), ui::WebViewNavigationType::LinkClicked));
}

// The button counts only from the page of the error view's latest load: while a reload is under way, the page
// before it (still shown) has no button that works; once the reloaded page is there, its button does.
TEST_F(ErrorPagePolicy, TheButtonCountsOnlyFromThePageOfTheLatestLoad)
{
    int taps = 0;
    mgn::showError(*host, QStringLiteral("Offline"), QStringLiteral("Try again"), QStringLiteral("Retry"), false,
                   [&] { ++taps; });
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }, 3000));
    engine().setAutoFinishLoads(false);
    page->reload();
    EXPECT_FALSE(engine().navigate(QUrl(QStringLiteral("ismgn:BUTTONTAPPED")), ui::WebViewNavigationType::LinkClicked));
    engine().finishLoad();
    EXPECT_FALSE(engine().navigate(QUrl(QStringLiteral("ismgn:BUTTONTAPPED")), ui::WebViewNavigationType::LinkClicked));
    ASSERT_TRUE(test::waitUntil([&] { return taps > 0; }, 3000));
    bool later = false; // every turn queued before this one has run
    nextTurn([&] { later = true; });
    ASSERT_TRUE(test::waitUntil([&] { return later; }, 3000));
    EXPECT_EQ(taps, 1) << "the button of the page being replaced ran the callback";
}

TEST_F(ErrorPagePolicy, AFillWaitsForTheLoadAndEveryReloadShowsTheLatestTexts)
{
    page->setTitle(QStringLiteral("Old"), QString(), QString(), false, nullptr);
    page->setTitle(QStringLiteral("New"), QString(), QString(), true, nullptr);
    EXPECT_EQ(fills(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return fills() == 1; }, 3000));
    EXPECT_TRUE(engine().evaluations().back().contains(QLatin1String("[\"New\",\"\",\"\",\"night\"]")));
    page->setTitle(QStringLiteral("Newest"), QString(), QString(), false, nullptr);
    EXPECT_EQ(fills(), 2);
    page->reload();
    ASSERT_TRUE(test::waitUntil([&] { return fills() == 3; }, 3000));
    EXPECT_TRUE(engine().evaluations().back().contains(QLatin1String("\"Newest\"")));
}

TEST(ErrorPageFallback, AFailedLoadShowsTheBuiltInPageAndLeavingItsParentEndsTheSharedPage)
{
    // error.html is there when the page starts loading and gone when the load ends.
    QTemporaryDir resources;
    ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("manifest/cache/content")));
    const QString file = resources.filePath(QStringLiteral("manifest/cache/content/error.html"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<html></html>");
    out.close();
    const QByteArray resourcesBefore = qgetenv("STW_RESOURCES");
    const bool resourcesWereSet = qEnvironmentVariableIsSet("STW_RESOURCES");
    const auto restoreResources = qScopeGuard([&] {
        if (resourcesWereSet)
            qputenv("STW_RESOURCES", resourcesBefore);
        else
            qunsetenv("STW_RESOURCES");
    });
    qputenv("STW_RESOURCES", resources.path().toUtf8());
    auto fake = ui::RecordedWebPage::install();
    auto page = ErrorView::mainView();
    ASSERT_FALSE(page->showsBuiltInPage());
    QFile::remove(file);
    ASSERT_TRUE(test::waitUntil([&] { return page->loaded(); }, 3000));
    EXPECT_TRUE(page->showsBuiltInPage());
    EXPECT_EQ(ui::RecordedWebPage::of(*page).navigations().back().request.url(), QUrl(QStringLiteral("about:blank")));
    page->setTitle(QStringLiteral("Offline"), QString(), QString(), false, nullptr);
    EXPECT_TRUE(ui::RecordedWebPage::of(*page).evaluations().back().contains(QLatin1String("\"Offline\"")));

    auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    host->addSubview(page);
    ErrorView::releaseIfNotInUse();
    EXPECT_EQ(ErrorView::existingMainView(), page);
    page->removeFromSuperview();
    EXPECT_FALSE(ErrorView::existingMainView());
    auto fresh = ErrorView::mainView();
    EXPECT_NE(fresh, page);
    EXPECT_FALSE(fresh->loaded());
    ErrorView::releaseIfNotInUse();
    EXPECT_FALSE(ErrorView::existingMainView());
    ui::RecordedWebPage::uninstall();
    qunsetenv("STW_RESOURCES");
}

} // namespace
