// The share sheet of a saved item in the launched program: the composer on the first page with the quote and the
// services page on the second, the tab bar in the bottom band, the remembered tab, pans that snap back or over
// (a cancelled one returning, none past the two pages, none while the recipients are being typed), the sheet
// closing with the composer's outcome and with the services page, and how it looks on both tabs (phone light and
// dark, tablet). Touches are synthesised on the offscreen screen.
#include "app/AppTestSupport.h"

#include "data/DataOperationQueue.h"
#include "data/list/GetItemOperation.h"
#include "friends/STWMailComposeViewController.h"
#include "friends/STWShareViewController.h"
#include "friends/STWFormFieldCell.h"
#include "platform/ui/Label.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/MGNToolbar.h"
#include "screens/STWStyles.h"
#include "sharing/sharers/RLYSendToFriend.h"
#include "sharing/ui/STWShareServicesViewController.h"
#include "support/ui/ReferenceImage.h"

#include <algorithm>
#include <ostream>

using namespace apptest;

namespace {

// The same text is set on the sheet and then looked for in the composer, the sharer's item, the
// action data and the row's label. The comparisons are exact, so a trimmed or shortened quote
// would fail them.
const QString kQuote = QStringLiteral("The best ideas arrive on foot, somewhere between the second and the third mile.");

// Each test starts on the launched list page with no remembered tab, presents the sheet with
// openSheet and may drag it with pan. A test that needs another starting tab must store it after
// SetUp, which clears the key, and before openSheet.
class ShareSheetTest : public AppTest {
protected:
    explicit ShareSheetTest(ui::Device::Kind kind = ui::Device::Kind::Phone) : AppTest(kind) {}

    void SetUp() override
    {
        AppTest::SetUp();
        list = launchList();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a
        // launched program.
        ASSERT_TRUE(list);
        UserDefaults::standardUserDefaults().setObject(1, QStringLiteral("hasBeenAskedToSetAvatar"));
        UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(kSTWShareViewSelectedTabKey));
    }

    // Looks the item up by the URL of the lowest item_id, so the same data gives the same item. A
    // response without an item yields an empty pointer, which openSheet turns into a null sheet.
    ItemPtr savedItem()
    {
        auto lookup = std::make_shared<GetItemOperation>();
        lookup->arguments().insert(QStringLiteral("url"),
                                   queryValue(QStringLiteral("SELECT given_url FROM items ORDER BY item_id LIMIT 1")));
        DataOperationQueue::mainQueue()->addOperation(lookup);
        // Blocks until the operation has ended, because its response is read straight afterwards.
        lookup->waitUntilFinished();
        return lookup->response().value(QStringLiteral("item")).value<ItemPtr>();
    }

    // Callers must check for null before using the sheet. The event run and the layout pass come
    // before the return because the tests measure frames and aim touches at them.
    std::shared_ptr<STWShareViewController> openSheet()
    {
        const ItemPtr item = savedItem();
        if (!item)
            return nullptr;
        auto sheet = STWShareViewController::initWithItem(item);
        sheet->setQuotedText(kQuote);
        delegate->rootNavigation()->presentViewController(sheet, false);
        test::runEventsFor(50);
        ui::View::runLayoutPass();
        return sheet;
    }

    // One page is this wide: content offset 0 shows the composer and minus this width shows the
    // services.
    double width(STWShareViewController& sheet) const { return sheet.view()->bounds().width(); }

    // A finger on the sheet's content moving `fraction` of its width (negative: to the left) in steps; the
    // content's offset just before the finger lifts.
    double pan(STWShareViewController& sheet, double fraction, bool cancel = false)
    {
        const ui::Rect r = onScreen(*sheet.view());
        // Starting half the travel to the opposite side centres the drag and keeps it on the
        // sheet. With a width of 400 and a fraction of -0.6 the finger goes from 320 to 80.
        const ui::Point start(r.midX() - fraction * r.width() / 2, r.minY() + r.height() * 0.75);
        const int id = ui::Screen::main().touchDown(start);
        test::runEventsFor(10);
        ui::Point at = start;
        for (int step = 1; step <= 10; ++step) {
            // Each position is computed from the start, not from the previous one, so rounding
            // does not add up. At -0.6 of 400 each step is 24 to the left.
            at = ui::Point(start.x + fraction * r.width() * step / 10, start.y);
            ui::Screen::main().touchMove(id, at);
            test::runEventsFor(5);
        }
        // Must be read while the finger is still down, since ending the touch lets the sheet
        // settle on a page.
        const double before = sheet.contentOffset();
        if (cancel)
            ui::Screen::main().touchCancel(id);
        else
            ui::Screen::main().touchUp(id, at);
        test::runEventsFor(100);
        return before;
    }

    std::shared_ptr<MGNAppController> list;
};

TEST_F(ShareSheetTest, TheComposerTakesTheFirstPageWithTheQuoteAndTheServicesTheSecond)
{
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->composerView()->quotedText(), kQuote);
    // The composer quotes it in its comment row and sends it with the share.
    EXPECT_EQ(sheet->composerView()->sharer()->item()->customValueForKey("quotedText").toString(), kQuote);
    EXPECT_EQ(sheet->composerView()->actionData().value("quote").toString(), kQuote);
    // The item row shows it under the item, inside the row.
    auto cell = sheet->composerView()->tableView()->cellForRowAtIndexPath(STWMailComposeViewController::itemFieldIndexPath());
    auto* row = dynamic_cast<STWFormFieldCell*>(cell.get());
    // The cast gives null both for a missing cell and for one of another class, so this one check
    // covers both.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->quotedText(), kQuote);
    const auto subviews = row->contentView()->subviews();
    const auto quoteLabel = std::find_if(subviews.begin(), subviews.end(), [](const ui::ViewPtr& v) {
        auto* label = dynamic_cast<ui::Label*>(v.get());
        return label && label->text() == kQuote;
    });
    ASSERT_NE(quoteLabel, subviews.end()) << "the quote is not in the item row";
    EXPECT_FALSE((*quoteLabel)->isHidden());
    // Finding the label is not enough: it must also have real height and end within the row, or
    // the quote would be collapsed or cut off.
    EXPECT_GT((*quoteLabel)->frame().height(), 10);
    EXPECT_LE((*quoteLabel)->frame().maxY(), row->contentView()->bounds().height());
    EXPECT_EQ(sheet->composerView()->item(), sheet->item());
    const double w = width(*sheet);
    // The composer stops 48 above the bottom, exactly where the tab bar checked below begins, so
    // neither covers the other.
    EXPECT_EQ(sheet->composerView()->view()->frame(), ui::Rect(0, 0, w, sheet->view()->bounds().height() - 48));
    EXPECT_DOUBLE_EQ(sheet->shareServicesView()->view()->frame().minX(), w);
    EXPECT_TRUE(sheet->shareServicesView()->showSendToFriendAtTop());
    EXPECT_EQ(sheet->tabBar()->frame(), ui::Rect(0, sheet->view()->bounds().height() - 48, w, 48));
    EXPECT_DOUBLE_EQ(sheet->contentOffset(), 0);
    // The tab bar's second tab shows the services page and is remembered.
    ui::Screen::main().tap(ui::Point(onScreen(*sheet->tabBar()->items().at(1)).midX(), onScreen(*sheet->tabBar()->items().at(1)).midY()));
    test::runEventsFor(50);
    EXPECT_EQ(sheet->selectedTabIndex(), 1u);
    EXPECT_DOUBLE_EQ(sheet->contentOffset(), -w);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QString::fromLatin1(kSTWShareViewSelectedTabKey)), 1);
}

TEST_F(ShareSheetTest, TheRememberedTabShowsAtOnce)
{
    UserDefaults::standardUserDefaults().setObject(1, QString::fromLatin1(kSTWShareViewSelectedTabKey));
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->selectedTabIndex(), 1u);
    EXPECT_EQ(sheet->tabBar()->selectedTabIndex(), 1u);
    EXPECT_TRUE(sheet->tabBar()->items().at(1)->isSelected());
    EXPECT_DOUBLE_EQ(sheet->contentOffset(), -width(*sheet));
    // The background's left edge lies one bar width left of the caret's. With a bar 400 wide and a
    // caret at 280 it would be at -120.
    EXPECT_DOUBLE_EQ(sheet->tabBar()->backgroundView()->frame().minX(),
                     *sheet->tabBar()->caretLeftForOffset(1) - sheet->tabBar()->frame().width());
}

struct PanCase {
    const char* name;
    int startTab;
    double fraction;  // of the width, negative to the left
    bool cancel;
    int endTab;
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages instead
// of the struct's raw bytes.
void PrintTo(const PanCase& c, std::ostream* os)
{
    *os << c.name;
}

// ShareSheetTest carries no parameter of its own, so the interface is mixed in to give the test
// GetParam.
class ShareSheetPan : public ShareSheetTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(ShareSheetPan, SnapsToATab)
{
    const PanCase& c = GetParam();
    UserDefaults::standardUserDefaults().setObject(c.startTab, QString::fromLatin1(kSTWShareViewSelectedTabKey));
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(int(sheet->selectedTabIndex()), c.startTab);
    const double w = width(*sheet);
    // The content follows the finger (within its two pages) until it lifts.
    const double followed = pan(*sheet, c.fraction, c.cancel);
    // Start tab minus fraction is the position in pages, held between 0 and 1. From tab 0, -0.4
    // gives 0.4 of a width; from tab 1, -0.6 gives 1.6, held at 1. The tolerance is 6% of the
    // width.
    EXPECT_NEAR(followed, -std::clamp(c.startTab - c.fraction, 0.0, 1.0) * w, 0.06 * w);
    EXPECT_EQ(int(sheet->selectedTabIndex()), c.endTab);
    EXPECT_EQ(int(sheet->tabBar()->selectedTabIndex()), c.endTab);
    EXPECT_DOUBLE_EQ(sheet->contentOffset(), -c.endTab * width(*sheet));
}

// The 40% and 60% drags lie on either side of half a page, and the cancelled case repeats the 60%
// drag to show that only its ending differs. The names become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Pans, ShareSheetPan,
                         ::testing::Values(PanCase{"FortyPercentSnapsBack", 0, -0.4, false, 0},
                                           PanCase{"SixtyPercentSnapsOver", 0, -0.6, false, 1},
                                           PanCase{"SixtyPercentBackFromServices", 1, 0.6, false, 0},
                                           PanCase{"CancelledReturns", 0, -0.6, true, 0},
                                           PanCase{"NotPastTheFirstPage", 0, 0.6, false, 0},
                                           PanCase{"NotPastTheLastPage", 1, -0.6, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareSheetTest, NoPagingWhileTheRecipientsAreTyped)
{
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto to = sheet->composerView()->recipientsRow();
    ASSERT_TRUE(to && to->tokenField());
    const ui::Rect field = onScreen(*to->tokenField());
    ui::Screen::main().tap(ui::Point(field.midX(), field.midY()));
    test::runEventsFor(50);
    // Without this check the test could pass with the recipients field never active.
    ASSERT_TRUE(sheet->composerView()->isShowingAutocompleteView());
    // The same drag reaches the services page in SixtyPercentSnapsOver, so staying at 0 here comes
    // from the typing state.
    pan(*sheet, -0.6);
    EXPECT_EQ(sheet->selectedTabIndex(), 0u);
    EXPECT_DOUBLE_EQ(sheet->contentOffset(), 0);
}

TEST_F(ShareSheetTest, TheComposersOutcomeClosesTheSheet)
{
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Confirms the sheet is up first; otherwise the wait below would succeed at once and prove
    // nothing.
    ASSERT_EQ(delegate->rootNavigation()->presentedViewController(), sheet);
    sheet->composerView()->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->rootNavigation()->presentedViewController() != sheet; }, 5000));
    EXPECT_TRUE(sheet->isClosed());
}

TEST_F(ShareSheetTest, TheServicesPagesCloseClosesTheSheet)
{
    // Opens on the services page so that its close button is on screen where the tap lands.
    UserDefaults::standardUserDefaults().setObject(1, QString::fromLatin1(kSTWShareViewSelectedTabKey));
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto button = sheet->shareServicesView()->topToolbar()->buttonByName(QStringLiteral("close"));
    ASSERT_TRUE(button);
    const ui::Rect r = onScreen(*button);
    ui::Screen::main().tap(ui::Point(r.midX(), r.midY()));
    ASSERT_TRUE(test::waitUntil([&] { return delegate->rootNavigation()->presentedViewController() != sheet; }, 5000));
}

// ---- looks ----

struct SheetLookCase {
    // Used both as the test's name and as the end of the reference image's name, as in
    // share-sheet-friend-phone_dark, so renaming a case also changes the image it looks for.
    const char* name;
    bool tablet;
    bool dark;
};

class ShareSheetLooks : public ShareSheetTest, public ::testing::WithParamInterface<SheetLookCase> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam already works
    // here, where the device kind has to be passed to the base.
    ShareSheetLooks() : ShareSheetTest(GetParam().tablet ? ui::Device::Kind::Tablet : ui::Device::Kind::Phone) {}
};

TEST_P(ShareSheetLooks, BothTabs)
{
    // The style changes before the sheet is opened, so the sheet is built under the dark theme.
    if (GetParam().dark) {
        setTextStyleAndNotify(1);
        test::runEventsFor(100);
    }
    auto sheet = openSheet();
    ASSERT_TRUE(sheet);
    for (int tab : {0, 1}) {
        sheet->tabBar()->selectTabAtIndex(std::size_t(tab));
        test::runEventsFor(50);
        const QImage shot = uitest::settledScreenshot();
        reference::compareWithReference(QStringLiteral(STW_TEST_SOURCE_DIR "/app/reference"),
                                        QStringLiteral("share-sheet-%1-%2").arg(tab == 0 ? "friend" : "services",
                                                                                QString::fromLatin1(GetParam().name)),
                                        shot, QStringLiteral("stw-sheet-"), 0.02);
        // The tab bar's strip follows the theme.
        const double scale = double(shot.width()) / ui::Screen::main().bounds().width();
        const ui::Rect bar = onScreen(*sheet->tabBar());
        // The bar is measured in screen points and the shot in pixels, hence the scale: a shot 800
        // wide of a screen 400 wide gives 2, and a bar at x 0 is sampled at pixel 8.
        const QColor strip = shot.pixelColor(int((bar.minX() + 4) * scale), int((bar.maxY() - 8) * scale));
        // Lightness runs from 0 to 255. Comparing the two booleans checks both ways: a dark strip
        // fails a light case and a light strip fails the dark one.
        EXPECT_EQ(strip.lightness() < 100, GetParam().dark) << strip.name().toStdString();
    }
    setTextStyleAndNotify(0);
}

// Each case photographs both tabs, so these three need six reference images.
INSTANTIATE_TEST_SUITE_P(Devices, ShareSheetLooks,
                         ::testing::Values(SheetLookCase{"phone", false, false}, SheetLookCase{"phone_dark", false, true},
                                           SheetLookCase{"tablet", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
