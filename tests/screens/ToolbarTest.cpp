// Toolbars: descriptions, items by name, routing, styles, shadows and the colour band.
#include "data/services/DeviceServices.h"
#include "screens/MGNToolbar.h"

#include <gtest/gtest.h>

namespace {

// Records the names of the items routed to it, in the order of the taps, so that a test can see
// both which items arrived and how often.
class NullController : public MGNToolbarController {
public:
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString&) override { tapped.push_back(item.name()); }
    std::vector<QString> tapped;
};

// The name doubles as the title, which lets a test tell its items apart by either.
QVariantMap titleItem(const QString& name)
{
    return {{"type", "title"}, {"title", name}, {"name", name}};
}

} // namespace

TEST(Toolbar, DescriptionTitleComesAfterItsItems)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setTitle("Old");
    // Installing items clears the title, as the end of this test shows, so the description's title
    // has to be applied after its items; the other way round "New" would be lost.
    toolbar->updateWithDictionary(
        {{"style", 4}, {"items", QVariantList{titleItem("a"), titleItem("b")}}, {"title", "New"}});
    EXPECT_EQ(toolbar->style(), 4);
    EXPECT_EQ(toolbar->items().size(), 2u);
    EXPECT_EQ(toolbar->title(), "New");
    EXPECT_EQ(toolbar->titleLabel()->text(), "New");
    // Installing items alone clears the title.
    toolbar->setJSONItems({titleItem("c")});
    EXPECT_TRUE(toolbar->title().isNull());
}

TEST(Toolbar, LaterItemOfTheSameNameWinsAndNamelessItemsAreNotIndexed)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setJSONItems({titleItem("same"), titleItem("same"), QVariantMap{{"type", "title"}, {"title", "x"}}});
    auto items = toolbar->items();
    ASSERT_EQ(items.size(), 3u);
    // Pointers are compared because the two items have the same name and title and differ only in
    // identity.
    EXPECT_EQ(toolbar->itemByName("same").get(), items[1].get());
    EXPECT_EQ(toolbar->buttonByName("same"), toolbar->itemByName("same")->button());
    // "x" is the title of the third item, which has no name, and a title is not used as a
    // substitute for one.
    EXPECT_FALSE(toolbar->itemByName("x"));
}

TEST(Toolbar, RoutesOnlyItemsWithoutTargetsOfTheirOwn)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    NullController controller;
    int ownActions = 0;
    // This item brings its own target and action. The toolbar must leave it alone when the
    // controller is added, or one tap would be handled twice.
    auto own = MGNBarButtonItem::withTitle("Own", 1, 0, &ownActions, "action_own",
                                           [&](MGNBarButtonItem&) { ++ownActions; });
    own->setName("own");
    auto routed = MGNBarButtonItem::buttonFromDictionary(titleItem("routed"));
    toolbar->setItems({own, MGNBarButtonItem::spacerItem(), routed});
    toolbar->addControllerAsButtonTarget(&controller);
    for (auto& item : {own, routed}) {
        // A tap is a press followed by a release inside the button, so both events are sent in
        // that order.
        item->button()->sendActionsForControlEvents(ui::ControlEventTouchDown);
        item->button()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    }
    EXPECT_EQ(ownActions, 1);
    ASSERT_EQ(controller.tapped.size(), 1u);
    EXPECT_EQ(controller.tapped[0], "routed");
}

struct ShadowCase {
    int style, shadowStyle;
    double opacity;
};
class ToolbarShadow : public testing::TestWithParam<ShadowCase> {};

// Only the style is set, and the shadow must follow from it. Style 4, for example, brings the soft
// shadow 1 with a layer opacity of 0.27 and a hidden flat shadow; style 2 brings the flat shadow
// 2, with its view at alpha 1 and the layer opacity at 0.
TEST_P(ToolbarShadow, StyleBringsItsShadow)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setStyle(GetParam().style);
    EXPECT_EQ(toolbar->shadowStyle(), GetParam().shadowStyle);
    EXPECT_DOUBLE_EQ(toolbar->layer().shadowOpacity(), GetParam().opacity);
    EXPECT_DOUBLE_EQ(toolbar->flatShadow()->alpha(), GetParam().shadowStyle == 2 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Styles, ToolbarShadow,
                         testing::Values(ShadowCase{0, 1, 0.27}, ShadowCase{1, 2, 0}, ShadowCase{2, 2, 0},
                                         ShadowCase{3, 2, 0}, ShadowCase{4, 1, 0.27}, ShadowCase{7, 2, 0}));

TEST(Toolbar, DarkStyleWithSoftShadowIsBlackAtSixTenths)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setStyle(2);
    // Set after the style, because setStyle(2) brings shadow style 2 and would replace an earlier
    // choice. The opacity depends on both values: the same soft shadow has 0.27 under style 0.
    toolbar->setShadowStyle(1);
    EXPECT_EQ(toolbar->layer().shadowColor(), ui::Color::black());
    EXPECT_DOUBLE_EQ(toolbar->layer().shadowOpacity(), 0.6);
}

TEST(Toolbar, RainbowBandOnPhoneOnlyGrowsTheBarAndMovesItems)
{
    auto device = std::make_shared<HeadlessDevice>();
    DeviceServices::setShared(device);
    auto phone = MGNToolbar::toolbarFromDictionary({{"rainbowBar", "phone"}});
    EXPECT_TRUE(phone->hasRainbowBar());
    // The band adds 4 points to the 44 of a plain bar, and the inner toolbar with the items starts
    // below it at 4.
    EXPECT_DOUBLE_EQ(phone->frame().height(), 48);
    EXPECT_DOUBLE_EQ(phone->toolbar()->frame().minY(), 4);
    // Off and on again shows it again; a bottom bar loses it.
    phone->setHasRainbowBar(false);
    EXPECT_DOUBLE_EQ(phone->frame().height(), 44);
    phone->setHasRainbowBar(true);
    EXPECT_TRUE(phone->rainbowBar()->superview());
    phone->setIsOnTop(false);
    EXPECT_FALSE(phone->hasRainbowBar());
    EXPECT_DOUBLE_EQ(phone->frame().height(), 44);

    // The test shares the installed device object, so this turns it into a tablet without
    // installing another. The same description now gives no band.
    device->setPad(true);
    auto tablet = MGNToolbar::toolbarFromDictionary({{"rainbowBar", "phone"}});
    EXPECT_FALSE(tablet->hasRainbowBar());
    EXPECT_DOUBLE_EQ(tablet->frame().height(), 44);
    // These tests have no fixture to clean up after them, so the shared device is removed here
    // before the next test.
    DeviceServices::setShared(nullptr);
}

// The shipped toolbar files say "rainbowBar": true (and a page may say false): a plain true is a band on every
// device, false none.
class ToolbarBandFlag : public testing::TestWithParam<bool> {};

// The parameter is the kind of device, true for a tablet, and not the value of the flag: both
// devices go through true and then false.
TEST_P(ToolbarBandFlag, TrueShowsTheBandAndFalseRemovesIt)
{
    auto device = std::make_shared<HeadlessDevice>();
    device->setPad(GetParam());
    DeviceServices::setShared(device);
    auto toolbar = MGNToolbar::toolbarFromDictionary({{"rainbowBar", true}});
    EXPECT_TRUE(toolbar->hasRainbowBar());
    EXPECT_DOUBLE_EQ(toolbar->frame().height(), 48);
    ASSERT_TRUE(toolbar->rainbowBar());
    EXPECT_TRUE(toolbar->rainbowBar()->superview());
    // Updates the same toolbar rather than making a new one, so the band has to be taken away
    // again and the height to fall from 48 back to 44.
    toolbar->updateWithDictionary({{"rainbowBar", false}});
    EXPECT_FALSE(toolbar->hasRainbowBar());
    EXPECT_DOUBLE_EQ(toolbar->frame().height(), 44);
    DeviceServices::setShared(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Devices, ToolbarBandFlag, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "tablet" : "phone"); });

// The style reaches items in both orders: an item installed after the style was set takes it at
// once, and a later change is passed on to the items already there.
TEST(Toolbar, ItemsTakeTheToolbarStyle)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setStyle(6);
    toolbar->setJSONItems({QVariantMap{{"type", "image"}, {"image", "toolbar_list"}, {"name", "list"}}});
    EXPECT_EQ(toolbar->itemByName("list")->toolbarStyle(), 6);
    toolbar->setStyle(2);
    EXPECT_EQ(toolbar->itemByName("list")->toolbarStyle(), 2);
}

namespace {

// The alpha just below the bar's bottom edge, at x 100, in a snapshot of the bar's parent (scale 2).
int alphaBelow(ui::View& parent, const MGNToolbar& bar, double gap = 1)
{
    // At scale 2, x 100 is pixel 200. A bar from y 20 to 64 with a gap of 1 is read at pixel row
    // (64 + 1) * 2 = 130.
    const QImage pixels = parent.snapshotImage(2)->qimage();
    return qAlpha(pixels.pixel(200, int((bar.frame().maxY() + gap) * 2)));
}

} // namespace

// The soft shadow is blurred once and kept: a kept shadow draws exactly as a fresh one, and a change of its
// colour or of the bar's place shows at the next draw.
TEST(Toolbar, KeptSoftShadowDrawsAsAFreshOneAndFollowsChanges)
{
    auto parent = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 120));
    // With nothing painted behind the bar, alpha outside it can only come from the shadow.
    parent->setBackgroundColor(ui::Color::clear());
    auto toolbar = MGNToolbar::create(ui::Rect(0, 20, 320, 44));
    parent->addSubview(toolbar);
    toolbar->setStyle(0); // soft grey shadow at 0.27
    ASSERT_EQ(toolbar->shadowStyle(), 1);

    // The first draw makes the shadow, the second can use the kept one, and the third has to make
    // it again after the cache is emptied. All three must match pixel for pixel.
    const QImage first = parent->snapshotImage(2)->qimage();
    const QImage kept = parent->snapshotImage(2)->qimage();
    toolbar->layer().invalidateShadowCache();
    const QImage fresh = parent->snapshotImage(2)->qimage();
    EXPECT_EQ(kept, first);
    EXPECT_EQ(kept, fresh);
    const int grey = alphaBelow(*parent, *toolbar);
    EXPECT_GT(grey, 0) << "the shadow shows below the bar";

    toolbar->setStyle(2, false);
    toolbar->setShadowStyle(1); // black at 0.6: darker than the grey one
    // The bar has not moved since the grey shadow was measured, so a shadow kept from before the
    // change would give the same alpha again and fail here.
    EXPECT_GT(alphaBelow(*parent, *toolbar), grey);

    toolbar->setFrame(ui::Rect(0, 40, 320, 44));
    EXPECT_GT(alphaBelow(*parent, *toolbar), 0) << "the shadow moved with the bar";
    const QImage moved = parent->snapshotImage(2)->qimage();
    // Point 25 was inside the bar at its old place, 20 to 64, and now lies 15 points above its new
    // top edge at 40, where the shadow must not reach.
    EXPECT_EQ(qAlpha(moved.pixel(200, 25 * 2)), 0) << "nothing is left where the bar was";
}
