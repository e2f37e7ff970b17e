/*
 * Decides whether a URL can be opened and then passes it to the application itself or to the
 * desktop. The static methods share one Registry, which holds the own schemes, the schemes and
 * routes read from the registry file, the answers found so far and the replaceable callbacks.
 * openURL asks canOpenURL first, and that reads the file on first need, so the routes are in place
 * when openURL looks one up. whenKnown fills the same cache ahead of time: it asks on a worker and
 * stores the answers back on the main thread, the one thread that may touch the Registry.
 */
#include "platform/services/UrlOpener.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"

#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>

namespace {

struct Registry {
    // Lower case, valid and without duplicates: registerOwnScheme sees to it, and lookups lower
    // the scheme first.
    QStringList own;
    QStringList listed;
    QHash<QString, QUrl> routes;  // a listed scheme -> the loopback page that stands in for its application
    bool loaded = false;
    // Holds refusals as well as positive answers, so an unknown scheme does not start the helper
    // program again on every call.
    QHash<QString, bool> cache;
    std::function<void(const QUrl&)> ownHandler;
    std::function<bool(const QUrl&)> desktopOpener;
    std::function<bool(const QString&)> desktopQuery;
    int generation = 0; // counts the reloads and the replaced queries: an answer from before one is not cached
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Accepts lower case only, so callers lower the scheme first: "ihttp" and "x-app+1" pass, while
// "1app" and an empty scheme fail.
bool validScheme(const QString& scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

void loadListed(Registry& r);

// A scheme whose answer only the desktop gives and is not cached yet.
bool onlyTheDesktopKnows(Registry& r, const QString& scheme)
{
    if (r.own.contains(scheme) || r.cache.contains(scheme))
        return false;
    // The listed schemes must be in memory before the test below, or a scheme from the file would
    // be sent to the desktop query.
    loadListed(r);
    return scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")
           && !r.listed.contains(scheme) && validScheme(scheme);
}

// A route may lead only to a web page on this machine (the devserver's stand-in for another application).
bool isLoopbackPage(const QUrl& url)
{
    const QString host = url.host().toLower();
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

void loadListed(Registry& r)
{
    if (r.loaded)
        return;
    // Set before the file is read, so a missing or unreadable file counts as an empty list and is
    // not tried again until reloadRegistry.
    r.loaded = true;
    r.listed.clear();
    r.routes.clear();
    bool ok = false;
    const QByteArray text = Paths::readFile(UrlOpener::registryFile(), &ok);
    if (!ok)
        return;
    for (const QByteArray& raw : text.split('\n')) {
        QString line = QString::fromUtf8(raw);
        const int hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList fields = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        QString scheme = fields.first().toLower();
        if (scheme.endsWith(QLatin1Char(':')))
            scheme.chop(1);
        if (!validScheme(scheme) || fields.size() > 2) {
            qCWarning(lcPlatform) << "url-schemes: ignoring" << line.trimmed();
            continue;
        }
        if (fields.size() == 2) {
            const QUrl route(fields.at(1), QUrl::StrictMode);
            if (!isLoopbackPage(route)) {
                qCWarning(lcPlatform) << "url-schemes: ignoring the route of" << scheme << "(only a page on this machine)";
                // The whole line is dropped, not just its route, so the scheme is not listed by it
                // and its answer is left to the desktop.
                continue;
            }
            r.routes.insert(scheme, route);
        }
        r.listed.append(scheme);
    }
}

// Blocks the calling thread for up to about two and a half seconds. The QProcess is local to the
// call, so this can run on the main thread or on a worker.
bool askXdgMime(const QString& scheme)
{
    if (qEnvironmentVariable("STW_URL_DESKTOP_QUERY") == QLatin1String("0"))
        return false;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // Also false when the tool could not be started. After a timeout the second wait gives the
    // killed process time to end before the QProcess is destroyed.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return false;
    }
    // xdg-mime prints the name of the default handler and prints nothing when there is none, so
    // the exit code alone does not answer the question.
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

bool openOnDesktop(const QUrl& url)
{
    // Test runs (STW_DESKTOP_OPEN_LOG names a file): the URL is written there, one a line, and nothing is opened,
    // so a program driven end to end shows what it handed to the desktop and starts nothing on it.
    const QString record = qEnvironmentVariable("STW_DESKTOP_OPEN_LOG");
    if (!record.isEmpty()) {
        QFile file(record);
        return file.open(QIODevice::WriteOnly | QIODevice::Append)
               && file.write(url.toString(QUrl::FullyEncoded).toUtf8() + '\n') > 0;
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QDesktopServices::openUrl(url);
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // True means that xdg-open was started, not that it managed to open the URL.
    return !tool.isEmpty() && QProcess::startDetached(tool, {url.toString(QUrl::FullyEncoded)});
}

} // namespace

QString UrlOpener::registryFile()
{
    return Paths::supportDirectory() + QStringLiteral("/url-schemes");
}

// The file is not read here but on the next question that needs it. Raising the generation keeps
// answers already under way on a worker out of the emptied cache.
void UrlOpener::reloadRegistry()
{
    Registry& r = registry();
    r.loaded = false;
    r.cache.clear();
    ++r.generation;
}

void UrlOpener::registerOwnScheme(const QString& scheme)
{
    const QString s = scheme.toLower();
    Registry& r = registry();
    if (validScheme(s) && !r.own.contains(s))
        r.own.append(s);
    // The generation stays as it is: an answer that arrives late for this scheme changes nothing,
    // because canOpenURL looks at the own schemes before the cache.
    r.cache.remove(s);
}

QStringList UrlOpener::ownSchemes()
{
    return registry().own;
}

bool UrlOpener::isOwnScheme(const QString& scheme)
{
    return registry().own.contains(scheme.toLower());
}

void UrlOpener::setOwnUrlHandler(std::function<void(const QUrl&)> handler)
{
    registry().ownHandler = std::move(handler);
}

void UrlOpener::setDesktopOpener(std::function<bool(const QUrl&)> opener)
{
    registry().desktopOpener = std::move(opener);
}

// Answers of the previous query must not outlive it, so the cache is emptied. The registry file
// stays loaded, since its content does not depend on the query.
void UrlOpener::setDesktopHandlerQuery(std::function<bool(const QString&)> query)
{
    Registry& r = registry();
    r.desktopQuery = std::move(query);
    r.cache.clear();
    ++r.generation;
}

bool UrlOpener::canOpenURL(const QUrl& url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    Registry& r = registry();
    if (r.own.contains(scheme))
        return true;
    if (auto it = r.cache.constFind(scheme); it != r.cache.constEnd())
        return *it;
    bool known = false;
    // On a cache miss this may wait for xdg-mime on the calling thread; whenKnown beforehand
    // avoids that.
    if (onlyTheDesktopKnows(r, scheme))
        known = r.desktopQuery ? r.desktopQuery(scheme) : askXdgMime(scheme);
    else
        known = validScheme(scheme); // the desktop always opens it, or it is listed; an invalid scheme is neither
    r.cache.insert(scheme, known);
    return known;
}

void UrlOpener::whenKnown(const QList<QUrl>& urls, std::function<void()> done)
{
    Registry& r = registry();
    QStringList asked;
    for (const QUrl& url : urls) {
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !asked.contains(scheme) && onlyTheDesktopKnows(r, scheme))
            asked.append(scheme);
    }
    if (asked.isEmpty()) {
        done();
        return;
    }
    // The query and the generation are copied here because the worker must not read the Registry,
    // which the main thread may change meanwhile.
    const std::function<bool(const QString&)> query = r.desktopQuery;
    const int generation = r.generation;
    dispatchGlobal(DispatchPriority::Default, [asked, query, generation, done] {
        QHash<QString, bool> answers;
        for (const QString& scheme : asked)
            answers.insert(scheme, query ? query(scheme) : askXdgMime(scheme));
        dispatchMain([answers, generation, done] {
            Registry& registered = registry();
            // If a reload or a new query took the generation from 3 to 4 while the worker ran, its
            // answers are dropped. `done` still runs, and the next canOpenURL asks afresh.
            if (registered.generation == generation)
                for (auto it = answers.cbegin(); it != answers.cend(); ++it)
                    registered.cache.insert(it.key(), it.value());
            done();
        });
    });
}

bool UrlOpener::openURL(const QUrl& url)
{
    if (!canOpenURL(url))
        return false;
    Registry& r = registry();
    if (r.own.contains(url.scheme().toLower())) {
        if (!r.ownHandler)
            return false;
        // As on the platform, the application hears of its own URL on a later turn, not inside the call.
        nextTurn([url] {
            // The handler is looked up when the turn comes: one installed in between gets the URL,
            // and with none left the URL is dropped although openURL returned true.
            if (auto& handler = registry().ownHandler)
                handler(url);
        });
        return true;
    }
    QUrl target = url;
    if (auto route = r.routes.constFind(url.scheme().toLower()); route != r.routes.constEnd()) {
        // The stand-in page gets the whole address the application would have received.
        target = *route;
        QUrlQuery query(target);
        query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded))));
        target.setQuery(query);
    }
    return r.desktopOpener ? r.desktopOpener(target) : openOnDesktop(target);
}
