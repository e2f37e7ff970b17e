#pragma once
// Comparing a rendered screen with its stored reference image: small differences (text antialiasing) are
// allowed, a moved or missing element is not. With STW_UPDATE_UI_REFERENCES=1 the reference is written
// instead and the test skipped (look at it before keeping it).
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>

namespace uitest {

// `folder` is relative to the tests' source folder ("support/ui/reference").
inline void expectMatchesReference(const QImage& rendered, const QString& relativeFolder, const QString& name)
{
#ifdef STW_TEST_SOURCE_DIR
    const QString folder = QDir(QStringLiteral(STW_TEST_SOURCE_DIR)).filePath(relativeFolder);
#else
    const QString folder = relativeFolder;
#endif
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (qEnvironmentVariableIntValue("STW_UPDATE_UI_REFERENCES") == 1) {
        QDir().mkpath(folder);
        ASSERT_TRUE(actual.save(path, "PNG")) << path.toStdString();
        GTEST_SKIP() << "wrote " << path.toStdString();
    }
    QImage expected(path);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << path.toStdString();
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(actual.size(), expected.size());
    auto near = [](QRgb a, QRgb b) {
        constexpr int tolerance = 24;
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
    };
    qint64 differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x)
            if (!near(a[x], e[x]))
                ++differing;
    }
    const double share = double(differing) / (double(actual.width()) * actual.height());
    if (share > 0.005) {
        const QString out = QDir::temp().filePath(QStringLiteral("stw-ui-%1-actual.png").arg(name));
        actual.save(out, "PNG");
        ADD_FAILURE() << share * 100 << "% of the pixels differ; the rendering is in " << out.toStdString();
    }
}

} // namespace uitest
