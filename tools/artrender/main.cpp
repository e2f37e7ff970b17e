// Renders every SVG of a folder to "<name>.png" (one pixel per point) and "<name>@2x.png" (two pixels per
// point) in an output folder, at the size the SVG's width and height give in points. Run by the build.
//   artrender <svg folder> <output folder> [stamp file]
// With --icon, renders one SVG as an application icon in the desktop's icon theme layout: "<output folder>/
// <size>x<size>/apps/<name>.png" for each size of the hicolor theme, and the SVG itself as "scalable/apps/<name>.svg".
//   artrender --icon <svg file> <output folder> <name>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

QImage renderSvg(QSvgRenderer& renderer, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    return image;
}

int renderIcon(const QString& svg, const QString& outDir, const QString& name)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "artrender: %s is not a usable SVG\n", qPrintable(svg));
        return 1;
    }
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(size);
        const QString path = folder + '/' + name + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !renderSvg(renderer, size, size).save(path, "PNG")) {
            std::fprintf(stderr, "artrender: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString scalable = outDir + QStringLiteral("/scalable/apps");
    const QString copy = scalable + '/' + name + QStringLiteral(".svg");
    QFile::remove(copy);
    if (!QDir().mkpath(scalable) || !QFile::copy(svg, copy)) {
        std::fprintf(stderr, "artrender: cannot write %s\n", qPrintable(copy));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--icon") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return renderIcon(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: artrender <svg folder> <output folder> [stamp file]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir source(QString::fromLocal8Bit(argv[1]));
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "artrender: cannot make %s\n", argv[2]);
        return 1;
    }
    int failures = 0, rendered = 0;
    for (const QFileInfo& info : source.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QSvgRenderer renderer(info.filePath());
        const QSizeF points = renderer.defaultSize();
        if (!renderer.isValid() || points.isEmpty()) {
            std::fprintf(stderr, "artrender: %s is not a usable SVG\n", qPrintable(info.filePath()));
            ++failures;
            continue;
        }
        for (int scale : {1, 2}) {
            const QImage image = renderSvg(renderer, qRound(points.width() * scale), qRound(points.height() * scale));
            const QString name = info.completeBaseName() + (scale == 2 ? QStringLiteral("@2x") : QString());
            const QString path = outDir + '/' + name + QStringLiteral(".png");
            if (!image.save(path, "PNG")) {
                std::fprintf(stderr, "artrender: cannot write %s\n", qPrintable(path));
                ++failures;
            }
        }
        ++rendered;
    }
    if (failures)
        return 1;
    if (argc > 3) {
        QFile stamp(QString::fromLocal8Bit(argv[3]));
        if (stamp.open(QIODevice::WriteOnly))
            stamp.write(QByteArray::number(rendered) + '\n');
    }
    return 0;
}
