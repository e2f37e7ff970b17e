/*
 * Builds a complete screen for a test and lets the test drive it with taps at screen coordinates.
 * open() has to come first, because it creates the window, host, toolbar and button that item(),
 * blockingEntries() and the test bodies use. From there centreOf() turns a view into a point to
 * tap, and settle() lets animations and their completions finish before results are checked. The
 * open popover, the open selector, the animation mode and the text style are shared by the whole
 * process, so TearDown() resets them for the next test.
 */
#pragma once
// The scene of the popover, drop-down and action-sheet tests: a shown VorodIvevor on a phone or tablet in a
// theme, whose root screen holds a page-coloured view with a themed toolbar along its top carrying two
// selector items, and a button below that counts the touches reaching it.
#include "data/extras/ThemeHelpers.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNOptionSelectorView.h"
#include "screens/MGNToolbar.h"
#include "screens/MGNViewController.h"
#include "screens/VorodIvevor.h"
#include "support/Wait.h"
#include "support/screens/TableGallery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace popover_test {

using tables::Theme;

using gallery::pageColor;

// Without an image the key is left out altogether, so the row has no image entry rather than an
// empty one.
inline QVariantMap option(const char* value, const char* title, const char* image = nullptr)
{
    QVariantMap o{{"value", value}, {"title", title}};
    if (image)
        o["image"] = image;
    return o;
}

class HostScreen : public MGNViewController {
public:
    void loadView() override
    {
        setView(std::make_shared<ui::View>(ui::Screen::main().bounds()));
    }
};

class SceneTest : public ::testing::Test {
protected:
    // `immediate`: animations jump to their ends (completions still run on a later turn).
    void open(bool tablet, Theme theme = Theme::Light, bool immediate = true)
    {
        tables::useDevice(tablet, theme);
        ui::Animations::setCompletesImmediately(immediate);
        // The orientation is set before the window is made, because the window takes its frame
        // from the screen's bounds at that moment.
        ui::Device::current().setOrientation(ui::DeviceOrientation::Portrait);
        window = std::make_shared<VorodIvevor>(ui::Screen::main().bounds());
        screen = MGNViewController::make<HostScreen>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        host = screen->view();
        host->setFrame(window->bounds());
        // Lets the host follow the window when the device turns; the rotation tests wait for its
        // height to become 768.
        host->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        host->setBackgroundColor(pageColor(theme));

        toolbar = MGNToolbar::create(ui::Rect(0, 20, host->bounds().width(), 44));
        toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
        QVariantMap sort{{"type", "title_selector"}, {"title", "Newest"}, {"name", "sort"}};
        sort["options"] = QVariantList{QVariantList{option("newest", "Newest first", "toolbar_sync"),
                                                    option("oldest", "Oldest first", "toolbar_archive")},
                                       QVariantList{option("shuffle", "Shuffle")}};
        QVariantMap view{{"type", "image_selector"}, {"image", "toolbar_list"}, {"name", "view"}};
        view["options"] = QVariantList{QVariantList{option("list", "List", "toolbar_list"),
                                                    option("grid", "Grid", "toolbar_grid")}};
        toolbar->setJSONItems({sort, QVariantMap{{"type", "spacer"}}, view});
        toolbar->setStyle(styleCodeForTextStyle(true));
        host->addSubview(toolbar);

        button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        // The centre is (120, 330). On a phone the three-row drop-down ends at 64 + 148 = 212, so
        // a tap here lands outside it.
        button->setFrame(ui::Rect(20, 300, 200, 60));
        button->addTarget(this, QStringLiteral("count"), ui::ControlEventTouchUpInside,
                          [this](ui::Control&, const ui::Event*) { ++buttonTaps; });
        host->addSubview(button);
        // Frames are needed at once: tests compute tap points from them right after open().
        ui::View::runLayoutPass();
    }
    void TearDown() override
    {
        MGNBasicViewPopover::setOpenPopover(nullptr);
        MGNOptionSelectorView::setOpenSelector(nullptr);
        if (window)
            window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
        UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
        DeviceServices::setShared(nullptr);
        // Gives queued completions a turn while the fixture's members still exist.
        QCoreApplication::processEvents();
    }
    // The centre of `view` on the screen.
    static ui::Point centreOf(const ui::View& view)
    {
        const ui::Rect f = view.convertRectToView(view.bounds(), nullptr);
        return ui::Point(f.midX(), f.midY());
    }
    MGNBarButtonItemPtr item(const char* name) const { return toolbar->itemByName(QString::fromLatin1(name)); }
    // Waits until no animation runs and every completion has had its turn.
    static bool settle()
    {
        // Gives up after ten seconds and returns false, so a test that depends on the end state
        // wraps the call in ASSERT_TRUE. The extra 50 ms are for completions, which run on a turn
        // after the animation count has reached zero.
        const bool done = test::waitUntil([] { return ui::Animations::runningCount() == 0; }, 10000);
        test::runEventsFor(50);
        ui::View::runLayoutPass();
        return done;
    }
    // An open popover or drop-down is expected to hold one entry and to take it away on closing,
    // so a count above zero afterwards means touches are still held back.
    size_t blockingEntries() const { return window->onlyAllowTouchesOnTheseViews().size(); }

    std::shared_ptr<VorodIvevor> window;
    std::shared_ptr<HostScreen> screen;
    ui::ViewPtr host;
    MGNToolbarPtr toolbar;
    std::shared_ptr<ui::Button> button;
    int buttonTaps = 0;
};

} // namespace popover_test
