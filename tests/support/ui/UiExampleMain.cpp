// The UI kit's example program: renders the example list screen on a phone and on a tablet, offscreen, and
// writes phone.png and tablet.png into the folder given as the first argument (the current folder when none).
#include "support/ui/UiExample.h"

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
    const std::pair<ui::Device::Kind, const char*> screens[] = {{ui::Device::Kind::Phone, "phone.png"},
                                                                {ui::Device::Kind::Tablet, "tablet.png"}};
    for (const auto& [kind, name] : screens) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        if (!uiexample::renderExample(kind).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
