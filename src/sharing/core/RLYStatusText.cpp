/*
 * Puts together a post's wording and links from an item's fields and custom values. `fitted` joins
 * the parts: the attached links are taken off the limit first, then `fitPost` gets the title,
 * quotes and suffix to fit into what remains.
 */
#include "sharing/core/RLYStatusText.h"

#include "platform/foundation/TextFit.h"
#include "platform/foundation/Values.h"

QString RLYStatusText::itemTitle(const RLYItem& item)
{
    const QVariant quoted = item.customValueForKey(QStringLiteral("quotedText"));
    if (quoted.isValid() && !isNullValue(quoted))
        return quoted.toString();
    return !item.text().isNull() ? item.text() : item.title();
}

bool RLYStatusText::isQuoting(const RLYItem& item)
{
    return item.customValueForKey(QStringLiteral("quotedText")).isValid();
}

QString RLYStatusText::suffix(const RLYItem& item)
{
    QString suffix;
    const QVariant attribution = item.customValueForKey(QStringLiteral("appAttribution"));
    if (attribution.isValid() && !isNullValue(attribution))
        suffix += QLatin1Char(' ') + attribution.toString();
    // A count of 1499 adds nothing; 1500 adds the tag.
    if (intValue(item.customValueForKey(QStringLiteral("wordCount"))) > 1499)
        suffix += QStringLiteral(" #longreads");
    return suffix;
}

QList<QUrl> RLYStatusText::attachedLinks(const RLYItem& item)
{
    if (item.URL().isValid())
        return {item.URL().toQUrl()};
    QList<QUrl> links;
    for (const QVariant& value : item.customValueForKey(QStringLiteral("urls")).toList()) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        // The type test keeps out numbers, which `toString` would turn into text; a relative
        // address such as "page.html" is dropped too.
        if (value.typeId() == QMetaType::QString && url.isValid() && !url.isRelative())
            links << url;
    }
    return links;
}

QString RLYStatusText::fitted(const RLYItem& item, qsizetype limit, int linkLength)
{
    const bool quoting = isQuoting(item);
    // With a limit of 140 and a link length of 20, one link takes 21 and leaves 119.
    const qsizetype room = limit - attachedLinksLength(attachedLinks(item), linkLength);
    return fitPost(itemTitle(item), quoting ? QStringLiteral("\u201C") : QString(), QStringLiteral("\u2026"),
                   (quoting ? QStringLiteral("\u201D") : QString()) + suffix(item), room, linkLength);
}
