#include "platform/web/WebViewSchemes.h"
#include "platform/web/ConfinedFileScheme.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

#include <atomic>

namespace ui {

namespace {
std::atomic<bool> g_registered{false};

QStringList& customSchemes()
{
    static QStringList schemes{
        QStringLiteral("x-mgn-cmd"),       QStringLiteral("ismgn"),     QStringLiteral("stowly"),
        QStringLiteral("marginote"),       QStringLiteral("stowly-oauth-v1"),
    };
    return schemes;
}

} // namespace

const QStringList& webViewCustomSchemes()
{
    return customSchemes();
}

void addWebViewCustomSchemes(const QStringList& schemes)
{
    if (g_registered.load()) {
        qWarning("addWebViewCustomSchemes: called after the schemes were registered; ignored");
        return;
    }
    for (const QString& scheme : schemes) {
        const QString name = scheme.toLower();
        if (!name.isEmpty() && !customSchemes().contains(name))
            customSchemes() << name;
    }
}

void registerWebViewSchemes()
{
    if (g_registered.exchange(true))
        return;
    if (QCoreApplication::instance())
        qWarning("registerWebViewSchemes: called after the application object was made; the engine ignores it");
    for (const QString& name : webViewCustomSchemes()) {
        QWebEngineUrlScheme scheme(name.toLatin1());
        // Opaque URLs ("x-mgn-cmd:boot", "ISMGN:READY||a|b"): everything after the colon is kept as the path.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    // Served files (ConfinedFileScheme): ordinary addresses with a host, so relative links resolve inside the
    // root; no flag gives their pages access to local files.
    QWebEngineUrlScheme served(ConfinedFileScheme::scheme().toLatin1());
    served.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    served.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    QWebEngineUrlScheme::registerScheme(served);
}

bool webViewSchemesRegistered()
{
    return g_registered.load();
}

} // namespace ui
