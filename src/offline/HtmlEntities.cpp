#include "offline/HtmlEntities.h"

#include <QHash>

namespace {

constexpr qsizetype kLongestReference = 12;

const QHash<QString, QString>& namedEntities()
{
    static const QHash<QString, QString> entities{
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
        {QStringLiteral("sol"), QStringLiteral("/")},   {QStringLiteral("colon"), QStringLiteral(":")},
        {QStringLiteral("quest"), QStringLiteral("?")}, {QStringLiteral("equals"), QStringLiteral("=")},
        {QStringLiteral("num"), QStringLiteral("#")},   {QStringLiteral("percnt"), QStringLiteral("%")},
    };
    return entities;
}

} // namespace

QString decodeHtmlEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out.append(c);
            ++i;
            continue;
        }
        // A reference is at most 12 characters from its "&" to its ";": look no further (a text of "&" without
        // ";" would otherwise be searched to its end from every "&").
        const qsizetype semicolon = QStringView(text).mid(i + 1, kLongestReference).indexOf(QLatin1Char(';'));
        if (semicolon < 0) {
            out.append(c);
            ++i;
            continue;
        }
        const QString name = text.mid(i + 1, semicolon);
        QString replacement;
        if (name.startsWith(QLatin1Char('#')) && name.size() > 1) {
            bool ok = false;
            const bool hex = name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X');
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t ucs4 = char32_t(code);
                replacement = QString::fromUcs4(&ucs4, 1);
            }
        } else {
            replacement = namedEntities().value(name);
        }
        if (replacement.isEmpty()) {
            out.append(c);
            ++i;
            continue;
        }
        out.append(replacement);
        i += semicolon + 2;
    }
    return out;
}
