// Colour, view and text additions.
#include "data/services/DeviceServices.h"
#include "screens/AttributedText.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/MGNToolbar.h"
#include "screens/ViewAdditions.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

struct WebColorCase {
    const char* text;
    ui::Color expected;
};
class WebColor : public testing::TestWithParam<WebColorCase> {};

TEST_P(WebColor, Reads)
{
    EXPECT_EQ(MGNColor::colorFromWebString(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, WebColor,
                         testing::Values(WebColorCase{"#fff", ui::Color::whiteColor()},
                                         WebColorCase{"#ff8000", MGNColor::r(255, 128, 0)},
                                         WebColorCase{"rgb(10, 20, 30)", MGNColor::r(10, 20, 30)},
                                         WebColorCase{"RGBA(1,2,3,0)", MGNColor::r(1, 2, 3)},
                                         WebColorCase{"#12345", ui::Color::clear()},
                                         WebColorCase{"hsl(1, 2%, 3%)", ui::Color::clear()},
                                         WebColorCase{"#", ui::Color::black()}));

TEST(ViewAdditions, CentringRoundsAndHairlinesFollowTheScale)
{
    auto parent = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 100));
    auto child = std::make_shared<ui::View>(ui::Rect(0, 0, 101, 10));
    parent->addSubview(child);
    mgn::centerInView(*child, *parent);
    EXPECT_DOUBLE_EQ(child->frame().minX(), 110);
    EXPECT_DOUBLE_EQ(child->frame().minY(), 45);

    auto device = std::make_shared<HeadlessDevice>();
    DeviceServices::setShared(device);
    device->setScreenScale(2);
    EXPECT_DOUBLE_EQ(mgn::strokeViewWithColor(ui::Color::black(), 10, *parent)->frame().height(), 0.5);
    device->setScreenScale(1);
    auto line = mgn::strokeViewWithColor(ui::Color::black(), 10, *parent);
    EXPECT_DOUBLE_EQ(line->frame().height(), 1);
    EXPECT_EQ(line->autoresizingMask(), unsigned(ui::FlexibleWidth));
    DeviceServices::setShared(nullptr);
}

TEST(ViewAdditions, FindsAPrefixFiveLevelsDownButNotSix)
{
    auto root = std::make_shared<ui::View>();
    ui::ViewPtr at = root;
    for (int i = 0; i < 5; ++i) {
        auto next = std::make_shared<ui::View>();
        at->addSubview(next);
        at = next;
    }
    auto label = std::make_shared<MGNRainbowBar>();
    at->addSubview(label); // six levels below the root
    EXPECT_FALSE(mgn::findPrefixInSubviews(*root, "<MGNRainbowBar"));
    EXPECT_EQ(mgn::findPrefixInSubviews(*root->subviews()[0], "<MGNRainbowBar"), label);
}

TEST(Gradient, DrawsTopToBottomAndInverts)
{
    auto g = STWGradient::gradientWithLocations({0, 1}, {ui::Color::whiteColor(), ui::Color::white(0.5)});
    for (bool inverse : {false, true}) {
        QImage image(10, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            ui::GraphicsContext c(p);
            (inverse ? *g->inverseGradient() : *g).drawInContext(c, ui::Rect(0, 0, 10, 100));
        }
        const int top = qRed(image.pixel(5, 0)), bottom = qRed(image.pixel(5, 99));
        if (inverse)
            EXPECT_LT(top, bottom);
        else
            EXPECT_GT(top, bottom);
    }
}

TEST(AttributedText, LineLimitsAndFitting)
{
    const ui::Font font("ProximaNova-Regular", 14);
    ui::AttributedString text = STWComptability::attributedStringWithString(
        "one two three four five six seven eight nine ten eleven twelve thirteen", ui::Color::black(), font);
    const ui::Size one = STWComptability::sizeThatFits(text, ui::Size(100, 1000), 1);
    EXPECT_GT(one.width, 200); // the whole text on one line, however wide
    const ui::Size wrapped = STWComptability::sizeThatFits(text, ui::Size(100, 1000), 0);
    EXPECT_LE(wrapped.width, 100);
    const ui::Size two = STWComptability::sizeThatFits(text, ui::Size(100, 1000), 2);
    EXPECT_LT(two.height, wrapped.height);
    const int lines = int(std::round(wrapped.height / (two.height / 2)));
    EXPECT_TRUE(STWComptability::willBeTruncatedInSize(text, ui::Size(100, 1000), lines - 1));
    EXPECT_FALSE(STWComptability::willBeTruncatedInSize(text, ui::Size(100, 1000), lines));
}

TEST(AttributedText, VerticalAlignmentPlacesTheTextRectangle)
{
    ui::AttributedString text =
        STWComptability::attributedStringWithString("Saved", ui::Color::black(), ui::Font("ProximaNova-Regular", 14));
    const double h = STWComptability::sizeThatFits(text, ui::Size(200, 50), 0).height;
    const double d = 50 - h;
    const ui::Rect bounds(0, 0, 200, 50);
    ui::Rect centre = STWComptability::textRectForBounds(text, bounds, 1, STWVerticalAlignmentCenter);
    EXPECT_DOUBLE_EQ(centre.minY(), std::floor(d / 2));
    EXPECT_DOUBLE_EQ(centre.height(), h + std::floor(d / 2));
    EXPECT_EQ(STWComptability::textRectForBounds(text, bounds, 1, STWVerticalAlignmentTop), bounds);
    EXPECT_DOUBLE_EQ(STWComptability::textRectForBounds(text, bounds, 1, STWVerticalAlignmentBottom).minY(), d);
}
