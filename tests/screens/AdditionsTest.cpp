// Colour, view and text additions.
#include "data/services/DeviceServices.h"
#include "screens/AttributedText.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/MGNToolbar.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

// Checks the colour, view, gradient and text helpers by calling them directly and comparing what
// they return. The gradient and fallback tests paint into an in-memory image, end the painter and
// then read pixels back. The web colours and the truncated lines are tables: a row struct feeds a
// parameterised test, so a new case is one more row. Text measures are compared with each other or
// with loose bounds, because glyph sizes depend on the font. The hairline test replaces the global
// DeviceServices and clears it before it ends.
struct WebColorCase {
    const char* text;
    ui::Color expected;
};
class WebColor : public testing::TestWithParam<WebColorCase> {};

TEST_P(WebColor, Reads)
{
    EXPECT_EQ(MGNColor::colorFromWebString(GetParam().text), GetParam().expected) << GetParam().text;
}

// Hex digits are read in pairs and missing pairs count as 0: "#ff80" gives 255, 128, 0, "#12"
// gives 18, 0, 0 and a bare "#" gives black. Three digits are the short form, one digit per
// channel. Five digits and an unknown function such as hsl give the clear colour. The prefix may
// be in capitals, and the zero alpha in "RGBA(1,2,3,0)" makes no difference to the result.
INSTANTIATE_TEST_SUITE_P(Texts, WebColor,
                         testing::Values(WebColorCase{"#fff", ui::Color::whiteColor()},
                                         WebColorCase{"#ff8000", MGNColor::r(255, 128, 0)},
                                         WebColorCase{"rgb(10, 20, 30)", MGNColor::r(10, 20, 30)},
                                         WebColorCase{"RGBA(1,2,3,0)", MGNColor::r(1, 2, 3)},
                                         WebColorCase{"#12345", ui::Color::clear()},
                                         WebColorCase{"hsl(1, 2%, 3%)", ui::Color::clear()},
                                         WebColorCase{"#", ui::Color::black()},
                                         WebColorCase{"#ff", MGNColor::r(255, 0, 0)},
                                         WebColorCase{"#ff80", MGNColor::r(255, 128, 0)},
                                         WebColorCase{"#0a141eff", MGNColor::r(10, 20, 30)},
                                         WebColorCase{"#12", MGNColor::r(18, 0, 0)}));

TEST(ViewAdditions, CentringRoundsAndHairlinesFollowTheScale)
{
    auto parent = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 100));
    auto child = std::make_shared<ui::View>(ui::Rect(0, 0, 101, 10));
    parent->addSubview(child);
    // Across, (320 - 101) / 2 = 109.5 is rounded up to 110; down, (100 - 10) / 2 = 45 needs no
    // rounding. The odd child width is what makes the rounding visible.
    mgn::centerInView(*child, *parent);
    EXPECT_DOUBLE_EQ(child->frame().minX(), 110);
    EXPECT_DOUBLE_EQ(child->frame().minY(), 45);

    auto device = std::make_shared<HeadlessDevice>();
    DeviceServices::setShared(device);
    device->setScreenScale(2);
    // A hairline is one device pixel thick, so its height in points is 1 / scale: 0.5 at scale 2
    // and 1 at scale 1. The scale is read when the line is made, hence a new line after each
    // change.
    EXPECT_DOUBLE_EQ(mgn::strokeViewWithColor(ui::Color::black(), 10, *parent)->frame().height(), 0.5);
    device->setScreenScale(1);
    auto line = mgn::strokeViewWithColor(ui::Color::black(), 10, *parent);
    EXPECT_DOUBLE_EQ(line->frame().height(), 1);
    EXPECT_EQ(line->autoresizingMask(), unsigned(ui::FlexibleWidth));
    // The device is shared by the whole process, so it is taken out again to keep later tests from
    // seeing its scale.
    DeviceServices::setShared(nullptr);
}

TEST(ViewAdditions, FindsAPrefixFiveLevelsDownButNotSix)
{
    auto root = std::make_shared<ui::View>();
    ui::ViewPtr at = root;
    // After the loop `at` is the view five levels below the root, so a child added to it lies one
    // level past the search depth.
    for (int i = 0; i < 5; ++i) {
        auto next = std::make_shared<ui::View>();
        at->addSubview(next);
        at = next;
    }
    auto label = std::make_shared<MGNRainbowBar>();
    at->addSubview(label); // six levels below the root
    EXPECT_FALSE(mgn::findPrefixInSubviews(*root, "<MGNRainbowBar"));
    // Seen from the root's first child the same label is only five levels down, which shows that
    // the depth limit, not the prefix, made the search above fail.
    EXPECT_EQ(mgn::findPrefixInSubviews(*root->subviews()[0], "<MGNRainbowBar"), label);
}

TEST(Gradient, DrawsTopToBottomAndInverts)
{
    auto g = STWGradient::gradientWithLocations({0, 1}, {ui::Color::whiteColor(), ui::Color::white(0.5)});
    for (bool inverse : {false, true}) {
        QImage image(10, 100, QImage::Format_ARGB32_Premultiplied);
        // A transparent pixel has red 0, so if nothing were drawn both samples would be 0 and
        // either strict comparison would fail.
        image.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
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
    // With a limit of one line the width of 100 does not wrap the text.
    const ui::Size one = STWComptability::sizeThatFits(text, ui::Size(100, 1000), 1);
    EXPECT_GT(one.width, 200); // the whole text on one line, however wide
    // A limit of 0 means as many lines as the text needs.
    const ui::Size wrapped = STWComptability::sizeThatFits(text, ui::Size(100, 1000), 0);
    EXPECT_LE(wrapped.width, 100);
    const ui::Size two = STWComptability::sizeThatFits(text, ui::Size(100, 1000), 2);
    EXPECT_LT(two.height, wrapped.height);
    // Half the height of two lines is the height of one, and dividing the full height by it gives
    // the line count: heights of 34 and 102 would give 102 / 17 = 6. Rounding absorbs small
    // fractions. The check above ensures more than two lines, so `lines - 1` cannot become 0,
    // which would mean no limit.
    const int lines = int(std::round(wrapped.height / (two.height / 2)));
    EXPECT_TRUE(STWComptability::willBeTruncatedInSize(text, ui::Size(100, 1000), lines - 1));
    EXPECT_FALSE(STWComptability::willBeTruncatedInSize(text, ui::Size(100, 1000), lines));
}

// The lines drawn with a line limit: which get the ellipsis, and where. The texts wrap at 200 points; each
// expected line is the text drawn on it.
struct TruncationCase {
    const char* name;
    const char* text;
    int maxLines;
    ui::LineBreakMode mode;
    std::vector<const char*> lines;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TruncationCase& c, std::ostream* os)
{
    *os << c.name;
}

class DrawnLines : public testing::TestWithParam<TruncationCase> {};

TEST_P(DrawnLines, CarryTheEllipsisWhereTheModeSays)
{
    const TruncationCase& c = GetParam();
    const auto text = STWComptability::attributedStringWithString(QString::fromUtf8(c.text), ui::Color::black(),
                                                                  ui::Font("ProximaNova-Regular", 14));
    const STWFramesetter framesetter = STWComptability::newFramesetter(text);
    const auto drawn = framesetter.drawnLines(200, c.maxLines, 0, c.mode);
    QStringList texts;
    for (const auto& line : drawn)
        texts << line.text.text();
    QStringList expected;
    for (const char* line : c.lines)
        expected << QString::fromUtf8(line);
    EXPECT_EQ(texts, expected);
    // Drawing through the same framesetter gives the same text rectangle as without one.
    QImage image(200, 100, QImage::Format_ARGB32);
    // Only the returned rectangle is compared, so the image needs no fill.
    QPainter painter(&image);
    ui::GraphicsContext context(painter);
    EXPECT_EQ(STWComptability::drawInRect(text, context, ui::Rect(0, 0, 200, 100), c.maxLines, 0, c.mode,
                                          STWVerticalAlignmentTop, &framesetter),
              STWComptability::textRectForBounds(text, ui::Rect(0, 0, 200, 100), c.maxLines));
}

// An ellipsis appears only when text is left out, and it replaces the line's separator, while Clip
// keeps the separator. Head and middle modes apply to a limit of one line and work on the first
// line alone: "Saved on the train" has 18 characters and is split after 9. With two lines allowed,
// head mode cuts the tail of the last line instead.
INSTANTIATE_TEST_SUITE_P(
    Modes, DrawnLines,
    testing::Values(
        TruncationCase{"tailOfTheSecondOfThree", "Saved on the train\u2028Read at home\u2028Kept for later", 2,
                       ui::LineBreakMode::TruncateTail, {"Saved on the train\u2028", "Read at home\u2026"}},
        TruncationCase{"clipHasNoEllipsis", "Saved on the train\u2028Read at home\u2028Kept for later", 2,
                       ui::LineBreakMode::Clip, {"Saved on the train\u2028", "Read at home\u2028"}},
        TruncationCase{"headOfASingleLine", "Saved on the train\u2028Read at home", 1, ui::LineBreakMode::TruncateHead,
                       {"\u2026Saved on the train"}},
        TruncationCase{"middleOfASingleLine", "Saved on the train\u2028Read at home", 1,
                       ui::LineBreakMode::TruncateMiddle, {"Saved on \u2026the train"}},
        TruncationCase{"headModeOnTwoLinesCutsTheTail", "Saved on the train\u2028Read at home\u2028Kept", 2,
                       ui::LineBreakMode::TruncateHead, {"Saved on the train\u2028", "Read at home\u2026"}},
        TruncationCase{"fitsWithoutEllipsis", "Saved on the train\u2028Read at home", 2,
                       ui::LineBreakMode::TruncateTail, {"Saved on the train\u2028", "Read at home"}},
        TruncationCase{"trailingNewlineDroppedBeforeTheEllipsis", "Saved on the train\nRead at home", 1,
                       ui::LineBreakMode::TruncateTail, {"Saved on the train\u2026"}}),
    [](const testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

// The fallbacks of systems without attributed text measure and draw the plain string in the first
// character's font, and draw it in the first character's colour or, without one, the header colour.
TEST(AttributedText, PlainFallbacksUseTheFirstCharactersFontAndColour)
{
    // The first character is small and the rest large, so the height tells which font was
    // measured: at least 40 with the attributes, under 20 when the 10 point font of the "a" serves
    // for the whole string.
    ui::AttributedString mixed;
    mixed.append(QStringLiteral("a"), ui::Font("ProximaNova-Regular", 10));
    mixed.append(QStringLiteral("BIG"), ui::Font("ProximaNova-Regular", 40));
    const ui::Rect attributed = STWComptability::safeBoundingRectWithSize(mixed, ui::Size(300, 1000));
    const ui::Rect plain = STWComptability::plainBoundingRect(mixed, ui::Size(300, 1000));
    EXPECT_EQ(attributed.origin, ui::Point());
    EXPECT_EQ(plain.origin, ui::Point());
    EXPECT_GE(attributed.height(), 40);
    EXPECT_LT(plain.height(), 20);
    EXPECT_EQ(STWSafe::NSFontAttributeName(), QStringLiteral("Font")); // this system has the names

    ui::AttributedString uncoloured;
    // Large solid squares leave pixels that are fully covered, so the exact colour can be found
    // and not just antialiased blends with the white background.
    uncoloured.append(QStringLiteral("\u25A0\u25A0"), ui::Font("ProximaNova-Regular", 60));
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ui::GraphicsContext context(painter);
        STWComptability::plainDrawWithRect(uncoloured, ui::Rect(0, 0, 200, 100), context);
    }
    const QColor header = STWStyles::sharedStyles<STWStyles>()->headerColor().toQt();
    bool found = false;
    // Both loops stop at the first match; rgb() leaves the alpha out of the comparison.
    for (int y = 0; y < image.height() && !found; ++y)
        for (int x = 0; x < image.width() && !found; ++x)
            found = image.pixelColor(x, y).rgb() == header.rgb();
    EXPECT_TRUE(found) << "no pixel in the header colour " << header.name().toStdString();
}

TEST(AttributedText, VerticalAlignmentPlacesTheTextRectangle)
{
    ui::AttributedString text =
        STWComptability::attributedStringWithString("Saved", ui::Color::black(), ui::Font("ProximaNova-Regular", 14));
    const double h = STWComptability::sizeThatFits(text, ui::Size(200, 50), 0).height;
    const double d = 50 - h;
    const ui::Rect bounds(0, 0, 200, 50);
    // Centring moves the top down by half the spare height, rounded down, and adds that same
    // amount to the height. With h = 17, d is 33, so the rectangle starts at 16 and is 17 + 16 =
    // 33 high.
    ui::Rect centre = STWComptability::textRectForBounds(text, bounds, 1, STWVerticalAlignmentCenter);
    EXPECT_DOUBLE_EQ(centre.minY(), std::floor(d / 2));
    EXPECT_DOUBLE_EQ(centre.height(), h + std::floor(d / 2));
    // Top alignment returns the bounds unchanged, not shrunk to the text. Bottom alignment starts
    // at d itself, without rounding.
    EXPECT_EQ(STWComptability::textRectForBounds(text, bounds, 1, STWVerticalAlignmentTop), bounds);
    EXPECT_DOUBLE_EQ(STWComptability::textRectForBounds(text, bounds, 1, STWVerticalAlignmentBottom).minY(), d);
}
