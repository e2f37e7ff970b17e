// The screens demo program: writes the scroll screen with its configured toolbars
// (scroll-<theme>-<phone|tablet>.png), the plain and the grouped table screens it pushes
// (table-<plain|grouped>-<phone|tablet>-<theme>.png), the custom status bar at 3 of 10 and complete
// (statusbar-<progress|complete>-<phone|tablet>.png) and the rotation-lock button (rotation-lock.png) into the
// folder given as the first argument (the current folder when none).
#include "support/screens/ScreensDemo.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {
bool save(const QImage& image, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    if (!QDir().mkpath(folder))
        return 1;
    for (demo::Theme theme : {demo::Theme::Light, demo::Theme::Dark, demo::Theme::Sepia})
        for (bool tablet : {false, true})
            if (!save(demo::renderScrollScreen(theme, tablet), folder,
                      QStringLiteral("scroll-%1-%2").arg(QLatin1String(demo::themeName(theme)),
                                                         tablet ? QStringLiteral("tablet") : QStringLiteral("phone"))))
                return 1;
    for (bool grouped : {false, true})
        for (bool tablet : {false, true})
            for (demo::Theme theme : {demo::Theme::Light, demo::Theme::Dark, demo::Theme::Sepia})
                if (!save(demo::renderTableScreen(theme, tablet, grouped), folder,
                          QStringLiteral("table-%1-%2-%3")
                              .arg(grouped ? QStringLiteral("grouped") : QStringLiteral("plain"),
                                   tablet ? QStringLiteral("tablet") : QStringLiteral("phone"),
                                   QLatin1String(demo::themeName(theme)))))
                    return 1;
    for (bool tablet : {false, true}) {
        const QString device = tablet ? QStringLiteral("tablet") : QStringLiteral("phone");
        if (!save(demo::renderStatusBar(tablet, 3, 10), folder, QStringLiteral("statusbar-progress-") + device) ||
            !save(demo::renderStatusBar(tablet, 10, 10), folder, QStringLiteral("statusbar-complete-") + device))
            return 1;
    }
    return save(demo::renderRotationLock(), folder, QStringLiteral("rotation-lock")) ? 0 : 1;
}
