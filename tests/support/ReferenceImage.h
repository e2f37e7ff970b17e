#pragma once
// Compares a rendered screen with its stored reference image: sizes must match and at most `maxShare` of the
// pixels (half a percent unless a caller says otherwise) may differ by more than 24 in a channel (text antialiasing varies; a moved or missing element does
// not pass). With STW_UPDATE_UI_REFERENCES=1 the reference is written instead and the test is skipped (look at
// it before keeping it). A failing rendering is saved to the temporary folder as "<prefix><name>-actual.png".
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <cstdlib>

namespace reference {

inline void compareWithReference(const QString& folder, const QString& name, const QImage& rendered,
                                 const QString& failurePrefix = QStringLiteral("stw-"), double maxShare = 0.005)
{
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
        return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
               std::abs(qBlue(a) - qBlue(b)) <= 24 && std::abs(qAlpha(a) - qAlpha(b)) <= 24;
    };
    qint64 differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x)
            differing += !near(a[x], e[x]);
    }
    const double share = double(differing) / (double(actual.width()) * actual.height());
    if (share > maxShare) {
        const QString out = QDir::temp().filePath(failurePrefix + name + QStringLiteral("-actual.png"));
        actual.save(out, "PNG");
        ADD_FAILURE() << share * 100 << "% of the pixels differ; the rendering is in " << out.toStdString();
    }
}

} // namespace reference
