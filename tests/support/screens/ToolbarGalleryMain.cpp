// The toolbar gallery program: writes toolbars-<theme>-<phone|tablet>.png for the light, dark and sepia themes
// and text-<light|dark>.png
// into the folder given as the first argument (the current folder when none).
#include "support/screens/ToolbarGallery.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }
    for (gallery::Theme theme : {gallery::Theme::Light, gallery::Theme::Dark, gallery::Theme::Sepia}) {
        for (bool tablet : {false, true}) {
            const QString path = QDir(folder).filePath(QStringLiteral("toolbars-%1-%2.png")
                                                           .arg(QLatin1String(gallery::themeName(theme)),
                                                                tablet ? QStringLiteral("tablet") : QStringLiteral("phone")));
            if (!gallery::renderSheet(theme, tablet).save(path, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%s\n", qPrintable(path));
        }
    }
    for (gallery::Theme theme : {gallery::Theme::Light, gallery::Theme::Dark}) {
        const QString path = QDir(folder).filePath(QStringLiteral("text-%1.png").arg(QLatin1String(gallery::themeName(theme))));
        if (!gallery::renderTextSheet(theme).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
