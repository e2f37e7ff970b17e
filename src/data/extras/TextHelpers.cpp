/*
 * Escapes text for page scripts and settles small questions of null against empty text, number
 * format and image names. The escaping functions all end in one character loop, so a change to its
 * cases reaches each of them.
 */
#include "data/extras/TextHelpers.h"

#include "data/extras/DeviceHelpers.h"

QString escapeForJavaScriptQuoting(const QString& text, bool /*escapeDoubleQuotes*/)
{
    QString out;
    // Room for about one escape in eight characters; a text with more of them just makes the
    // string grow.
    out.reserve(text.size() + text.size() / 8 + 8);
    // Walks by index because the slash case looks back at the previous source character, not at
    // the output.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += u' '; break;
        case u'\r': out += QLatin1String("\\r"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        case u'/':
            // "</" could close the script element that holds the literal.
            if (i > 0 && text.at(i - 1) == u'<')
                out += QLatin1String("\\/");
            else
                out += c;
            break;
        default: out += c; break;
        }
    }
    return out;
}

QVariant escapeValueForJavaScript(const QVariant& value, bool escapeDoubleQuotes)
{
    // Only a value that is itself a text is escaped; texts nested in a list or map pass through as
    // they are.
    if (value.typeId() != QMetaType::QString)
        return value;
    return QVariant(escapeForJavaScriptQuoting(value.toString(), escapeDoubleQuotes));
}

QString escapeForJavaScript(const QString& text)
{
    return escapeForJavaScriptQuoting(text, false);
}

QString intString(int value)
{
    return QString::number(value);
}

QString stringOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

bool stringsEqual(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b.isEmpty();
    return !b.isEmpty() && a == b;
}

QString styledImageName(const QString& base, const QString& style, bool tablet)
{
    // Both conditions are needed: "back" and "dark" with `tablet` set give "back_dark_tablet" on a
    // tablet and "back_dark" on a phone.
    return base + QLatin1Char('_') + style + ((tablet && isPadDevice()) ? QStringLiteral("_tablet") : QString());
}
