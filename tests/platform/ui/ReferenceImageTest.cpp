// The example screens (toolbars, a table, an alert) rendered offscreen on a phone and on a tablet match the
// stored reference images within a small tolerance. With STW_UPDATE_UI_REFERENCES=1 the test writes the
// references instead (check them by eye before keeping them).
#include "support/ui/UiExample.h"

#include "support/ui/ReferenceImage.h"

#include <gtest/gtest.h>

namespace {

struct ReferenceCase {
    const char* name;
    ui::Device::Kind kind;
};

class ReferenceImageTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceImageTest, MatchesTheStoredImage)
{
    const ReferenceCase& c = GetParam();
    uitest::expectMatchesReference(uiexample::renderExample(c.kind), QStringLiteral("support/ui/reference"), QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Screens, ReferenceImageTest,
                         ::testing::Values(ReferenceCase{"phone", ui::Device::Kind::Phone},
                                           ReferenceCase{"tablet", ui::Device::Kind::Tablet}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

} // namespace
