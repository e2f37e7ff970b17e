/*
 * Answers the bookmark calls in a fixed order: first the login, then the busy state, then the
 * path. A bookmark is therefore kept only for a signed-in call while the service is not busy.
 */
#include "PinboardFake.h"

namespace devserver {

QJsonObject PinboardFake::settings(const QString& base) const
{
    return {{"PinboardAPIBaseURL", base}};
}

ServiceReply PinboardFake::answer(const ServiceRequest& request, bool signedIn)
{
    if (!signedIn)
        return {401, "401 Forbidden", QStringLiteral("text/plain"), {}};
    if (m_busy)
        return {429, "Too Many Requests", QStringLiteral("text/plain"), {{QStringLiteral("Retry-After"), "3"}}};
    if (request.path == QLatin1String("/v1/posts/get"))
        return xmlReply(200, "<posts user=\"" + username().toHtmlEscaped().toUtf8() + "\" />");
    if (request.path == QLatin1String("/v1/posts/add")) {
        const QString url = request.value(QStringLiteral("url"));
        // A missing field is reported inside the XML with status 200, so a client has to read the
        // result code.
        if (url.isEmpty() || request.value(QStringLiteral("description")).isNull())
            return xmlReply(200, "<result code=\"missing url or description\" />");
        // Saved before the reply is chosen, so the HTML variant also leaves a bookmark behind.
        m_bookmarks.append({url, request.value(QStringLiteral("description"))});
        if (m_reply == Reply::Html)
            return {200, "<html><body>saved</body></html>", QStringLiteral("text/html"), {}};
        return xmlReply(200, "<result code=\"done\" />");
    }
    return {404, "Not Found", QStringLiteral("text/plain"), {}};
}

} // namespace devserver
