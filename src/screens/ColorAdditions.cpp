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
        // One hex digit per component for three digits, else two per component: "#ff" is red, "#ff80" red and
        // green, and components past blue (an alpha) are ignored. An odd count other than three is no colour.
        const QString digits = text.mid(1);
        if (digits.size() != 3 && digits.size() % 2 != 0)
            return ui::Color::clear();
        const int group = digits.size() == 3 ? 1 : 2;
        int rgb[3] = {0, 0, 0};
        for (int i = 0; i < 3 && (i + 1) * group <= digits.size(); ++i) {
            bool ok = false;
            const int value = digits.mid(i * group, group).toInt(&ok, 16);
            rgb[i] = ok && value >= 0 ? (group == 1 ? value * 17 : value) : 0;
        }
        return r(rgb[0], rgb[1], rgb[2]);
    }
    static const QRegularExpression rgbPattern(
        QStringLiteral("^rgba?\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*(,[^)]*)?\\)$"));
    const QRegularExpressionMatch m = rgbPattern.match(text);
    if (m.hasMatch())
        return r(qBound(0, m.captured(1).toInt(), 255), qBound(0, m.captured(2).toInt(), 255),
                 qBound(0, m.captured(3).toInt(), 255));
    return ui::Color::clear();
}
