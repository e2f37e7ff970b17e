#include "offline/HtmlEntities.h"

#include "offline/HtmlDocument.h"

QString decodeHtmlEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    // The text as the value of an attribute in double quotes; a double quote of its own is written as its
    // reference, so the value is the whole text and means the same.
    QString value = text;
    value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    const QByteArray page = "<a title=\"" + value.toUtf8() + "\">";
    const HtmlDocument document{QByteArrayView(page)};
    QString decoded;
    document.forEach([&](const GumboNode* node, HtmlDocument::Step) {
        if (HtmlDocument::tagName(node) != QLatin1String("a"))
            return HtmlDocument::Walk::Into;
        decoded = HtmlDocument::attribute(node, "title");
        return HtmlDocument::Walk::Over;
    });
    return decoded;
}
