#include "screens/ColorAdditions.h"

#include <QRegularExpression>

ui::Color MGNColor::r(int red, int green, int blue, double alpha)
{
    return ui::Color(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

ui::Color MGNColor::colorFromWebString(const QString& input)
{
    const QString text = input.trimmed().toLower();
    if (text.startsWith('#')) {
        const QString hex = text.mid(1);
        if (hex.isEmpty())
            return ui::Color::black();
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        if (!ok)
            return ui::Color::clear();
        if (hex.size() == 3) {
            auto nibble = [&](int shift) { int v = (value >> shift) & 0xf; return v * 17; };
            return r(nibble(8), nibble(4), nibble(0));
        }
        if (hex.size() == 6)
            return r((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
        return ui::Color::clear();
    }
    static const QRegularExpression rgbPattern(
        QStringLiteral("^rgba?\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*(,[^)]*)?\\)$"));
    const QRegularExpressionMatch m = rgbPattern.match(text);
    if (m.hasMatch())
        return r(qBound(0, m.captured(1).toInt(), 255), qBound(0, m.captured(2).toInt(), 255),
                 qBound(0, m.captured(3).toInt(), 255));
    return ui::Color::clear();
}
