// The example screens (toolbars, a table, an alert) rendered offscreen on a phone and on a tablet match the
// stored reference images within a small tolerance. With STW_UPDATE_UI_REFERENCES=1 the test writes the
// references instead (check them by eye before keeping them).
#include "support/ui/UiExample.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString referenceFolder()
{
    // This file lives in tests/platform/ui; the references in tests/support/ui/reference.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../support/ui/reference"));
}

struct ReferenceCase {
    const char* name;
    ui::Device::Kind kind;
};

class ReferenceImageTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceImageTest, MatchesTheStoredImage)
{
    const ReferenceCase& c = GetParam();
    const QImage actual = uiexample::renderExample(c.kind).convertToFormat(QImage::Format_ARGB32);
    const QString path = QDir(referenceFolder()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
    if (qEnvironmentVariableIntValue("STW_UPDATE_UI_REFERENCES") == 1) {
        QDir().mkpath(referenceFolder());
        ASSERT_TRUE(actual.save(path, "PNG")) << path.toStdString();
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    QImage expected(path);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << path.toStdString();
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    // Small differences (text antialiasing) are allowed; a moved or missing element is not.
    qint64 differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x)
            if (!uitest::near(QColor::fromRgba(a[x]), QColor::fromRgba(e[x]), 24))
                ++differing;
    }
    const double share = double(differing) / (double(actual.width()) * actual.height());
    if (share > 0.005) {
        const QString out = QDir::temp().filePath(QStringLiteral("stw-ui-%1-actual.png").arg(QLatin1String(c.name)));
        actual.save(out, "PNG");
        ADD_FAILURE() << share * 100 << "% of the pixels differ; the rendering is in " << out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ReferenceImageTest,
                         ::testing::Values(ReferenceCase{"phone", ui::Device::Kind::Phone},
                                           ReferenceCase{"tablet", ui::Device::Kind::Tablet}),
                         [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

} // namespace
