#pragma once
// A PNG decoded row by row straight into a smaller size: each row is read, turned into 8-bit RGBA and added
// into the output pixels it falls in (an area average), then dropped. Memory follows the output, never the
// file's own size: a 16-bit picture is not widened to 64 bits a pixel first, and an interlaced one is read pass
// by pass (each pass's pixels added where they belong), so neither is ever held whole.
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

namespace ui {

// Reads the PNG from the device's current position into `size` (each side at least 1), premultiplied ARGB32.
// A null image, with `error` saying why, when the data is no PNG, is damaged or is cut short.
QImage decodePngScaled(QIODevice* device, QSize size, QString* error = nullptr);

} // namespace ui
