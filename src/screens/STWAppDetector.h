#pragma once
// Whether the system can open a URL (an app handling its scheme is installed), remembered per scheme so that
// the platform is asked at most once per scheme between two returns of the application to the foreground.
// Main thread only.
#include <QHash>
#include <QList>
#include <QUrl>

#include <functional>

class STWAppDetector {
public:
    static STWAppDetector& sharedDetector();

    bool canOpenURL(const QUrl& url);
    // Runs `done` once `canOpenURL` answers each of `urls` without making the main thread wait for the desktop,
    // whose answers (a helper program a scheme) are asked on a worker thread; at once when nothing is to be asked.
    void whenKnown(const QList<QUrl>& urls, std::function<void()> done);
    QList<QUrl> filteredArrayOfOpenableURLs(const QList<QUrl>& urls);
    // Asks the system again for every cached scheme.
    void rebuildCache();

    const QHash<QString, bool>& cache() const { return m_cache; }
    // Who answers (the platform's can-open-URL unless replaced; tests count the questions). An empty function
    // restores the platform's.
    void setSystemQuery(std::function<bool(const QUrl&)> query);

private:
    STWAppDetector();

    QHash<QString, bool> m_cache;
    std::function<bool(const QUrl&)> m_query;
};
