#include "platform/web/WebViewSchemes.h"
#include "platform/web/ConfinedFileScheme.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>
#include <QtGlobal>

#include <atomic>

namespace ui {

namespace {
std::atomic<bool> g_registered{false};
}

const QStringList& webViewCustomSchemes()
{
    static const QStringList schemes{
        QStringLiteral("x-mgn-cmd"),       QStringLiteral("ismgn"),     QStringLiteral("stowly"),
        QStringLiteral("marginote"),       QStringLiteral("stowly-oauth-v1"),
    };
    return schemes;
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
