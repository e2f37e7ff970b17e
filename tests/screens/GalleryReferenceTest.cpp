// The toolbar gallery sheets (every style, item type and state; light, dark and sepia; phone and tablet) match
// the stored reference images within a small tolerance. With STW_UPDATE_UI_REFERENCES=1 the test writes the
// references instead (look at them before keeping them).
#include "support/screens/ToolbarGallery.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString referenceFolder()
{
    return QStringLiteral(STW_SCREENS_REFERENCE_DIR);
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

struct SheetCase {
    gallery::Theme theme;
    bool tablet;
};

class ToolbarGallery : public testing::TestWithParam<SheetCase> {};

void compareWithReference(const QString& name, const QImage& rendered)
{
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    const QString path = QDir(referenceFolder()).filePath(name + QStringLiteral(".png"));
    if (qEnvironmentVariableIntValue("STW_UPDATE_UI_REFERENCES") == 1) {
        QDir().mkpath(referenceFolder());
        ASSERT_TRUE(actual.save(path, "PNG"));
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    QImage expected(path);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << path.toStdString();
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    qint64 differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x)
            differing += !near(a[x], e[x], 24);
    }
    const double share = double(differing) / (double(actual.width()) * actual.height());
    if (share > 0.005) {
        const QString out = QDir::temp().filePath(name + QStringLiteral("-actual.png"));
        actual.save(out, "PNG");
        ADD_FAILURE() << share * 100 << "% of the pixels differ; the rendering is in " << out.toStdString();
    }
}

TEST_P(ToolbarGallery, MatchesTheStoredSheet)
{
    const SheetCase c = GetParam();
    compareWithReference(QStringLiteral("toolbars-%1-%2").arg(QLatin1String(gallery::themeName(c.theme)),
                                                              c.tablet ? QStringLiteral("tablet") : QStringLiteral("phone")),
                         gallery::renderSheet(c.theme, c.tablet));
}

class TextGallery : public testing::TestWithParam<gallery::Theme> {};

TEST_P(TextGallery, MatchesTheStoredSheet)
{
    compareWithReference(QStringLiteral("text-%1").arg(QLatin1String(gallery::themeName(GetParam()))),
                         gallery::renderTextSheet(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Sheets, TextGallery, testing::Values(gallery::Theme::Light, gallery::Theme::Dark),
                         [](const testing::TestParamInfo<gallery::Theme>& info) {
                             return std::string(gallery::themeName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(
    Sheets, ToolbarGallery,
    testing::Values(SheetCase{gallery::Theme::Light, false}, SheetCase{gallery::Theme::Light, true},
                    SheetCase{gallery::Theme::Dark, false}, SheetCase{gallery::Theme::Dark, true},
                    SheetCase{gallery::Theme::Sepia, false}, SheetCase{gallery::Theme::Sepia, true}),
    [](const testing::TestParamInfo<SheetCase>& info) {
        return std::string(gallery::themeName(info.param.theme)) + (info.param.tablet ? "_tablet" : "_phone");
    });

} // namespace
