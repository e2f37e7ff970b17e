/*
 * Decides which addresses the list may save, recognises store links and marked publisher links,
 * and builds redirect addresses. saveableURL makes a Url from text and leaves the verdict to
 * isSaveableURL, so both apply the same rules. Host words and the redirect base are read from
 * AppSettings at each call.
 */
#include "data/extras/UrlHelpers.h"

#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Values.h"

#include <QStringList>

bool isSaveableURL(const Url& url)
{
    if (!url.isValid())
        return false;
    // Measured on the escaped address, so a shorter text can still fail: 990 characters with six
    // blanks grow by 12 to 1002.
    if (url.absoluteString().size() > kMaxSaveableURLLength)
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return url.host().contains(QLatin1Char('.'));
}

Url saveableURL(const QString& text)
{
    // Escaping never shortens a text.
    if (text.size() > kMaxSaveableURLLength)
        return Url();
    const Url url = URLWithStringEncode(text);
    return isSaveableURL(url) ? url : Url();
}

bool isStoreOrAffiliateLink(const Url& url)
{
    if (!url.isValid())
        return false;
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    QStringList alternatives;
    {
        const QVariantList words = AppSettings::value(QStringLiteral("StoreLinkHostWords")).toList();
        for (const QVariant& word : words) {
            const QString text = stringValue(word);
            // An empty word would put an empty alternative into the pattern. The others are
            // escaped, so a "." in a word stands only for itself.
            if (!text.isEmpty())
                alternatives << Regex::escapedPattern(text);
        }
    }
    if (alternatives.isEmpty())
        return false; // no words configured
    const Regex pattern(alternatives.join(QLatin1Char('|')), Regex::CaseInsensitive);
    return pattern.isValid() && pattern.matches(host);
}

bool hasPublisherMessageMarker(const Url& url)
{
    if (!url.isValid())
        return false;
    return queryDictionary(url).contains(QStringLiteral("_stwpp"));
}

QString redirectLink(const Url& url)
{
    if (!url.isValid())
        return QString();
    QString base = AppSettings::string(QStringLiteral("WebBaseURL"));
    // Drops every trailing "/", so that the join below gives exactly one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Decoding first keeps existing escapes from being escaped twice: "%20" comes out as "%20",
    // not "%2520".
    return base + QStringLiteral("/redirect?url=") + percentEscape(decoded(url));
}
