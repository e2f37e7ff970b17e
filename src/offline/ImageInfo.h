#pragma once
// The pixel size of an image from its encoded header (PNG, JPEG, GIF, BMP, WebP), without decoding the
// picture: enough to tell an image from an error page and to record its size, with no graphics library.
#include <QByteArray>
#include <QSize>

#include <optional>

// The size when the data starts like one of the known image formats and names a positive size.
std::optional<QSize> imageSizeOfData(const QByteArray& data);
