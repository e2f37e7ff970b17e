// Toolbars: descriptions, items by name, routing, styles, shadows and the colour band.
#include "data/services/DeviceServices.h"
#include "screens/MGNToolbar.h"

#include <gtest/gtest.h>

namespace {

class NullController : public MGNToolbarController {
public:
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString&) override { tapped.push_back(item.name()); }
    std::vector<QString> tapped;
};

QVariantMap titleItem(const QString& name)
{
    return {{"type", "title"}, {"title", name}, {"name", name}};
}

} // namespace

TEST(Toolbar, DescriptionTitleComesAfterItsItems)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setTitle("Old");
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
    EXPECT_EQ(toolbar->itemByName("same").get(), items[1].get());
    EXPECT_EQ(toolbar->buttonByName("same"), toolbar->itemByName("same")->button());
    EXPECT_FALSE(toolbar->itemByName("x"));
}

TEST(Toolbar, RoutesOnlyItemsWithoutTargetsOfTheirOwn)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    NullController controller;
    int ownActions = 0;
    auto own = MGNBarButtonItem::withTitle("Own", 1, 0, &ownActions, "action_own",
                                           [&](MGNBarButtonItem&) { ++ownActions; });
    own->setName("own");
    auto routed = MGNBarButtonItem::buttonFromDictionary(titleItem("routed"));
    toolbar->setItems({own, MGNBarButtonItem::spacerItem(), routed});
    toolbar->addControllerAsButtonTarget(&controller);
    for (auto& item : {own, routed}) {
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

    device->setPad(true);
    auto tablet = MGNToolbar::toolbarFromDictionary({{"rainbowBar", "phone"}});
    EXPECT_FALSE(tablet->hasRainbowBar());
    EXPECT_DOUBLE_EQ(tablet->frame().height(), 44);
    DeviceServices::setShared(nullptr);
}

TEST(Toolbar, ItemsTakeTheToolbarStyle)
{
    auto toolbar = MGNToolbar::create(ui::Rect(0, 0, 320, 44));
    toolbar->setStyle(6);
    toolbar->setJSONItems({QVariantMap{{"type", "image"}, {"image", "toolbar_list"}, {"name", "list"}}});
    EXPECT_EQ(toolbar->itemByName("list")->toolbarStyle(), 6);
    toolbar->setStyle(2);
    EXPECT_EQ(toolbar->itemByName("list")->toolbarStyle(), 2);
}
