// Geometry with the platform's rules, the font name table, and device configuration.
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Screen.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QFontInfo>

using namespace ui;

namespace {

TEST(GeometryTest, RectRules)
{
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10), c(20, 20, 5, 5), edge(10, 0, 5, 5);
    EXPECT_EQ(a.intersected(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersected(c).isNull());
    EXPECT_FALSE(a.intersects(edge)); // touching edges do not intersect
    EXPECT_EQ(a.united(c), Rect(0, 0, 25, 25));
    // The null rectangle adds nothing to a union. An empty rectangle at the origin would have
    // stretched the result to (0, 0).
    EXPECT_EQ(Rect::null().united(c), c);
    // A negative size extends left and up, so the origin moves to 10 - 4 = 6 and 10 - 6 = 4 and
    // the size turns positive.
    EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
    EXPECT_TRUE(a.contains(Point(0, 0)));
    EXPECT_FALSE(a.contains(Point(10, 5))); // max edge is outside
    EXPECT_TRUE(a.insetBy(6, 0).isNull()); // inset past empty is null
    // Insets are given as top, left, bottom, right: the width is 10 - 2 - 4 = 4 and the height 10
    // - 1 - 3 = 6.
    EXPECT_EQ(a.inset(EdgeInsets(1, 2, 3, 4)), Rect(2, 1, 4, 6));
    // The near edges round down to 0 and the far edges, 1.5 and 1.2, round up to 2, so the result
    // covers the original.
    EXPECT_EQ(Rect(0.5, 0.2, 1, 1).integral(), Rect(0, 0, 2, 2));
}

TEST(GeometryTest, TransformsConcatInThePlatformsOrderAndInvert)
{
    // The point (1, 1) is scaled to (2, 3) and then moved to (12, 3). The other order would give x
    // = (1 + 10) * 2 = 22.
    AffineTransform t = AffineTransform::scale(2, 3).concat(AffineTransform::translation(10, 0));
    EXPECT_EQ(t.apply(Point(1, 1)), Point(12, 3)); // scale first, then translate
    // Chained calls work the other way round: the last one written, the scale, is applied to the
    // point first.
    EXPECT_EQ(AffineTransform::identity().translated(10, 0).scaled(2, 3).apply(Point(1, 1)), Point(12, 3));
    Point p = t.inverted().apply(Point(12, 3));
    EXPECT_NEAR(p.x, 1, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    AffineTransform r = AffineTransform::rotation(M_PI / 2);
    EXPECT_EQ(r.apply(Point(1, 0)), Point(0, 1)); // y down: a quarter turn clockwise on screen
    // A zero factor flattens x, so no inverse could recover it.
    EXPECT_FALSE(AffineTransform::scale(0, 1).isInvertible());
    // A rectangle maps to the box around its turned corners, so a quarter turn swaps width and
    // height.
    Rect box = r.apply(Rect(0, 0, 10, 20));
    EXPECT_NEAR(box.width(), 20, 1e-9);
    EXPECT_NEAR(box.height(), 10, 1e-9);
}

struct FontCase {
    const char* name;
    bool lato;
    int weight;
    bool italic;
};
inline void PrintTo(const FontCase& c, std::ostream* os)
{
    *os << c.name;
}
class FontTableTest : public ::testing::TestWithParam<FontCase> {};
TEST_P(FontTableTest, MapsPostScriptNames)
{
    const FontCase& c = GetParam();
    Font::Mapping m = Font::mappingFor(c.name);
    EXPECT_EQ(m.family == "Lato", c.lato) << m.family.toStdString();
    EXPECT_EQ(m.weight, c.weight);
    EXPECT_EQ(m.italic, c.italic);
}
// The ProximaNova names map to the Lato family. An unknown name falls back as a whole: the "-Bold"
// in the last case does not make it bold.
INSTANTIATE_TEST_SUITE_P(Names, FontTableTest,
                         ::testing::Values(FontCase{"ProximaNova-Regular", true, QFont::Normal, false},
                                           FontCase{"ProximaNova-Semibold", true, QFont::DemiBold, false},
                                           FontCase{"ProximaNova-RegularIt", true, QFont::Normal, true},
                                           FontCase{"ProximaNova-SemiboldIt", true, QFont::DemiBold, true},
                                           FontCase{"ProximaNova-Bold", true, QFont::Bold, false},
                                           FontCase{"HelveticaNeue-Bold", false, QFont::Bold, false},
                                           FontCase{"HelveticaNeue-Light", false, QFont::Light, false},
                                           FontCase{"Helvetica", false, QFont::Normal, false},
                                           FontCase{"NoSuchFont-Bold", false, QFont::Normal, false}));

TEST(FontTest, ShippedFaceIsUsedAndMetricsScaleWithSize)
{
    Font small("ProximaNova-Regular", 12), big("ProximaNova-Regular", 24);
    // QFontInfo tells which face Qt really uses, while the font itself would only repeat the
    // family asked for.
    EXPECT_EQ(QFontInfo(big.toQt()).family(), "Lato");
    EXPECT_NEAR(big.widthOfText("Saved for later") / small.widthOfText("Saved for later"), 2.0, 0.1);
    EXPECT_GT(big.lineHeight(), big.ascender());
    // The descender is a signed offset from the baseline, negative below it.
    EXPECT_LT(big.descender(), 0);
    Size wrapped = small.sizeOfText("one two three four five six seven", 60);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, 2 * small.lineHeight() - 1);
}

TEST(DeviceTest, CommandLineChoosesTheDevice)
{
    // The device is shared state that each configure call changes, so the order of the steps
    // matters.
    Device::configure(QStringList{"app", "--device=tablet", "--scale=1", "--system-version=7.1.2"});
    EXPECT_TRUE(Device::current().isTablet());
    EXPECT_EQ(Screen::main().bounds(), Rect(0, 0, 768, 1024));
    EXPECT_EQ(Screen::main().scale(), 1);
    // Only the major and minor parts of "7.1.2" go into the number.
    EXPECT_DOUBLE_EQ(Device::current().systemVersionNumber(), 7.1);
    Device::configure(QStringList{"--device=tallphone", "--scale=3"}); // an unknown scale is ignored
    EXPECT_EQ(Screen::main().bounds().size, Size(320, 568));
    // The scale is still the 1 set by the first call.
    EXPECT_EQ(Screen::main().scale(), 1);
    Device::configure(Device::Kind::Phone, 2);
    EXPECT_EQ(Screen::main().bounds().size, Size(320, 480));
    // The application frame leaves out the top 20 points, so 480 - 20 = 460 remain.
    EXPECT_EQ(Screen::main().applicationFrame(), Rect(0, 20, 320, 460));
}

} // namespace
