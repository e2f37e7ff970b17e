/*
 * Turns a value handed back by a page script into text by JavaScript's string rules. The variant's
 * type picks the form: floating-point values go through the number formatter, integers print
 * directly, and lists recurse into their elements. The formatter settles NaN, the infinities and
 * zero first, because the digit and exponent work after them needs a finite, non-zero number.
 */
#include "platform/web/ScriptResult.h"

#include <QMetaType>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ui {

QString scriptNumberToString(double number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (number == 0)
        return QStringLiteral("0");
    const bool negative = number < 0;
    // Shortest round-trip digits and the decimal exponent, as "d.ddde±x".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // atoi takes the sign and leading zeros that to_chars writes, as in "e+02".
    const int exponent = std::atoi(text.c_str() + e + 1);
    const int k = int(digits.size());
    const int n = exponent + 1; // position of the decimal point relative to the digits
    std::string out;
    if (k <= n && n <= 21) {
        // 300 has digits "3" and n = 3, so two zeros are appended.
        out = digits + std::string(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, size_t(n)) + "." + digits.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        // 0.000001 has n = -5: five zeros, then "1". For 1e-7, n is -6 and the exponent form takes
        // over.
        out = "0." + std::string(size_t(-n), '0') + digits;
    } else {
        const int shown = n - 1;
        std::string exp(1, shown >= 0 ? '+' : '-');
        exp += std::to_string(std::abs(shown));
        // A single digit gets no point: 1e21 has n = 22 and gives "1e+21".
        out = k == 1 ? digits + "e" + exp : digits.substr(0, 1) + "." + digits.substr(1) + "e" + exp;
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

QString scriptResultToString(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return scriptNumberToString(value.toDouble());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantList: {
        QStringList parts;
        // A null element becomes an empty part but keeps its comma: [1, null, [2, 3]] gives
        // "1,,2,3".
        for (const QVariant& v : value.toList())
            parts << scriptResultToString(v);
        return parts.join(QLatin1Char(','));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QStringLiteral("[object Object]");
    default:
        return value.toString();
    }
}

} // namespace ui
