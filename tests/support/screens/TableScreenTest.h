#pragma once
// The fixture of the table screens' tests.
#include "support/screens/TableGallery.h"

#include <gtest/gtest.h>

namespace tables {

// A test that shows screens: the window it showed is hidden afterwards and the animations, the theme and the
// device go back to their defaults.
class ScreenTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (window)
            window->setHidden(true);
        ui::Animations::setCompletesImmediately(false);
        UserDefaults::standardUserDefaults().setObject(0, QStringLiteral("textStyle"));
        DeviceServices::setShared(nullptr);
    }
    std::shared_ptr<ui::Window> window;
};

} // namespace tables
