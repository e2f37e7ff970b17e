#include "app/STWSingleInstance.h"

#include "app/STWOpenURLHandler.h"
#include "platform/services/UrlHandoff.h"

QString STWSingleInstance::serverName()
{
    return UrlHandoff::defaultServerName();
}

STWStartDecision STWSingleInstance::start(const QStringList& positionalArguments, const QString& socketPath,
                                          const QString& sourceApplication)
{
    STWStartDecision decision;
    for (const QString& argument : positionalArguments) {
        const QUrl url(argument, QUrl::StrictMode);
        if (!url.isValid() || !STWOpenURLHandler::ownSchemes().contains(url.scheme())) {
            decision.outcome = STWStartDecision::BadArguments;
            decision.error = QStringLiteral("stowly: cannot open \"%1\": only stowly:, stowly-oauth-v1: and "
                                            "marginote: URLs can be given")
                                 .arg(argument.left(200));
            decision.urls.clear();
            return decision;
        }
        decision.urls.append(url);
    }
    if (!decision.urls.isEmpty()
        && UrlHandoff::handToRunningInstance(socketPath.isEmpty() ? serverName() : socketPath, decision.urls, sourceApplication))
        decision.outcome = STWStartDecision::HandedOver;
    return decision;
}
