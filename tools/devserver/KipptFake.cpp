#include "KipptFake.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace devserver {

namespace {

ServiceReply json(int status, const QJsonObject& body)
{
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact), QStringLiteral("application/json"), {}};
}

QJsonObject list(int id, const QString& title)
{
    return {{"id", id}, {"title", title}, {"resource_uri", QStringLiteral("/api/lists/%1/").arg(id)}};
}

} // namespace

QJsonObject KipptFake::settings(const QString& base) const
{
    return {{"KipptAPIBaseURL", base}};
}

ServiceReply KipptFake::handle(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (!basicAuthMatches(request, QStringLiteral("demo"), QStringLiteral("demo")))
        return json(401, {{"message", "Invalid email or password."}});
    if (request.path == QLatin1String("/api/account/"))
        return json(200, {{"username", "demo"}, {"resource_uri", "/api/users/1/"}});
    if (request.path == QLatin1String("/api/lists/")) {
        switch (m_lists) {
        case Lists::NotJson:
            return {200, "<html>lists</html>", QStringLiteral("text/html"), {}};
        case Lists::NotStrings:
            return json(200, {{"objects", QJsonArray{QJsonObject{{"title", 7}, {"resource_uri", "/api/lists/7/"}}}}});
        case Lists::Empty:
            return json(200, {{"meta", QJsonObject{{"total_count", 0}}}, {"objects", QJsonArray{}}});
        case Lists::Good:
            break;
        }
        const QJsonArray objects{list(1, QStringLiteral("Inbox")), list(2, QStringLiteral("Read Later")),
                                 list(3, QStringLiteral("Recipes"))};
        return json(200, {{"meta", QJsonObject{{"total_count", objects.size()}}}, {"objects", objects}});
    }
    if (request.path == QLatin1String("/api/clips/") && request.method == QLatin1String("POST")) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        if (!doc.isObject() || !doc.object().value("url").isString())
            return json(400, {{"message", "A clip needs a url."}});
        QJsonObject clip = doc.object();
        if (!clip.contains("list"))
            clip.insert("list", "/api/lists/1/");
        m_clips << clip;
        clip.insert("id", m_clips.size());
        return json(201, clip);
    }
    return json(404, {{"message", "Not found."}});
}

} // namespace devserver
