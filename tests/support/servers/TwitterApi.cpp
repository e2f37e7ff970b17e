#include "support/servers/TwitterApi.h"

#include "devserver/OAuthCheck.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace test {

namespace {

QString header(const httplib::Request& request, const char* name)
{
    return QString::fromStdString(request.get_header_value(name));
}

void twitterError(httplib::Response& res, int status, int code, const char* message)
{
    res.status = status;
    res.set_content(QStringLiteral("{\"errors\":[{\"code\":%1,\"message\":\"%2\"}]}")
                        .arg(code)
                        .arg(QLatin1String(message))
                        .toStdString(),
                    "application/json");
}

} // namespace

TwitterApi::TwitterApi()
{
    server_.server().Get("/1.1/statuses/show.json", [this](const httplib::Request& req, httplib::Response& res) {
        const QString url = server_.baseUrl() + QString::fromStdString(req.path);
        const bool ok = authorized(req, url);
        std::lock_guard lock(mutex_);
        ++shows_;
        authorizations_.append(header(req, "Authorization"));
        if (rejectShows_ > 0) {
            --rejectShows_;
            res.status = 401;
            return;
        }
        if (!ok) {
            res.status = 401;
            res.set_content("{\"errors\":[{\"code\":89,\"message\":\"Invalid or expired token.\"}]}",
                            "application/json");
            return;
        }
        const QString id = QString::fromStdString(req.get_param_value("id"));
        if (!tweets_.contains(id) || req.get_param_value("include_entities") != "1") {
            res.status = 404;
            return;
        }
        res.set_content(stdString(tweets_.value(id)), "application/json; charset=utf-8");
    });
    server_.server().Get(R"(/profile_images/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        const QString name = QString::fromStdString(req.matches[1]);
        std::function<void(const QString&)> hook;
        {
            std::lock_guard lock(mutex_);
            hook = profileImageHook_;
        }
        if (hook)
            hook(name);
        std::lock_guard lock(mutex_);
        ++imageRequests_;
        if (!images_.contains(name)) {
            res.status = 404;
            return;
        }
        res.set_content(stdString(images_.value(name)), "image/png");
    });
    server_.server().Post("/1.1/statuses/update.json", [this](const httplib::Request& req, httplib::Response& res) {
        write(req, res, [&](httplib::Response& out) {
            const QString text = QString::fromStdString(req.get_param_value("status"));
            if (text.trimmed().isEmpty())
                return twitterError(out, 400, 170, "Missing required parameter: status.");
            if (!posted_.isEmpty() && posted_.last() == text)
                return twitterError(out, 403, 187, "Status is a duplicate.");
            posted_.append(text);
            const QString id = QString::number(nextTweetId_++);
            QJsonObject object{{"id_str", id}, {"text", text}};
            if (req.has_param("in_reply_to_status_id"))
                object["in_reply_to_status_id_str"] = QString::fromStdString(req.get_param_value("in_reply_to_status_id"));
            const QByteArray tweet = QJsonDocument(object).toJson(QJsonDocument::Compact);
            tweets_.insert(id, tweet);
            out.set_content(stdString(tweet), "application/json; charset=utf-8");
        });
    });
    server_.server().Post(R"(/1.1/statuses/retweet/(\d+)\.json)", [this](const httplib::Request& req, httplib::Response& res) {
        const QString id = QString::fromStdString(req.matches[1]);
        write(req, res, [&](httplib::Response& out) {
            if (!tweets_.contains(id))
                return twitterError(out, 404, 144, "No status found with that ID.");
            if (retweeted_.contains(id))
                return twitterError(out, 403, 327, "You have already retweeted this Tweet.");
            retweeted_.insert(id);
            out.set_content(stdString("{\"id_str\":\"" + QByteArray::number(nextTweetId_++) + "\",\"retweeted_status\":"
                                + tweets_.value(id) + "}"),
                            "application/json; charset=utf-8");
        });
    });
    server_.server().Post(R"(/1.1/favorites/(create|destroy)\.json)", [this](const httplib::Request& req, httplib::Response& res) {
        const bool create = req.matches[1] == "create";
        const QString id = QString::fromStdString(req.get_param_value("id"));
        write(req, res, [&](httplib::Response& out) {
            if (!tweets_.contains(id))
                return twitterError(out, 404, 144, "No status found with that ID.");
            if (create && favorited_.contains(id))
                return twitterError(out, 403, 139, "You have already favorited this status.");
            if (!create && !favorited_.contains(id))
                return twitterError(out, 404, 144, "No status found with that ID.");
            if (create)
                favorited_.insert(id);
            else
                favorited_.remove(id);
            out.set_content(stdString(tweets_.value(id)), "application/json; charset=utf-8");
        });
    });
    server_.server().Post("/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        const QString expected = QStringLiteral("Basic ")
            + QString::fromLatin1((encode(consumerKey_) + QLatin1Char(':') + encode(consumerSecret_)).toUtf8().toBase64());
        if (header(req, "Authorization") != expected || req.body != "grant_type=client_credentials"
            || !header(req, "Content-Type").startsWith(QLatin1String("application/x-www-form-urlencoded"))) {
            res.status = 403;
            return;
        }
        ++tokens_;
        bearer_ = QStringLiteral("token-%1").arg(tokens_);
        const QString body = QStringLiteral("{\"token_type\":\"bearer\",\"access_token\":\"%1\"}").arg(bearer_);
        res.set_content(stdString(body.toUtf8()), "application/json");
    });
}

TwitterApi::~TwitterApi()
{
    stop();
}

bool TwitterApi::start()
{
    return server_.start();
}

void TwitterApi::stop()
{
    server_.stop();
}

void TwitterApi::write(const httplib::Request& req, httplib::Response& res,
                       const std::function<void(httplib::Response&)>& apply)
{
    const QString url = server_.baseUrl() + QString::fromStdString(req.path);
    // Writes act for a user: only a user's OAuth signature will do.
    const bool signedByUser = header(req, "Authorization").startsWith(QLatin1String("OAuth ")) && authorized(req, url);
    std::lock_guard lock(mutex_);
    ++writes_;
    if (failWrites_ > 0) {
        --failWrites_;
        return twitterError(res, failWriteStatus_, 131, "Internal error.");
    }
    if (!signedByUser)
        return twitterError(res, header(req, "Authorization").startsWith(QLatin1String("Bearer ")) ? 403 : 401, 220,
                            "Your credentials do not allow access to this resource.");
    apply(res);
}

void TwitterApi::failNextWrites(int count, int status)
{
    std::lock_guard lock(mutex_);
    failWrites_ = count;
    failWriteStatus_ = status;
}

QList<QString> TwitterApi::postedStatuses() const
{
    std::lock_guard lock(mutex_);
    return posted_;
}

bool TwitterApi::isRetweeted(const QString& id) const
{
    std::lock_guard lock(mutex_);
    return retweeted_.contains(id);
}

bool TwitterApi::isFavorited(const QString& id) const
{
    std::lock_guard lock(mutex_);
    return favorited_.contains(id);
}

int TwitterApi::writeCount() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

void TwitterApi::setConsumer(const QString& key, const QString& secret)
{
    std::lock_guard lock(mutex_);
    consumerKey_ = key;
    consumerSecret_ = secret;
}

void TwitterApi::setUserToken(const QString& token, const QString& secret)
{
    std::lock_guard lock(mutex_);
    userToken_ = token;
    userSecret_ = secret;
}

void TwitterApi::setBearerToken(const QString& token)
{
    std::lock_guard lock(mutex_);
    bearer_ = token;
}

QString TwitterApi::bearerToken() const
{
    std::lock_guard lock(mutex_);
    return bearer_;
}

void TwitterApi::addTweet(const QString& id, const QByteArray& json)
{
    std::lock_guard lock(mutex_);
    tweets_.insert(id, json);
}

void TwitterApi::addProfileImage(const QString& name, const QByteArray& bytes)
{
    std::lock_guard lock(mutex_);
    images_.insert(name, bytes);
}

void TwitterApi::setProfileImageHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(mutex_);
    profileImageHook_ = std::move(hook);
}

int TwitterApi::profileImageCount() const
{
    std::lock_guard lock(mutex_);
    return imageRequests_;
}

void TwitterApi::rejectNextShows(int count)
{
    std::lock_guard lock(mutex_);
    rejectShows_ = count;
}

int TwitterApi::showCount() const
{
    std::lock_guard lock(mutex_);
    return shows_;
}

int TwitterApi::tokenCount() const
{
    std::lock_guard lock(mutex_);
    return tokens_;
}

QList<QString> TwitterApi::showAuthorizations() const
{
    std::lock_guard lock(mutex_);
    return authorizations_;
}

QString TwitterApi::lastOAuthProblem() const
{
    std::lock_guard lock(mutex_);
    return oauthProblem_;
}

QString TwitterApi::encode(const QString& text)
{
    return devserver::oauthEncode(text);
}

QString TwitterApi::oauthSignature(const QString& method, const QString& url, const QMap<QString, QString>& params,
                                   const QString& consumerSecret, const QString& tokenSecret)
{
    return devserver::oauthSignature(method, url, params, consumerSecret, tokenSecret);
}

QMap<QString, QString> TwitterApi::oauthHeaderFields(const QString& authorization)
{
    return devserver::oauthHeaderFields(authorization);
}

bool TwitterApi::authorized(const httplib::Request& req, const QString& url)
{
    const QString authorization = header(req, "Authorization");
    std::lock_guard lock(mutex_);
    if (authorization.startsWith(QLatin1String("Bearer ")))
        return !bearer_.isEmpty() && authorization == QStringLiteral("Bearer ") + bearer_;
    QMap<QString, QString> params;
    for (const auto& [name, value] : req.params)
        params.insert(QString::fromStdString(name), QString::fromStdString(value));
    oauthProblem_ = devserver::oauthProblem(authorization, QString::fromStdString(req.method), url, params,
                                            {consumerKey_, consumerSecret_, userToken_, userSecret_});
    return oauthProblem_.isEmpty();
}

} // namespace test
