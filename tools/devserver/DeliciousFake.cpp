/*
 * Answers two calls of a bookmark service from fixed texts: a time check, and an add that stores
 * the url in memory before it chooses the XML or the HTML reply, so bookmarks() lists it in both
 * cases.
 */
#include "DeliciousFake.h"

namespace devserver {

QJsonObject DeliciousFake::settings(const QString& base) const
{
    return {{"DeliciousAPIBaseURL", base}};
}

ServiceReply DeliciousFake::answer(const ServiceRequest& request, bool signedIn)
{
    if (request.path == QLatin1String("/v1/posts/update")) {
        if (!signedIn)
            return xmlReply(200, "<result code=\"access denied\" />");
        return xmlReply(200, "<update time=\"2013-01-01T00:00:00Z\" inboxnew=\"0\" />");
    }
    if (request.path == QLatin1String("/v1/posts/add")) {
        if (!signedIn)
            return xmlReply(401, "<result code=\"access denied\" />");
        const QString url = request.value(QStringLiteral("url"));
        // An empty url is refused inside a 200 reply and not stored; a client has to read the
        // result code.
        if (url.isEmpty())
            return xmlReply(200, "<result code=\"something went wrong\" />");
        m_bookmarks << url;
        if (m_reply == Reply::Html)
            return {200, "<html><body><p>Bookmark saved.</p></body></html>", QStringLiteral("text/html"), {}};
        return xmlReply(200, "<result code=\"done\" />");
    }
    return xmlReply(404, "<result code=\"not found\" />");
}

} // namespace devserver
