#include "platform/ui/PngScaledDecoder.h"

#include <QIODevice>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace ui {
namespace {

// What the decoding frame works on. It lives outside the frame that calls setjmp, so that a libpng error (a
// longjmp back into that frame) leaves nothing of it undestroyed.
struct PngScaling {
    QIODevice* device = nullptr;
    char message[256] = {};
    int width = 0, height = 0;
    QSize size;
    std::vector<png_byte> row;
    std::vector<int> columnOf;  // source column -> output column
    std::vector<float> sums;    // per output pixel: premultiplied red, green, blue, alpha
    std::vector<float> counts;  // per output pixel: source pixels added

    void prepare(int w, int h)
    {
        width = w;
        height = h;
        row.assign(size_t(w) * 4, 0);
        columnOf.resize(size_t(w));
        for (int x = 0; x < w; ++x)
            columnOf[size_t(x)] = int(qint64(x) * size.width() / w);
        sums.assign(size_t(size.width()) * size_t(size.height()) * 4, 0.0f);
        counts.assign(size_t(size.width()) * size_t(size.height()), 0.0f);
    }

    // Adds the `columns` pixels of `row` that sit at source row `y`, columns start, start + step, ...
    void add(int y, int start, int step, int columns)
    {
        const size_t outRow = size_t(qint64(y) * size.height() / height) * size_t(size.width());
        const png_byte* p = row.data();
        for (int i = 0, x = start; i < columns; ++i, x += step, p += 4) {
            const size_t out = outRow + size_t(columnOf[size_t(x)]);
            const float alpha = p[3];
            float* sum = &sums[out * 4];
            sum[0] += p[0] * alpha;
            sum[1] += p[1] * alpha;
            sum[2] += p[2] * alpha;
            sum[3] += alpha;
            counts[out] += 1.0f;
        }
    }

    QImage result() const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return image;
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const size_t at = size_t(y) * size_t(size.width()) + size_t(x);
                const float n = std::max(1.0f, counts[at]);
                const float* sum = &sums[at * 4];
                const auto channel = [](float v) { return int(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
                const int alpha = channel(sum[3] / n);
                line[x] = qRgba(std::min(alpha, channel(sum[0] / n / 255.0f)), std::min(alpha, channel(sum[1] / n / 255.0f)),
                                std::min(alpha, channel(sum[2] / n / 255.0f)), alpha);
            }
        }
        return image;
    }
};

void readFromDevice(png_structp png, png_bytep out, size_t length)
{
    auto* scaling = static_cast<PngScaling*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        const qint64 got = scaling->device->read(reinterpret_cast<char*>(out) + done, qint64(length - done));
        if (got <= 0)
            png_error(png, "the data ends before the picture does");
        done += size_t(got);
    }
}

void onError(png_structp png, png_const_charp message)
{
    auto* scaling = static_cast<PngScaling*>(png_get_error_ptr(png));
    std::strncpy(scaling->message, message ? message : "unknown error", sizeof scaling->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The decoding itself, in a frame that holds nothing with a destructor (libpng leaves it by longjmp on error).
bool decodeRows(png_structp png, png_infop info, PngScaling* scaling)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, scaling, readFromDevice);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > 0x7fffffffu / 4 || height > 0x7fffffffu) {
        std::strncpy(scaling->message, "the picture claims an unusable size", sizeof scaling->message - 1);
        return false;
    }
    // Every kind of PNG as 8-bit RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // No interlace handling: an interlaced picture's rows come pass by pass, each only the pass's pixels.
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        std::strncpy(scaling->message, "the picture's rows are not as expected", sizeof scaling->message - 1);
        return false;
    }
    scaling->prepare(int(width), int(height));
    if (interlace == PNG_INTERLACE_NONE) {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, scaling->row.data(), nullptr);
            scaling->add(int(y), 0, 1, int(width));
        }
        return true;
    }
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
        const png_uint_32 rows = PNG_PASS_ROWS(height, pass), columns = PNG_PASS_COLS(width, pass);
        if (rows == 0 || columns == 0)
            continue; // libpng skips an empty pass
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, scaling->row.data(), nullptr);
            scaling->add(int(PNG_ROW_FROM_PASS_ROW(r, pass)), int(PNG_PASS_START_COL(pass)),
                         int(1u << PNG_PASS_COL_SHIFT(pass)), int(columns));
        }
    }
    return true;
}

} // namespace

QImage decodePngScaled(QIODevice* device, QSize size, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!device || size.width() < 1 || size.height() < 1)
        return fail(QStringLiteral("no picture to read"));
    PngScaling scaling;
    scaling.device = device;
    scaling.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &scaling, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        return fail(QStringLiteral("the PNG reader could not be made"));
    }
    // A picture's own claims are checked by the caller; libpng's own cap on a row stays as it is.
    const bool decoded = decodeRows(png, info, &scaling);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded)
        return fail(QStringLiteral("the PNG picture is damaged or cut short (%1)").arg(QString::fromUtf8(scaling.message)));
    QImage image = scaling.result();
    if (image.isNull())
        return fail(QStringLiteral("no memory for the picture"));
    return image;
}

} // namespace ui
