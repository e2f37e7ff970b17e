/*
 * Answers whether a URL can be opened from a cache keyed by lower-case scheme, and asks the
 * replaced query or UrlOpener on a miss. A return to the foreground runs rebuildCache(), which
 * asks again for the schemes seen so far.
 */
#include "screens/STWAppDetector.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/services/UrlOpener.h"

STWAppDetector& STWAppDetector::sharedDetector()
{
    static STWAppDetector detector; // made once, thread-safely
    return detector;
}

STWAppDetector::STWAppDetector()
{
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationWillEnterForegroundNotification, nullptr,
                                                    [this](const Notification&) { rebuildCache(); });
}

void STWAppDetector::setSystemQuery(std::function<bool(const QUrl&)> query)
{
    // Answers already cached stay until rebuildCache() runs.
    m_query = std::move(query);
}

bool STWAppDetector::canOpenURL(const QUrl& url)
{
    if (url.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return false;
    auto it = m_cache.constFind(scheme);
    // The whole URL is asked about, but the answer then stands for its scheme: after one "http"
    // URL, the others get the same answer.
    if (it == m_cache.constEnd())
        it = m_cache.insert(scheme, m_query ? m_query(url) : UrlOpener::canOpenURL(url));
    return it.value();
}

void STWAppDetector::whenKnown(const QList<QUrl>& urls, std::function<void()> done)
{
    QList<QUrl> unknown;
    if (!m_query) // a replaced query answers at once
        for (const QUrl& url : urls)
            if (!m_cache.contains(url.scheme().toLower()))
                unknown.append(url);
    // This leaves m_cache as it is; canOpenURL() fills it when it is next asked.
    UrlOpener::whenKnown(unknown, std::move(done));
}

QList<QUrl> STWAppDetector::filteredArrayOfOpenableURLs(const QList<QUrl>& urls)
{
    QList<QUrl> openable;
    for (const QUrl& url : urls)
        if (canOpenURL(url))
            openable.append(url);
    return openable;
}

void STWAppDetector::rebuildCache()
{
    QList<QUrl> urls;
    // The schemes are copied out before the cache is cleared; "mailto" becomes the URL "mailto:".
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
        urls.append(QUrl(it.key() + QLatin1Char(':')));
    m_cache.clear();
    // The platform keeps its own answers per scheme; apps may have come or gone while the application was away.
    UrlOpener::reloadRegistry();
    for (const QUrl& url : urls)
        canOpenURL(url);
}
