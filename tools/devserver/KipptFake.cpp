/*
 * Answers a small bookmark API for a caller whose login has already been checked and arrives as a
 * flag. The lists are fixed and their reply follows the chosen mode, while clips are kept in
 * memory in the order they came.
 */
#include "KipptFake.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace devserver {

namespace {

QJsonObject kipptList(int id, const QString& title)
{
    return {{"id", id}, {"title", title}, {"resource_uri", QStringLiteral("/api/lists/%1/").arg(id)}};
}

} // namespace

QJsonObject KipptFake::settings(const QString& base) const
{
    return {{"KipptAPIBaseURL", base}};
}

ServiceReply KipptFake::answer(const ServiceRequest& request, bool signedIn)
{
    // Comes before the paths, so even an unknown path gets 401 without a login.
    if (!signedIn)
        return jsonReply(401, {{"message", "Invalid email or password."}});
    if (request.path == QLatin1String("/api/account/"))
        return jsonReply(200, {{"username", username()}, {"resource_uri", "/api/users/1/"}});
    if (request.path == QLatin1String("/api/lists/")) {
        switch (m_lists) {
        case Lists::NotJson:
            return {200, "<html>lists</html>", QStringLiteral("text/html"), {}};
        case Lists::NotStrings:
            // The title is a number on purpose, while the address stays a string.
            return jsonReply(200, {{"objects", QJsonArray{QJsonObject{{"title", 7}, {"resource_uri", "/api/lists/7/"}}}}});
        case Lists::Empty:
            return jsonReply(200, {{"meta", QJsonObject{{"total_count", 0}}}, {"objects", QJsonArray{}}});
        case Lists::Good:
            break;
        }
        const QJsonArray objects{kipptList(1, QStringLiteral("Inbox")), kipptList(2, QStringLiteral("Read Later")),
                                 kipptList(3, QStringLiteral("Recipes"))};
        return jsonReply(200, {{"meta", QJsonObject{{"total_count", objects.size()}}}, {"objects", objects}});
    }
    if (request.path == QLatin1String("/api/clips/") && request.method == QLatin1String("POST")) {
        const QJsonDocument doc = QJsonDocument::fromJson(request.body);
        // Text that does not parse gives a null document, which isObject() refuses as well. An
        // empty string still counts as a url.
        if (!doc.isObject() || !doc.object().value("url").isString())
            return jsonReply(400, {{"message", "A clip needs a url."}});
        QJsonObject clip = doc.object();
        // A clip that names no list goes to list 1, "Inbox" in the good reply.
        if (!clip.contains("list"))
            clip.insert("list", "/api/lists/1/");
        // Stored before the id is added, so clips() shows the sent fields and the list but not the
        // id from this reply. The size is read after the append: the first clip gets id 1.
        m_clips << clip;
        clip.insert("id", m_clips.size());
        return jsonReply(201, clip);
    }
    return jsonReply(404, {{"message", "Not found."}});
}

} // namespace devserver
