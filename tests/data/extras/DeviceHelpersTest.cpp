// Device facts through the registered device.
#include "data/extras/DeviceHelpers.h"
#include "data/extras/TextHelpers.h"
#include "data/services/DeviceServices.h"

#include <gtest/gtest.h>

namespace {

// Checks the device helpers by steering a fake: the fixture registers a fresh HeadlessDevice as
// the shared device before a test body and clears the registration afterwards. The helpers take no
// device argument, so a setter on the fixture's device reaches them through that shared
// registration. Two tables feed orientation numbers and model identifiers through parameterised
// tests. The system version test stands outside the fixture and registers its own device, because
// the version must be in place before the first question about it.
class DeviceHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = std::make_shared<HeadlessDevice>();
        DeviceServices::setShared(device);
    }
    void TearDown() override { DeviceServices::setShared(nullptr); }
    std::shared_ptr<HeadlessDevice> device;
};

TEST_F(DeviceHelpersTest, HeadlessDefaultIsAPortraitPhoneAtScaleTwo)
{
    EXPECT_FALSE(isPadDevice());
    EXPECT_FALSE(isTallPhone());
    EXPECT_DOUBLE_EQ(screenScale(), 2.0);
    EXPECT_DOUBLE_EQ(statusBarHeight(), 20.0);
    EXPECT_TRUE(isNavigationPortrait());
    EXPECT_EQ(styledImageName(QStringLiteral("fill"), QStringLiteral("dark"), true), QStringLiteral("fill_dark"));
}

TEST_F(DeviceHelpersTest, TabletAndTallPhone)
{
    device->setPad(true);
    EXPECT_TRUE(isPadDevice());
    EXPECT_FALSE(isTallPhone()); // a tablet is never a tall phone, however high its screen
    // The tablet suffix needs both a tablet and a true last argument: the next line passes false
    // on the same tablet and gets the plain name.
    EXPECT_EQ(styledImageName(QStringLiteral("fill"), QStringLiteral("dark"), true), QStringLiteral("fill_dark_tablet"));
    EXPECT_EQ(styledImageName(QStringLiteral("fill"), QStringLiteral("dark"), false), QStringLiteral("fill_dark"));
    device->setPad(false);
    device->setScreenSize(QSizeF(320, 568));
    EXPECT_TRUE(isTallPhone());
    // The tablet flag is still false here, so this answer comes from the model identifier and not
    // from setPad.
    device->setModelIdentifier(QStringLiteral("iPad2,5"));
    EXPECT_TRUE(isPadMini());
}

TEST_F(DeviceHelpersTest, StatusBarHeightIsItsThicknessInLandscape)
{
    device->setInterfaceOrientation(OrientationLandscapeLeft);
    EXPECT_DOUBLE_EQ(statusBarHeight(), 20.0);
    EXPECT_FALSE(isNavigationPortrait());
}

TEST_F(DeviceHelpersTest, RoundsToDevicePixels)
{
    // At scale 2 a pixel is half a point: 10.3 * 2 = 20.6 rounds to 21, giving 10.5, while 10.2 *
    // 2 = 20.4 rounds to 20, giving 10.0.
    EXPECT_DOUBLE_EQ(roundToScreenPixel(10.3), 10.5);
    EXPECT_DOUBLE_EQ(roundToScreenPixel(10.2), 10.0);
    device->setScreenScale(1);
    EXPECT_DOUBLE_EQ(roundToScreenPixel(10.3), 10.0);
    device->setScreenScale(0); // no scale reported: 1
    EXPECT_DOUBLE_EQ(screenScale(), 1.0);
}

struct OrientationCase {
    int device;
    int interface;
};

class DeviceInterfaceOrientationTest : public DeviceHelpersTest,
                                       public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(DeviceInterfaceOrientationTest, MapsFlatAndUnknownToPortrait)
{
    device->setDeviceOrientation(GetParam().device);
    EXPECT_EQ(deviceInterfaceOrientation(), GetParam().interface);
}

// The numbers 1 to 4 map to themselves; 0, 5, 6 and the out-of-range 99 fall back to 1.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceInterfaceOrientationTest,
                         ::testing::Values(OrientationCase{0, 1}, OrientationCase{1, 1}, OrientationCase{2, 2},
                                           OrientationCase{3, 3}, OrientationCase{4, 4}, OrientationCase{5, 1},
                                           OrientationCase{6, 1}, OrientationCase{99, 1}));

TEST(Orientation, PortraitAndPairs)
{
    EXPECT_TRUE(isPortraitOrientation(1));
    EXPECT_TRUE(isPortraitOrientation(2));
    EXPECT_FALSE(isPortraitOrientation(3));
    EXPECT_FALSE(isPortraitOrientation(4));
    EXPECT_EQ(largerSmallerPair(3, 7), std::make_pair(7.0, 3.0));
    EXPECT_EQ(largerSmallerPair(7, 3), std::make_pair(7.0, 3.0));
}

struct ModelCase {
    const char* identifier;
    bool fast;
};

class FastModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(FastModelTest, OnlyTheOldestModelsAreSlow)
{
    EXPECT_EQ(isFastModelIdentifier(QString::fromLatin1(GetParam().identifier)), GetParam().fast);
}

// iPhone1,3 counts as fast although the slow iPhone2,1 has a higher number, so a plain "less than"
// on the numbers would fail this table. Unrecognised and empty identifiers count as fast.
INSTANTIATE_TEST_SUITE_P(Cases, FastModelTest,
                         ::testing::Values(ModelCase{"iPhone1,1", false}, ModelCase{"iPhone1,2", false},
                                           ModelCase{"iPhone2,1", false}, ModelCase{"iPhone3,1", false},
                                           ModelCase{"iPod3,1", false}, ModelCase{"iPad1,1", false},
                                           ModelCase{"iPhone1,3", true}, ModelCase{"iPhone4,1", true},
                                           ModelCase{"iPod4,1", true}, ModelCase{"iPad2,1", true},
                                           ModelCase{"x86_64", true}, ModelCase{"", true}));

TEST(SystemVersion, ReadOnceAsANumber)
{
    auto device = std::make_shared<HeadlessDevice>();
    device->setSystemVersion(QStringLiteral("5.1.1"));
    DeviceServices::setShared(device);
    EXPECT_TRUE(systemVersionAtLeast(5.1));
    // "5.1.1" counts as the number 5.1, which is below 5.11; a third component adds nothing to the
    // comparison.
    EXPECT_FALSE(systemVersionAtLeast(5.11));
    EXPECT_TRUE(systemVersionAtLeast(5.0));
    // Cached: a later change of the device does not change the answer.
    device->setSystemVersion(QStringLiteral("7.0"));
    EXPECT_FALSE(systemVersionAtLeast(6.0));
    DeviceServices::setShared(nullptr);
}

} // namespace
