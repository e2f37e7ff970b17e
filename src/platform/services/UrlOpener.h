#pragma once
// Opening URLs outside the app and asking whether one can be opened, as the platform's application object
// does. `openURL` hands the application's own schemes to the application itself (the handler the application
// object installs reaches its delegate's open-URL entry on a later turn) and every other scheme it knows to the
// desktop (QDesktopServices, or xdg-open without a GUI application). In test runs $STW_DESKTOP_OPEN_LOG names a
// file that gets the desktop's URLs instead, one a line (the end-to-end tests read what the program opened).
//
// `canOpenURL` answers from a registry of known schemes, cached per scheme:
//   - the application's own schemes (registerOwnScheme);
//   - http, https and mailto, which the desktop always opens;
//   - the schemes listed in the registry file (<Application Support>/url-schemes: one scheme a line, "#"
//     starts a comment), which tests and developers fill (e.g. "ihttp" to pretend another reader is there);
//     a scheme may be followed by a web page on this machine ("drafts http://127.0.0.1:8080/svc/apps/drafts"),
//     which then stands in for the application: `openURL` opens that page with the whole address as its "url"
//     field (the demo's stand-ins for other apps; a page elsewhere is refused and the line ignored);
//   - the desktop's registered handlers, asked once per scheme with `xdg-mime query default
//     x-scheme-handler/<scheme>` where xdg-mime exists ($STW_URL_DESKTOP_QUERY=0 turns this off). That takes a
//     helper program a second or more: `whenKnown` asks it on a worker thread, so the main thread need not wait.
// Main thread only.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class UrlOpener {
public:
    static bool openURL(const QUrl& url);
    static bool canOpenURL(const QUrl& url);
    // Asks the desktop, on a worker thread, about the schemes of `urls` that only it can answer and that have no
    // cached answer, then runs `done` on the main thread with every answer cached (so `canOpenURL` answers them
    // at once). With nothing to ask, `done` runs at once.
    static void whenKnown(const QList<QUrl>& urls, std::function<void()> done);

    static void registerOwnScheme(const QString& scheme);
    static QStringList ownSchemes();
    static bool isOwnScheme(const QString& scheme);
    // Receives the URLs of the own schemes that `openURL` was asked to open.
    static void setOwnUrlHandler(std::function<void(const QUrl&)> handler);

    // Who opens the URLs for the desktop (tests record them); the default is QDesktopServices.
    static void setDesktopOpener(std::function<bool(const QUrl&)> opener);
    // Who answers whether the desktop has a handler for a scheme; the default asks xdg-mime. For `whenKnown` it
    // answers on a worker thread.
    static void setDesktopHandlerQuery(std::function<bool(const QString& scheme)> query);

    static QString registryFile();
    // Forgets the cached answers and reads the registry file again.
    static void reloadRegistry();
};
