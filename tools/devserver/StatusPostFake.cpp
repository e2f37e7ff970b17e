#include "StatusPostFake.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace devserver {

namespace {

ServiceReply statusJson(int status, const QJsonObject& body)
{
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact), QStringLiteral("application/json"), {}};
}

// What sets the services apart: the mount point, the setting that points the application at it, the post's
// path and its text field.
struct ServiceTraits {
    const char* name;
    const char* setting;
    const char* path;
    const char* field;
};

const ServiceTraits& serviceTraits(StatusPostFake::Service service)
{
    static const ServiceTraits twitter{"twitter", "TwitterAPIBaseURL", "/1.1/statuses/update.json", "status"};
    static const ServiceTraits facebook{"facebook", "FacebookGraphBaseURL", "/me/feed", "message"};
    static const ServiceTraits weibo{"sinaweibo", "SinaWeiboAPIBaseURL", "/2/statuses/update.json", "status"};
    switch (service) {
    case StatusPostFake::Service::Twitter:
        return twitter;
    case StatusPostFake::Service::Facebook:
        return facebook;
    case StatusPostFake::Service::SinaWeibo:
        break;
    }
    return weibo;
}

} // namespace

StatusPostFake::StatusPostFake(Service service) : m_service(service) {}

QString StatusPostFake::name() const
{
    return QString::fromLatin1(serviceTraits(m_service).name);
}

QJsonObject StatusPostFake::settings(const QString& base) const
{
    return {{QString::fromLatin1(serviceTraits(m_service).setting), base}};
}

QString StatusPostFake::signIn() const
{
    return QStringLiteral("system account %1 (scripts/run --system-accounts)").arg(demoAccount(m_service).username);
}

StatusPostFake::DemoAccount StatusPostFake::demoAccount(Service service)
{
    const QString name = StatusPostFake(service).name();
    return {{QStringLiteral("demo-%1-consumer").arg(name), QStringLiteral("demo-%1-consumer-secret").arg(name),
             QStringLiteral("demo-%1-token").arg(name), QStringLiteral("demo-%1-token-secret").arg(name)},
            QStringLiteral("stowly_demo"),
            QStringLiteral("demo-%1-account").arg(name)};
}

QString StatusPostFake::postPath() const
{
    return QString::fromLatin1(serviceTraits(m_service).path);
}

QString StatusPostFake::textField() const
{
    return QString::fromLatin1(serviceTraits(m_service).field);
}

ServiceReply StatusPostFake::error(int status, const QString& message) const
{
    switch (m_service) {
    case Service::Twitter:
        return statusJson(status, {{"errors", QJsonArray{QJsonObject{{"code", status == 401 ? 32 : 131}, {"message", message}}}}});
    case Service::Facebook:
        return statusJson(status, {{"error", QJsonObject{{"message", message}, {"type", "OAuthException"}}}});
    case Service::SinaWeibo:
        break;
    }
    return statusJson(status, {{"error", message}, {"error_code", status == 401 ? 21301 : 10001}});
}

ServiceReply StatusPostFake::handle(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (request.method != QLatin1String("POST") || request.path != postPath())
        return error(404, QStringLiteral("Sorry, that page does not exist"));
    if (m_failures > 0) {
        --m_failures;
        m_problem = QStringLiteral("told to fail");
        return error(m_failureStatus, m_failureStatus == 401 ? QStringLiteral("Could not authenticate you")
                                                             : QStringLiteral("Internal error"));
    }
    // The address the client signed: this fake's mount point on the host it asked for.
    const QString url = QStringLiteral("http://") + request.headers.value(QStringLiteral("host")) + QStringLiteral("/svc/")
                        + name() + request.path;
    QMap<QString, QString> params;
    for (const auto* fields : {&request.query, &request.form})
        for (const auto& f : *fields)
            params.insert(f.first, f.second);
    m_problem = oauthProblem(request.headers.value(QStringLiteral("authorization")), request.method, url, params,
                             demoAccount(m_service).secrets);
    if (!m_problem.isEmpty())
        return error(401, QStringLiteral("Could not authenticate you"));
    const QString text = request.value(textField());
    if (text.trimmed().isEmpty()) {
        m_problem = QStringLiteral("empty text");
        return error(400, QStringLiteral("Missing status"));
    }
    m_posts << text;
    const QString id = QString::number(700000000000 + m_posts.size());
    switch (m_service) {
    case Service::Twitter:
        return statusJson(200, {{"id_str", id}, {"text", text}});
    case Service::Facebook:
        return statusJson(200, {{"id", id}});
    case Service::SinaWeibo:
        break;
    }
    return statusJson(200, {{"idstr", id}, {"text", text}});
}

} // namespace devserver
