/*
 * Converts loosely typed QVariants to integers, doubles, booleans and texts by branching on the
 * stored type. Text goes through scanners that stop at the first character that does not fit, and
 * integer results are clamped rather than wrapped. The dictionary readers fetch their entry with
 * valueForKey(), which turns a null into an invalid QVariant, and the plain readers turn that into
 * zero, false or empty. No reader reports failure, so a caller that must tell a real 0 from an
 * unreadable value has to check the type first. There is no shared state and no required order of
 * calls.
 */
#include "platform/foundation/Values.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>
#include <limits>

QVariant nullValue()
{
    // Holding nullptr gives the QVariant a type, so it is valid; a default-constructed one is
    // invalid and means absent.
    return QVariant::fromValue(nullptr);
}

bool isNullValue(const QVariant& v)
{
    return v.typeId() == QMetaType::Nullptr;
}

bool isAbsent(const QVariant& v)
{
    // A QVariant holding a null QString is not absent: validity asks only whether a type is set.
    return !v.isValid();
}

bool isAbsentOrNull(const QVariant& v)
{
    return !v.isValid() || isNullValue(v);
}

namespace {

// Bool is left out because the readers treat it separately. An integer type missing from this list
// would read as 0 and as empty text.
bool isIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int id)
{
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool isSpace(QChar c)
{
    // Goes by Unicode, so a no-break space is skipped as well.
    return c.isSpace();
}

// Leading blanks, optional sign, decimal digits; saturates at the 64-bit range. `digits` tells whether any digit
// was read.
qint64 scanInteger(QStringView s, bool* digits = nullptr)
{
    qsizetype i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // Accumulate as a negative number so that the minimum is reachable.
    qint64 acc = 0;
    bool saturated = false;
    bool any = false;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        any = true;
        // Digits after saturation are passed over, so the result stays at the limit however long
        // the number is.
        if (saturated)
            continue;
        const int d = s[i].unicode() - u'0';
        // Tests before multiplying, as signed overflow is undefined. With acc at
        // -922337203685477580, digit 8 gives the bound -922337203685477580 and passes, landing
        // exactly on the minimum; digit 9 gives -922337203685477579, so the value saturates.
        if (acc < (minimum + d) / 10) {
            saturated = true;
            acc = minimum;
        } else {
            acc = acc * 10 - d;
        }
    }
    if (digits)
        *digits = any;
    if (!negative) {
        // The minimum has no positive counterpart: "9223372036854775808" accumulates to it, and
        // negating it would overflow.
        if (acc == minimum)
            return std::numeric_limits<qint64>::max();
        return -acc;
    }
    return acc;
}

template <typename T>
T clampDouble(double d)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(d))
        return 0;
    // Needs >=, not >: the qint64 maximum rounds up to 2^63 as a double, and 2^63 itself no longer
    // fits the cast.
    if (d >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (d <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(d);
}

// Narrows without wrapping: for int, 3000000000 becomes 2147483647.
template <typename T>
T clampInteger(qint64 v)
{
    if (v > std::numeric_limits<T>::max())
        return std::numeric_limits<T>::max();
    if (v < std::numeric_limits<T>::min())
        return std::numeric_limits<T>::min();
    return static_cast<T>(v);
}

// Copies only the accepted characters into a plain literal for strtod. Forms strtod would take by
// itself, such as hexadecimal, "inf" or "nan", are therefore not recognised: "0x1A" stops after
// the 0 and reads 0.
double scanDouble(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    QByteArray literal;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        literal.append(char(s[i++].unicode()));
    bool mantissaDigits = false;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        literal.append(char(s[i].unicode()));
        mantissaDigits = true;
    }
    if (i < s.size() && s[i] == u'.') {
        literal.append('.');
        for (++i; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            literal.append(char(s[i].unicode()));
            mantissaDigits = true;
        }
    }
    // One digit on either side of the point is enough, so "5." and ".5" are numbers, while "-" and
    // "." read 0.
    if (!mantissaDigits)
        return 0.0;
    // An exponent counts only with at least one digit after "e" and its optional sign.
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        // Scans ahead into a separate buffer, so an incomplete exponent is dropped as a whole:
        // "3e+" reads 3.
        qsizetype j = i + 1;
        QByteArray exponent("e");
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            exponent.append(char(s[j++].unicode()));
        bool expDigits = false;
        for (; j < s.size() && s[j] >= u'0' && s[j] <= u'9'; ++j) {
            exponent.append(char(s[j].unicode()));
            expDigits = true;
        }
        if (expDigits)
            literal.append(exponent);
    }
    return std::strtod(literal.constData(), nullptr);
}

} // namespace

// Booleans count as numbers, byte arrays do not, although the readers below parse byte arrays as
// UTF-8 text.
bool isNumberValue(const QVariant& v)
{
    const int id = v.typeId();
    return id == QMetaType::Bool || isIntegerType(id) || isFloatType(id);
}

bool isTextValue(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}

qint64 longLongValue(const QVariant& v)
{
    const int id = v.typeId();
    if (id == QMetaType::QString)
        return scanInteger(v.toString());
    if (id == QMetaType::QByteArray)
        return scanInteger(QString::fromUtf8(v.toByteArray()));
    if (id == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        // A plain cast would wrap: 18446744073709551615 would become -1 instead of the qint64
        // maximum.
        return u > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (isIntegerType(id))
        return v.toLongLong();
    if (isFloatType(id))
        return clampDouble<qint64>(v.toDouble());
    return 0;
}

// Text is read as an integer, not as a floating literal: "1e3" gives 1 here and 1000 from
// doubleValue().
int intValue(const QVariant& v)
{
    if (isFloatType(v.typeId()))
        return clampDouble<int>(v.toDouble());
    return clampInteger<int>(longLongValue(v));
}

double doubleValue(const QVariant& v)
{
    const int id = v.typeId();
    if (id == QMetaType::QString)
        return scanDouble(v.toString());
    if (id == QMetaType::QByteArray)
        return scanDouble(QString::fromUtf8(v.toByteArray()));
    if (id == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (isIntegerType(id) || isFloatType(id))
        return v.toDouble();
    return 0.0;
}

bool boolValue(const QVariant& v)
{
    const int id = v.typeId();
    if (id == QMetaType::QString || id == QMetaType::QByteArray) {
        const QString s = id == QMetaType::QString ? v.toString() : QString::fromUtf8(v.toByteArray());
        qsizetype i = 0;
        while (i < s.size() && isSpace(s[i]))
            ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        // Skipping zeros leaves the first telling character: "-007" stops at 7 and is true, "0.5"
        // stops at the point and is false, "000" runs out and is false.
        while (i < s.size() && s[i] == u'0')
            ++i;
        if (i >= s.size())
            return false;
        const QChar c = s[i];
        // Only this one character decides, so any word starting with Y or T is true, whatever
        // follows.
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    if (id == QMetaType::Bool)
        return v.toBool();
    if (isIntegerType(id))
        return v.toLongLong() != 0 || v.toULongLong() != 0;
    if (isFloatType(id))
        return v.toDouble() != 0.0;
    return false;
}

QString stringValue(const QVariant& v)
{
    const int id = v.typeId();
    if (id == QMetaType::QString)
        return v.toString();
    if (id == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Kept apart from the signed types so that values above the qint64 maximum keep their digits.
    if (id == QMetaType::ULongLong || id == QMetaType::ULong || id == QMetaType::UInt)
        return QString::number(v.toULongLong());
    if (isIntegerType(id))
        return QString::number(v.toLongLong());
    if (isFloatType(id)) {
        const double d = v.toDouble();
        // Spelled out here because printf may write a NaN with a sign.
        if (std::isnan(d))
            return QStringLiteral("nan");
        if (std::isinf(d))
            return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
        // Sixteen digits hide small rounding errors: the sum 0.1 + 0.2 prints as "0.3". The text
        // may therefore not read back as the identical double.
        return QString::asprintf("%.16g", d);
    }
    return QString();
}

QVariant valueForKey(const QVariantMap& map, const QString& key)
{
    const auto it = map.constFind(key);
    // The end check must come first, as the end iterator may not be dereferenced. Merging null
    // with missing here lets the dictionary readers below treat both alike.
    if (it == map.constEnd() || isNullValue(*it))
        return QVariant();
    return *it;
}

int intForKey(const QVariantMap& map, const QString& key)
{
    // An invalid QVariant matches no type in the reader and gives 0, so a missing entry looks like
    // a stored 0.
    return intValue(valueForKey(map, key));
}

qint64 longLongForKey(const QVariantMap& map, const QString& key)
{
    return longLongValue(valueForKey(map, key));
}

double doubleForKey(const QVariantMap& map, const QString& key)
{
    return doubleValue(valueForKey(map, key));
}

bool boolForKey(const QVariantMap& map, const QString& key)
{
    return boolValue(valueForKey(map, key));
}

QString stringForKey(const QVariantMap& map, const QString& key)
{
    return stringValue(valueForKey(map, key));
}

QVariantMap mapForKey(const QVariantMap& map, const QString& key)
{
    const QVariant v = valueForKey(map, key);
    // Only a QVariantMap counts; an entry holding a QVariantHash gives an empty map.
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariantList listForKey(const QVariantMap& map, const QString& key)
{
    const QVariant v = valueForKey(map, key);
    // A string list is accepted too, and toList() wraps each of its texts in a QVariant.
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return QVariantList();
}
