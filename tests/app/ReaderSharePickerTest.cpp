// The reader's share button opens the share picker for the article shown, from the button's rectangle: on a phone
// the picker slides up over the reader, on a tablet it stands in a popover pointing at the button. More opens the
// full menu with the same item. The selection's Share on the saved article opens the share sheet with the selected
// text as quote. Touches synthesised on the button and the picker.
#include "app/AppTestSupport.h"

#include "friends/STWShareViewController.h"

#include "reader/ReaderGestures.h"
#include "screens/MGNBasicViewPopover.h"
#include "screens/MGNToolbar.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/ui/RLYShareMenu.h"
#include "sharing/ui/STWSharingPickerViewController.h"

using namespace apptest;

namespace {

// The first tile of a picker shown anywhere on the screen.
std::shared_ptr<STWSharingPickerCell> shownTile(const ui::ViewPtr& view)
{
    if (auto tile = std::dynamic_pointer_cast<STWSharingPickerCell>(view))
        return tile->window() ? tile : nullptr;
    for (const auto& sub : view->subviews())
        if (auto tile = shownTile(sub))
            return tile;
    return nullptr;
}

std::shared_ptr<STWSharingPickerCell> shownTile()
{
    for (const auto& window : ui::Screen::main().windows())
        if (!window->isHidden())
            if (auto tile = shownTile(window))
                return tile;
    return nullptr;
}

// The More button beside the tiles.
std::shared_ptr<ui::View> moreButtonBeside(const STWSharingPickerCell& tile)
{
    for (const auto& sub : tile.superview()->subviews())
        if (auto button = std::dynamic_pointer_cast<MGNButton>(sub))
            if (auto item = button->parentBarItem(); item && item->customTitle() == "More")
                return button;
    return nullptr;
}

class ReaderSharePicker : public AppTest, public ::testing::WithParamInterface<ui::Device::Kind> {
protected:
    ReaderSharePicker() : AppTest(GetParam()) {}

    // Waits for the picker, checks where it stands, and opens the full menu through More: the menu's item.
    std::shared_ptr<RLYItem> pickerThenMore(Reader& reader)
    {
        std::shared_ptr<STWSharingPickerCell> tile;
        EXPECT_TRUE(test::waitUntil([&] { return (tile = shownTile()) != nullptr; }, 10000)) << "no picker";
        if (!tile)
            return nullptr;
        const bool tablet = GetParam() == ui::Device::Kind::Tablet;
        if (tablet) {
            auto popover = MGNBasicViewPopover::openPopover();
            EXPECT_TRUE(popover && tile->isDescendantOf(popover.get()));
            if (popover) {
                auto button = reader.controls().buttonShare()->button();
                const ui::Rect expected = button->convertRectToView(button->bounds(), popover->superview().get());
                EXPECT_EQ(popover->presentationRect(), expected) << "the popover points at the share button";
            }
        } else {
            EXPECT_TRUE(tile->isDescendantOf(reader.view().get())) << "the picker is not over the reader";
        }
        auto more = moreButtonBeside(*tile);
        EXPECT_TRUE(more);
        if (!more)
            return nullptr;
        test::runEventsFor(400); // the sheet's coming in has ended
        readertest::tapView(*more);
        std::shared_ptr<RLYShareMenu> menu;
        EXPECT_TRUE(test::waitUntil([&] {
            auto shown = RLYHelper::currentHelper().currentView();
            menu = shown && !shown->childViewControllers().empty()
                       ? std::dynamic_pointer_cast<RLYShareMenu>(shown->childViewControllers().front())
                       : nullptr;
            return menu && menu->isViewLoaded() && menu->view()->window();
        }, 20000)) << "More opened no menu";
        if (!menu)
            return nullptr;
        auto item = menu->item();
        test::runEventsFor(300);
        if (auto close = menu->topToolbar()->buttonByName(QStringLiteral("close")))
            readertest::tapView(*close);
        EXPECT_TRUE(test::waitUntil([] { return !RLYHelper::currentHelper().currentView(); }, 10000));
        return item;
    }
};

TEST_P(ReaderSharePicker, TheShareButtonOpensThePickerAndTheSelectionsShareTheSheet)
{
    auto host = launchList(true);
    ASSERT_NE(host, nullptr);
    auto reader = openFirstRow(*host);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->controls().buttonShare() && reader->controls().buttonShare()->button());

    readertest::tapView(*reader->controls().buttonShare()->button());
    auto item = pickerThenMore(*reader);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->URL().absoluteString().startsWith("http")) << item->URL().absoluteString().toStdString();
    EXPECT_FALSE(item->customValueForKey(QStringLiteral("quotedText")).isValid());

    // The selection's Share on the saved article: the share sheet of the list's item, the selection as quote.
    const QString selected = reader->webView()->stringByEvaluatingJavaScriptFromString(
        "(function () { var p = document.querySelector('#MGN_container p') || document.body;"
        " window.getSelection().selectAllChildren(p); return window.getSelection().toString(); })()");
    ASSERT_FALSE(selected.trimmed().isEmpty());
    ASSERT_TRUE(reader->webView()->performSelectionMenuItem(QStringLiteral("Share")));
    std::shared_ptr<STWShareViewController> sheet;
    ASSERT_TRUE(test::waitUntil([&] {
        for (ui::ViewController* over : {static_cast<ui::ViewController*>(reader.get()),
                                         static_cast<ui::ViewController*>(reader->navigationController())}) {
            for (ui::ViewController* c = over; c && !sheet; c = c->presentedViewController().get())
                sheet = std::dynamic_pointer_cast<STWShareViewController>(c->presentedViewController());
        }
        return sheet != nullptr;
    }, 10000));
    EXPECT_EQ(sheet->quotedText(), QString(selected).remove(QChar::SoftHyphen).trimmed());
    ASSERT_TRUE(sheet->item());
    EXPECT_TRUE(sheet->item()->uniqueIdIfSet());
    EXPECT_EQ(sheet->item()->uniqueId(), reader->getItem()->uniqueId());
}

// Sharing screens come up over the reader while it shows (its navigation controller is the sharing root) and over
// the application's own screens once it has gone.
TEST_P(ReaderSharePicker, TheReaderHoldsTheSharingRootWhileItShows)
{
    auto host = launchList(true);
    ASSERT_NE(host, nullptr);
    const auto appRoot = [&] { return static_cast<ui::ViewController*>(delegate->navigationController()); };
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController().get(), appRoot());
    auto reader = openFirstRow(*host);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->navigationController(), nullptr);
    EXPECT_EQ(RLYHelper::currentHelper().rootViewController().get(), reader->navigationController());
    if (GetParam() == ui::Device::Kind::Tablet) {
        EXPECT_NE(reader->navigationController(), appRoot()) << "on a tablet the reader has a navigation of its own";
    }

    test::runEventsFor(400);
    reader->goBack();
    ASSERT_TRUE(test::waitUntil([&] { return !reader->viewIsVisible(); }, 20000));
    EXPECT_TRUE(test::waitUntil([&] { return RLYHelper::currentHelper().rootViewController().get() == appRoot(); }, 5000));
}

// On a tablet the picker is the reader's open sheet: a second tap on share closes it (a close, not a cancel of the
// share) and shows no other, and the reader closes it as it goes away.
class ReaderSharePickerOnTablet : public AppTest {
protected:
    ReaderSharePickerOnTablet() : AppTest(ui::Device::Kind::Tablet) {}
};

TEST_F(ReaderSharePickerOnTablet, TheReaderClosesItsPickerOnASecondTapAndAsItGoes)
{
    auto host = launchList(true);
    ASSERT_NE(host, nullptr);
    auto reader = openFirstRow(*host);
    ASSERT_NE(reader, nullptr);
    int cancels = 0;
    auto observer = NotificationCenter::defaultCenter().addObserverForName(RLYDidCancelNotification, nullptr,
                                                                           [&cancels](const Notification&) { ++cancels; });
    const auto share = [&] {
        test::runEventsFor(400); // the last sheet's coming or going has ended
        readertest::tapView(*reader->controls().buttonShare()->button());
    };

    share();
    ASSERT_TRUE(test::waitUntil([] { return shownTile() != nullptr; }, 10000)) << "no picker";
    share();
    EXPECT_TRUE(test::waitUntil([] { return !shownTile() && !MGNBasicViewPopover::openPopover(); }, 5000))
        << "the second tap left the picker open";
    test::runEventsFor(400);
    EXPECT_FALSE(shownTile()) << "the second tap opened another picker";
    EXPECT_EQ(cancels, 0) << "the picker was cancelled rather than closed";

    share();
    ASSERT_TRUE(test::waitUntil([] { return shownTile() != nullptr; }, 10000)) << "no picker the third time";
    reader->close();
    ASSERT_TRUE(test::waitUntil([&] { return !reader->viewIsVisible(); }, 20000));
    EXPECT_TRUE(test::waitUntil([] { return !MGNBasicViewPopover::openPopover(); }, 5000))
        << "the picker stayed open after the reader went";
    NotificationCenter::defaultCenter().removeObserver(observer);
}

INSTANTIATE_TEST_SUITE_P(Devices, ReaderSharePicker,
                         ::testing::Values(ui::Device::Kind::Phone, ui::Device::Kind::Tablet),
                         [](const auto& info) {
                             return std::string(info.param == ui::Device::Kind::Tablet ? "tablet" : "phone");
                         });

} // namespace
