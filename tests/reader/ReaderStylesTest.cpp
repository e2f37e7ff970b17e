// The reader's text styles in the real engine: each change made from the styles panel restyles the shown article
// in place (no reload) and keeps the reading position; the theme recolours the page and the reader's own bars;
// the size buttons stop at the limits; in the web view only brightness works; on phones a touch outside the
// panel closes it and reaches nothing else. Reference images of the panel over the article in each theme on
// phone and tablet.
#include "ReaderGestures.h"
#include "ReaderTestSupport.h"

#include "reader/MGNTextStylesView.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "screens/ColorAdditions.h"
#include "screens/MGNToast.h"
#include "screens/Styles.h"
#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

using readertest::ReaderScreen;

using readertest::articleState;

class ReaderStyles : public readertest::ReaderArticleTest {
protected:
    bool openArticle(ReaderScreen& screen, qint64 uniqueId, int view = 1)
    {
        return readertest::openSavedArticle(screen, uniqueId, readertest::fixtureBytes("long.html"), view);
    }

    // Opens the panel with a tap on the toolbar's styles button.
    std::shared_ptr<MGNTextStylesView> openPanel(ReaderScreen& screen)
    {
        auto reader = screen.reader();
        auto button = reader->selectedViewType() == 3 ? reader->controls().buttonBrightness() : reader->controls().buttonTextStyles();
        if (!button || !button->button())
            return nullptr;
        readertest::tapView(*button->button());
        test::waitUntil([&] { return reader->styles().textStylesView() && reader->styles().textStylesView()->open(); }, 5000);
        return reader->styles().textStylesView();
    }
};

struct StyleCase {
    const char* name;
    MGNBarButtonItemPtr (MGNTextStylesView::*button)() const;
    const char* defaultKey;
    int stored;
    const char* stateKey;
};

class ReaderStyleChanges : public ReaderStyles, public ::testing::WithParamInterface<StyleCase> {};

// A tap on a panel button stores the style, and the shown article takes it in place: the page is the same page
// (a mark set in it survives), and the text at the top of the screen stays there.
TEST_P(ReaderStyleChanges, ApplyInPlaceAndKeepThePosition)
{
    const StyleCase c = GetParam();
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 501));
    screen.js("window.scrollTo(0, (document.documentElement.scrollHeight - innerHeight) / 2); window.stwSamePage = 'yes'");
    ASSERT_TRUE(test::waitUntil([&] { return screen.js("String(window.scrollY)").toDouble() > 300; }, 5000));
    test::runEventsFor(200);
    const int before = screen.js("String(article.topTextIndex())").toInt();
    ASSERT_GT(before, 0);

    auto panel = openPanel(screen);
    ASSERT_TRUE(panel);
    const auto button = ((*panel).*c.button)();
    ASSERT_TRUE(button && button->isEnabled());
    readertest::tapView(*button->button());

    EXPECT_EQ(getDefault(c.defaultKey).toInt(), c.stored);
    ASSERT_TRUE(test::waitUntil([&] { return articleState(screen).value(c.stateKey).toInt() == c.stored; }, 5000))
        << screen.js("article.state()").toStdString();
    EXPECT_EQ(screen.js("String(window.stwSamePage)"), "yes") << "the article was loaded again";
    test::runEventsFor(200);
    const int after = screen.js("String(article.topTextIndex())").toInt();
    EXPECT_LE(std::abs(after - before), 160) << "top of the screen moved from text index " << before << " to " << after;
}

INSTANTIATE_TEST_SUITE_P(
    Panel, ReaderStyleChanges,
    ::testing::Values(StyleCase{"larger", &MGNTextStylesView::buttonFontUp, "fontSize", 16, "fontSize"},
                      StyleCase{"smaller", &MGNTextStylesView::buttonFontDown, "fontSize", 14, "fontSize"},
                      StyleCase{"family", &MGNTextStylesView::buttonFont, "fontType", 0, "fontType"},
                      StyleCase{"alignment", &MGNTextStylesView::buttonAlign, "textAlign", 1, "textAlign"},
                      StyleCase{"theme", &MGNTextStylesView::buttonNight, "textStyle", 1, "theme"}),
    [](const auto& info) { return std::string(info.param.name); });

// The theme button cycles light, dark, sepia, light: the page, the page background, the bars, the panel and
// every styled screen (by the notification) follow, and a toast names the theme.
TEST_F(ReaderStyles, ThemesRestyleThePageAndTheReader)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 502));
    auto reader = screen.reader();
    int restyles = 0;
    const NotificationToken token = NotificationCenter::defaultCenter().addObserverForName(
        MGNAppStyleChangedNotification, nullptr, [&restyles](const Notification&) { ++restyles; });
    auto panel = openPanel(screen);
    ASSERT_TRUE(panel);
    struct Expected {
        int theme, toolbar, pageBar;
        ui::Color background;
        const char* toast;
    };
    const Expected steps[] = {{1, 2, 5, MGNColor::r(37, 37, 37), "Dark"},
                              {2, 3, 6, MGNColor::r(251, 240, 217), "Sepia"},
                              {0, 1, 4, ui::Color::whiteColor(), "Light"}};
    int n = 0;
    for (const Expected& e : steps) {
        SCOPED_TRACE(e.toast);
        readertest::tapView(*panel->buttonNight()->button());
        ++n;
        EXPECT_EQ(getDefault("textStyle").toInt(), e.theme);
        EXPECT_TRUE(test::waitUntil([&] { return articleState(screen).value("theme").toInt() == e.theme; }, 5000));
        EXPECT_EQ(reader->controls().toolbar()->style(), e.toolbar);
        EXPECT_EQ(reader->controls().pageBar()->style(), e.pageBar);
        ASSERT_TRUE(reader->styles().textBg());
        EXPECT_FALSE(reader->styles().textBg()->isHidden());
        EXPECT_TRUE(reader->styles().textBg()->backgroundColor() == e.background);
        EXPECT_EQ(panel->style(), e.theme);
        EXPECT_EQ(restyles, n);
        auto toast = MGNToast::existingToast();
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->messageLabel()->text(), QString::fromLatin1(e.toast));
    }
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The size buttons stop at the limits (45 on phones, 55 on tablets, 8 at the bottom): the button of the limit
// is switched off and nothing more is sent to the page.
TEST_F(ReaderStyles, FontSizeStopsAtTheLimits)
{
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        setDefault("fontSize", 45);
        ReaderScreen screen(tablet);
        ASSERT_TRUE(openArticle(screen, tablet ? 504 : 503));
        auto reader = screen.reader();
        auto panel = openPanel(screen);
        ASSERT_TRUE(panel);
        reader->styles().increaseFontSize();
        EXPECT_EQ(getDefault("fontSize").toInt(), tablet ? 46 : 45);
        EXPECT_EQ(panel->buttonFontUp()->isEnabled(), tablet);
        EXPECT_EQ(articleState(screen).value("fontSize").toInt(), tablet ? 46 : 45);

        reader->styles().setFontSize(9);
        reader->styles().decreaseFontSize();
        EXPECT_EQ(getDefault("fontSize").toInt(), 8);
        EXPECT_FALSE(panel->buttonFontDown()->isEnabled());
        screen.js("window.stwSizes = []; var f = article.newFontSize; article.newFontSize = function (n) { stwSizes.push(n); f(n); }; 1");
        reader->styles().decreaseFontSize();
        EXPECT_EQ(getDefault("fontSize").toInt(), 8);
        EXPECT_EQ(screen.js("String(window.stwSizes.length)"), "0");
        reader->styles().increaseFontSize();
        EXPECT_TRUE(panel->buttonFontDown()->isEnabled());
        EXPECT_EQ(screen.js("String(window.stwSizes.join())"), "9");
        reader->styles().closeTextStyles();
        test::waitUntil([&] { return !reader->styles().textStylesView(); }, 5000);
    }
}

// In the web view the style buttons are off and the brightness slider works; a second tap on the styles button
// leaves the open panel as it is.
TEST_F(ReaderStyles, WebViewOffersOnlyBrightness)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 505, 2));
    auto reader = screen.reader();
    auto panel = openPanel(screen);
    ASSERT_TRUE(panel);
    for (const auto& item : panel->toolbar()->items())
        EXPECT_FALSE(item->isEnabled());
    EXPECT_TRUE(panel->slider()->isEnabled());
    // The slider hands its value to the application, which shows it (its screen brightness and dimming window).
    screen.shell->changeBrightness(0.5);
    panel->slider()->setValue(0.8);
    panel->slider()->sendActionsForControlEvents(ui::ControlEventValueChanged);
    EXPECT_DOUBLE_EQ(screen.shell->getBrightness(), 0.8);

    reader->styles().openTextStyles();
    EXPECT_EQ(reader->styles().textStylesView(), panel);
    EXPECT_TRUE(panel->open());
    // The panel opens at the brightness the application shows, whoever set it.
    reader->styles().closeTextStyles();
    ASSERT_TRUE(test::waitUntil([&] { return !reader->styles().textStylesView(); }, 5000));
    screen.shell->changeBrightness(0.3);
    panel = openPanel(screen);
    ASSERT_TRUE(panel);
    EXPECT_DOUBLE_EQ(panel->slider()->value(), 0.3);
}

// On phones the panel slides up from the bottom; the first touch outside closes it and is not delivered to the
// page. Full screen is refused while it is open.
TEST_F(ReaderStyles, TouchOutsideThePanelClosesItAndReachesNothing)
{
    ReaderScreen screen(false);
    ASSERT_TRUE(openArticle(screen, 506));
    auto reader = screen.reader();
    screen.js("window.stwClicks = 0; document.addEventListener('click', function () { stwClicks++; }, true); 1");
    auto panel = openPanel(screen);
    ASSERT_TRUE(panel);
    const ui::Rect bounds = reader->view()->bounds();
    EXPECT_DOUBLE_EQ(panel->frame().origin.y, bounds.height() - panel->frame().height());
    reader->setFullscreen(true, false);
    EXPECT_FALSE(reader->fullscreen());

    readertest::tapAt(ui::Point(bounds.width() / 2, bounds.height() / 3));
    EXPECT_TRUE(test::waitUntil([&] { return !reader->styles().textStylesView(); }, 5000));
    test::runEventsFor(300);
    EXPECT_EQ(screen.js("String(window.stwClicks)"), "0");
    // The next touch reaches the page again.
    readertest::tapAt(ui::Point(bounds.width() / 2, bounds.height() / 3));
    EXPECT_TRUE(test::waitUntil([&] { return screen.js("String(window.stwClicks)") == "1"; }, 5000));
}

struct PanelLook {
    const char* name;
    bool tablet;
    int theme;
};

class ReaderStylesLooks : public ReaderStyles, public ::testing::WithParamInterface<PanelLook> {};

// The reader with the article and the open styles panel, in each theme on phone and tablet.
TEST_P(ReaderStylesLooks, MatchReferenceImages)
{
    const PanelLook c = GetParam();
    setDefault("textStyle", c.theme);
    ReaderScreen screen(c.tablet);
    ASSERT_TRUE(openArticle(screen, 510 + c.theme));
    screen.js("document.fonts.ready.then(function () { window.stwFonts = true; }); 'ok'");
    test::waitUntil([&] { return screen.js("String(window.stwFonts)") == "true"; }, 8000);
    ASSERT_TRUE(openPanel(screen));
    screen.reader()->styles().textStylesView()->slider()->setValue(0.6);
    uitest::expectMatchesReference(readertest::withStatusBar(uitest::settledScreenshot()), QStringLiteral("reader/reference"),
                                   QStringLiteral("styles_") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Looks, ReaderStylesLooks,
                         ::testing::Values(PanelLook{"phone_light", false, 0}, PanelLook{"phone_dark", false, 1},
                                           PanelLook{"phone_sepia", false, 2}, PanelLook{"tablet_light", true, 0},
                                           PanelLook{"tablet_dark", true, 1}, PanelLook{"tablet_sepia", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
