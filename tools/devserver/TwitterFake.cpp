/*
 * Plays the Twitter calls the application makes, on top of the status posts of StatusPostFake.
 * handle() picks a handler by method and path and leaves the rest to the base class. Users sign in
 * with a request token, the Consent page and a verifier, or with xAuth; either way newUserToken
 * issues a token that signedByAccount accepts through issuedTokenSecret. Tweets, pictures and
 * tokens live in memory under the base's m_mutex. That mutex is not recursive: handlers lock it
 * themselves or run inside signedWrite, which holds it, and helpers such as newUserToken expect it
 * held.
 */
#include "TwitterFake.h"

#include "DemoSite.h"
#include "Registry.h"
#include "SecretLedger.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace devserver {

namespace {

ServiceReply jsonBody(const QByteArray& json)
{
    return {200, json, QStringLiteral("application/json; charset=utf-8"), {}};
}

ServiceReply empty(int status)
{
    return {status, {}, QStringLiteral("text/plain"), {}};
}

// The users a follow may name, besides the demo user: screen name -> id.
const QMap<QString, QString>& knownUsers()
{
    static const QMap<QString, QString> users{{QString::fromLatin1(TwitterFake::kFollowScreenName), QStringLiteral("910000002")},
                                              {QStringLiteral("stowaway"), QStringLiteral("910000003")}};
    return users;
}

QString verifyCredentialsPath()
{
    // Shared by the route in handle() and by upload(), which requires a client to name this same
    // path.
    return QStringLiteral("/1.1/account/verify_credentials.json");
}

} // namespace

// The authorization page of the three-legged sign-in; the request tokens it answers for are the fake's.
class TwitterFake::Consent : public ConsentFake {
public:
    explicit Consent(TwitterFake& owner)
        : ConsentFake(QStringLiteral("Twitter"), {QStringLiteral("Read Tweets and see who you follow"),
                                                  QStringLiteral("Follow people for you"), QStringLiteral("Post Tweets for you")}),
          m_owner(owner)
    {
    }
    QString name() const override { return m_owner.name(); }
    QJsonObject settings(const QString&) const override { return {}; }
    QString signIn() const override { return {}; }
    ServiceReply handle(const ServiceRequest& request) override { return consent(request); }
    ServiceReply callback() const { return callbackPage(); }

protected:
    ConsentCheck checkConsent(const ServiceRequest& request) const override
    {
        // Locks the owner's mutex, so the page must be served with that mutex free; handle() holds
        // none when it passes the request on. The owner's consentProblem and answerTarget take no
        // lock of their own.
        std::lock_guard lock(m_owner.m_mutex);
        return {QStringLiteral("consumer"), m_owner.consentProblem(request)};
    }
    QString answerTarget(const ServiceRequest& request, bool allowed) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        return m_owner.answerTarget(request, allowed);
    }

private:
    TwitterFake& m_owner;
};

// The page stores the reference and nothing more at this point, so it may be made while the fake
// is still being built.
TwitterFake::TwitterFake() : StatusPostFake(Service::Twitter), m_consent(std::make_unique<Consent>(*this))
{
    addAccountPictures(QString::fromLatin1(kDemoScreenName), 5100);
    addSystemAccount(QString::fromLatin1(kSecondScreenName), QString::fromLatin1(kSecondToken),
                     QString::fromLatin1(kSecondTokenSecret));
}

// Takes no lock: the constructor calls it before the object is shared, addSystemAccount with
// m_mutex held. Both sizes come from one seed, and dropping _normal from the name leads from the
// 48 pixel picture to the 400 pixel one.
void TwitterFake::addAccountPictures(const QString& screenName, int seed)
{
    m_images.insert(screenName + QStringLiteral("_normal.jpg"), avatarJpeg(seed, 48));
    m_images.insert(screenName + QStringLiteral(".jpg"), avatarJpeg(seed, 400));
}

void TwitterFake::addSystemAccount(const QString& screenName, const QString& token, const QString& secret)
{
    std::lock_guard lock(m_mutex);
    SecretLedger::record(QStringLiteral("access token"), token);
    SecretLedger::record(QStringLiteral("access token secret"), secret);
    m_systemAccounts.insert(token, {secret, screenName});
    // The size counts the account just added: the first gets seed 5102, the next 5103, apart from
    // the demo user's 5100. Adding a known token again replaces its entry and leaves the size as
    // it was.
    addAccountPictures(screenName, 5101 + int(m_systemAccounts.size()));
}

// Defined here because the unique_ptr must see the whole of Consent to delete it, and that class
// is complete only in this file.
TwitterFake::~TwitterFake() = default;

QJsonObject TwitterFake::settings(const QString& base) const
{
    std::lock_guard lock(m_mutex);
    // The consumer the application reads tweets with (an application token from oauth2/token).
    return {{"TwitterAPIBaseURL", base},
            {"TwitterConsumerKey", m_account.consumerKey},
            {"TwitterConsumerSecret", m_account.consumerSecret},
            {"TwitterCallbackURL", base + "/callback"},
            {"TwitterImageHostBaseURL", base + "/echo"}};
}

QString TwitterFake::signIn() const
{
    return StatusPostFake::signIn() + QStringLiteral("; or user %1, password %2; tweets are read with the demo consumer")
                                          .arg(QLatin1String(kDemoScreenName), QLatin1String(kDemoPassword));
}

void TwitterFake::addDemoTweet()
{
    // $BASE stands for the mount address, which is known only once a request comes; show() fills
    // it in.
    addTweet(QStringLiteral("4242"),
             QJsonDocument(QJsonObject{
                               {"id_str", "4242"},
                               {"text", "Saved three long reads for the train home. Offline at last, and the tunnel "
                                        "no longer matters."},
                               {"created_at", "Mon Dec 14 09:00:00 +0000 2026"},
                               {"user", QJsonObject{{"screen_name", "stowaway"},
                                                    {"name", "Stowaway"},
                                                    {"profile_image_url", "$BASE/profile_images/stowaway_normal.png"}}}})
                 .toJson(QJsonDocument::Compact));
    addProfileImage(QStringLiteral("stowaway_normal.png"), demo::pngImage(4242, 48, 48));
    addProfileImage(QStringLiteral("stowaway_reasonably_small.png"), demo::pngImage(4242, 128, 128));
}

ServiceReply TwitterFake::handle(const ServiceRequest& request)
{
    static const QRegularExpression image(QStringLiteral("^/profile_images/([A-Za-z0-9_.-]+)$"));
    static const QRegularExpression retweetPath(QStringLiteral(R"(^/1\.1/statuses/retweet/(\d+)\.json$)"));
    static const QRegularExpression favoritePath(QStringLiteral(R"(^/1\.1/favorites/(create|destroy)\.json$)"));
    static const QRegularExpression followPath(QStringLiteral(R"(^/1\.1/friendships/create(?:/([A-Za-z0-9_]+))?\.json$)"));
    static const QRegularExpression picturePath(QStringLiteral(R"(^/echo/images/(\d+)\.jpg$)"));
    // A path with the wrong method matches no branch and ends in StatusPostFake::handle, apart
    // from /oauth/authorize, which takes any method. No lock is held here, since the handlers take
    // it themselves.
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    if (request.path == QLatin1String("/oauth/authorize"))
        return m_consent->handle(request);
    if (get && request.path == QLatin1String("/callback"))
        return m_consent->callback();
    if (post && request.path == QLatin1String("/oauth/request_token"))
        return requestToken(request);
    if (post && request.path == QLatin1String("/oauth/access_token"))
        return accessToken(request);
    if (get && request.path == verifyCredentialsPath())
        return verifyCredentials(request);
    if (const auto m = followPath.match(request.path); post && m.hasMatch())
        return follow(request, m.captured(1));
    if (post && request.path == QLatin1String("/echo/api/2/upload.xml"))
        return upload(request);
    if (const auto m = picturePath.match(request.path); get && m.hasMatch())
        return picture(m.captured(1));
    if (get && request.path == QLatin1String("/1.1/statuses/show.json"))
        return show(request);
    if (const auto m = image.match(request.path); get && m.hasMatch())
        return profileImage(m.captured(1));
    if (post && request.path == QLatin1String("/oauth2/token"))
        return token(request);
    if (const auto m = retweetPath.match(request.path); post && m.hasMatch())
        return retweet(request, m.captured(1));
    if (const auto m = favoritePath.match(request.path); post && m.hasMatch())
        return favorite(request, m.captured(1) == QLatin1String("create"));
    return StatusPostFake::handle(request);
}

ServiceReply TwitterFake::show(const ServiceRequest& request)
{
    const QString authorization = request.headers.value(QStringLiteral("authorization"));
    std::lock_guard lock(m_mutex);
    // Counted and recorded before the checks, so showCount and showAuthorizations cover refused
    // requests too.
    ++m_shows;
    m_authorizations.append(authorization);
    // After rejectNextShows(2) two requests get 401 without their credentials being looked at, so
    // their nonces stay unused; the third is checked as usual.
    if (m_rejectShows > 0) {
        --m_rejectShows;
        return empty(401);
    }
    if (authorization.startsWith(QLatin1String("Bearer "))) {
        // An empty m_bearer means that no bearer token is accepted, and the test for it keeps a
        // header with nothing after "Bearer " from matching.
        if (m_bearer.isEmpty() || authorization != QStringLiteral("Bearer ") + m_bearer)
            return error(401, QStringLiteral("Invalid or expired token."), 89);
    } else if (!signedByAccount(request)) {
        return signatureRefusal(QStringLiteral("Invalid or expired token."), 89);
    }
    const QString id = request.value(QStringLiteral("id"));
    // A request without include_entities=1 gets the same 404 as an unknown tweet.
    if (!m_tweets.contains(id) || request.value(QStringLiteral("include_entities")) != QLatin1String("1"))
        return error(404, QStringLiteral("No status found with that ID."), 144);
    // Replaced in a copy: the stored tweet keeps $BASE, so it fits whatever address the next
    // request came in on.
    return jsonBody(QByteArray(m_tweets.value(id)).replace("$BASE", request.mountUrl.toUtf8()));
}

ServiceReply TwitterFake::profileImage(const QString& name)
{
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(m_mutex);
        // The hook is copied under the lock and called without it, so it may block or call the
        // fake's locking methods; under the lock, such a call would deadlock.
        hook = m_profileImageHook;
    }
    if (hook)
        hook(name);
    // A failure is taken after the hook ran and returns before the count: profileImageCount leaves
    // it out, but counts requests for unknown names.
    if (const auto failure = m_pictureFailures.take(); failure != AvatarFailures::Kind::None)
        return AvatarFailures::reply(failure);
    std::lock_guard lock(m_mutex);
    ++m_imageRequests;
    if (!m_images.contains(name))
        return empty(404);
    return {200, m_images.value(name), name.endsWith(QLatin1String(".jpg")) ? QStringLiteral("image/jpeg") : QStringLiteral("image/png"), {}};
}

ServiceReply TwitterFake::token(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Key and secret are encoded one by one before they are joined, so a colon inside either can't
    // be mistaken for the separator. For key k and secret s the header is "Basic azpz", the Base64
    // of k:s.
    const QString expected = QStringLiteral("Basic ")
        + QString::fromLatin1((oauthEncode(m_account.consumerKey) + QLatin1Char(':') + oauthEncode(m_account.consumerSecret))
                                  .toUtf8()
                                  .toBase64());
    if (request.headers.value(QStringLiteral("authorization")) != expected
        || request.body != "grant_type=client_credentials"
        || !request.headers.value(QStringLiteral("content-type")).startsWith(QLatin1String("application/x-www-form-urlencoded")))
        return empty(403);
    ++m_tokens;
    // The new token replaces the old one, so show() refuses token-1 once token-2 is out.
    // setBearerToken leaves this numbering alone.
    m_bearer = QStringLiteral("token-%1").arg(m_tokens);
    SecretLedger::record(QStringLiteral("bearer token"), m_bearer);
    return jsonBody(QJsonDocument(QJsonObject{{"token_type", "bearer"}, {"access_token", m_bearer}}).toJson(QJsonDocument::Compact));
}

ServiceReply TwitterFake::retweet(const ServiceRequest& request, const QString& id)
{
    // signedWrite runs this under m_mutex, so it reads the members directly; calling a method that
    // locks, such as isRetweeted, would deadlock.
    return signedWrite(request, [&] {
        if (!m_tweets.contains(id))
            return error(404, QStringLiteral("No status found with that ID."), 144);
        if (m_retweeted.contains(id))
            return error(403, QStringLiteral("You have already retweeted this Tweet."), 327);
        m_retweeted.insert(id);
        // The number moves on only for a retweet that was taken, not for a refused one.
        return jsonBody("{\"id_str\":\"" + QByteArray::number(m_nextRetweetId++) + "\",\"retweeted_status\":"
                        + m_tweets.value(id) + "}");
    });
}

ServiceReply TwitterFake::favorite(const ServiceRequest& request, bool create)
{
    const QString id = request.value(QStringLiteral("id"));
    return signedWrite(request, [&] {
        // A tweet that is known but not a favorite can't be destroyed and gets the 404 of an
        // unknown one; creating it twice gets 403. So create, destroy, create works.
        if (!m_tweets.contains(id) || (!create && !m_favorited.contains(id)))
            return error(404, QStringLiteral("No status found with that ID."), 144);
        if (create && m_favorited.contains(id))
            return error(403, QStringLiteral("You have already favorited this status."), 139);
        if (create)
            m_favorited.insert(id);
        else
            m_favorited.remove(id);
        return jsonBody(m_tweets.value(id));
    });
}

ServiceReply TwitterFake::posted(const ServiceRequest& request, const QString& text, const QString& id)
{
    QJsonObject tweet{{"id_str", id}, {"text", text}};
    const QString replyTo = request.value(QStringLiteral("in_reply_to_status_id"));
    if (!replyTo.isNull())
        tweet["in_reply_to_status_id_str"] = replyTo;
    const QByteArray json = QJsonDocument(tweet).toJson(QJsonDocument::Compact);
    // Storing the post lets show, retweet and favorite find it by the id just given.
    m_tweets.insert(id, json);
    return jsonBody(json);
}

ServiceReply TwitterFake::requestToken(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Signed by the consumer alone.
    if (!signedBy(request, {m_account.consumerKey, m_account.consumerSecret, {}, {}}))
        return signatureRefusal(QStringLiteral("Could not authenticate you."), 32);
    // The header's callback goes before one sent as a field; with neither, or with oob, the user
    // ends on the fake's own callback page.
    QString callback = oauthHeaderFields(request.headers.value(QStringLiteral("authorization"))).value(QStringLiteral("oauth_callback"));
    if (callback.isEmpty())
        callback = request.value(QStringLiteral("oauth_callback"));
    if (callback.isEmpty() || callback == QLatin1String("oob"))
        callback = request.mountUrl + QStringLiteral("/callback");
    return m_requestTokens.issue(callback);
}

QString TwitterFake::consentProblem(const ServiceRequest& request) const
{
    if (!m_requestTokens.awaitsConsent(request.value(QStringLiteral("oauth_token"))))
        return QStringLiteral("This page is no longer valid. It looks like someone already used the token information "
                              "you provided. Please return to Stowly and try again.");
    return {};
}

QString TwitterFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    return m_requestTokens.answer(request.value(QStringLiteral("oauth_token")), allowed, true);
}

QString TwitterFake::issuedTokenSecret(const QString& token) const
{
    // System accounts come first, then tokens from a sign-in. An unknown token gives a null
    // string, which the base class takes as none.
    if (m_systemAccounts.contains(token))
        return m_systemAccounts.value(token).secret;
    return m_userTokens.value(token);
}

// Called with m_mutex held. Earlier tokens stay in m_userTokens, so several sign-ins work side by
// side until revokeUserTokens clears them. The token starts with the user's id.
ServiceReply TwitterFake::newUserToken()
{
    const QString token = QStringLiteral("%1-%2").arg(QLatin1String(kDemoUserId), randomHex(16));
    m_userTokens.insert(token, randomHex(20));
    SecretLedger::record(QStringLiteral("access token"), token);
    SecretLedger::record(QStringLiteral("access token secret"), m_userTokens.value(token));
    return formReply(200, {{"oauth_token", token},
                     {"oauth_token_secret", m_userTokens.value(token)},
                     {"user_id", QString::fromLatin1(kDemoUserId)},
                     {"screen_name", QString::fromLatin1(kDemoScreenName)}});
}

ServiceReply TwitterFake::accessToken(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    const QMap<QString, QString> header = oauthHeaderFields(request.headers.value(QStringLiteral("authorization")));
    const QString token = header.value(QStringLiteral("oauth_token"));
    // A header without oauth_token is taken as xAuth, where a name and password come in place of
    // an allowed request token.
    const bool xAuth = token.isEmpty();
    // A request token signs for its verifier (an unknown one is checked with no secret, so refused); xAuth is
    // signed by the consumer alone.
    const OAuthSecrets signer{m_account.consumerKey, m_account.consumerSecret, token,
                              xAuth ? QString() : m_requestTokens.secret(token)};
    // The signature check comes first and takes the nonce. An unknown token signed with an empty
    // secret can pass it, so the lookup still has to refuse it; m_problem is empty then and gets
    // its reason here, because signatureRefusal reports the last problem.
    if (!signedBy(request, signer) || (!xAuth && !m_requestTokens.find(token))) {
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("not a request token");
        return signatureRefusal(QStringLiteral("Could not authenticate you."), 32);
    }
    if (xAuth) {
        if (request.value(QStringLiteral("x_auth_mode")) != QLatin1String("client_auth")) {
            m_problem = QStringLiteral("neither a request token nor xAuth");
            return error(401, QStringLiteral("Could not authenticate you."), 32);
        }
        if (request.value(QStringLiteral("x_auth_username")).compare(QLatin1String(kDemoScreenName), Qt::CaseInsensitive) != 0
            || request.value(QStringLiteral("x_auth_password")) != QLatin1String(kDemoPassword)) {
            m_problem = QStringLiteral("wrong user name or password");
            return error(401, QStringLiteral("Invalid user name or password"), 32);
        }
        return newUserToken();
    }
    // The verifier is taken from the header; the request's fields serve only when the header has
    // none.
    if (!m_requestTokens.redeem(token, header.value(QStringLiteral("oauth_verifier"), request.value(QStringLiteral("oauth_verifier"))))) {
        m_problem = QStringLiteral("wrong verifier");
        return error(401, QStringLiteral("Invalid oauth_verifier parameter"), 32);
    }
    return newUserToken();
}

ServiceReply TwitterFake::verifyCredentials(const ServiceRequest& request)
{
    // A planned failure is used up before the signature is looked at, so the request's nonce stays
    // unused. Only Unauthorized brings its own body here.
    if (const auto failure = m_avatarFailures.take(); failure != AvatarFailures::Kind::None)
        return AvatarFailures::reply(failure, failure == AvatarFailures::Kind::Unauthorized
                                                  ? QByteArray(R"({"errors":[{"code":215,"message":"Bad Authentication data."}]})")
                                                  : QByteArray());
    std::lock_guard lock(m_mutex);
    if (!signedByAccount(request))
        return signatureRefusal(QStringLiteral("Could not authenticate you."), 32);
    const QString token = oauthHeaderFields(request.headers.value(QStringLiteral("authorization"))).value(QStringLiteral("oauth_token"));
    QString id = QString::fromLatin1(kDemoUserId);
    QString screenName = QString::fromLatin1(kDemoScreenName);
    QString name = QStringLiteral("Stowly Demo");
    if (const auto it = m_systemAccounts.constFind(token); it != m_systemAccounts.constEnd()) {
        screenName = it->screenName;
        name = it->screenName;
        // The id comes from the account's place in the map: the first gets 920000000, the second
        // 920000001. Adding an account can shift the places of others, so a test shouldn't hold on
        // to an id across addSystemAccount.
        id = QString::number(920000000 + std::distance(m_systemAccounts.constBegin(), it));
    }
    return jsonReply(200, {{"id_str", id},
                           {"screen_name", screenName},
                           {"name", name},
                           {"profile_image_url", request.mountUrl + QStringLiteral("/profile_images/") + screenName
                                                     + QStringLiteral("_normal.jpg")}});
}

ServiceReply TwitterFake::follow(const ServiceRequest& request, const QString& screenName)
{
    return signedWrite(request, [&] {
        // A name in the path goes before the screen_name field, and user_id counts only when there
        // is no name.
        QString name = screenName.isEmpty() ? request.value(QStringLiteral("screen_name")) : screenName;
        QString id = request.value(QStringLiteral("user_id"));
        for (auto it = knownUsers().cbegin(); it != knownUsers().cend(); ++it) {
            // A match replaces both values with the listed ones: STOWAWAY becomes stowaway with id
            // 910000003, whatever user_id was sent.
            if ((!name.isEmpty() && it.key().compare(name, Qt::CaseInsensitive) == 0) || (name.isEmpty() && it.value() == id)) {
                name = it.key();
                id = it.value();
            }
        }
        // Comes before the lookup because the demo user isn't in knownUsers and would get 404.
        if (id == QLatin1String(kDemoUserId) || name.compare(QLatin1String(kDemoScreenName), Qt::CaseInsensitive) == 0)
            return error(403, QStringLiteral("You can't follow yourself."), 158);
        if (!knownUsers().contains(name) || knownUsers().value(name) != id)
            return error(404, QStringLiteral("Cannot find specified user."), 108);
        if (m_following.contains(id))
            return error(403, QStringLiteral("You are already following %1.").arg(name), 160);
        m_following.append(id);
        return jsonReply(200, {{"id_str", id}, {"screen_name", name}, {"following", true}});
    });
}

ServiceReply TwitterFake::upload(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    const QString provider = request.headers.value(QStringLiteral("x-auth-service-provider"));
    const QString echo = request.headers.value(QStringLiteral("x-verify-credentials-authorization"));
    // The pair must name this fake's own verify_credentials, and the header must be a user's signature for it.
    if (provider != request.mountUrl + verifyCredentialsPath()) {
        m_problem = QStringLiteral("another service provider");
        return error(401, QStringLiteral("Could not authenticate you."), 32);
    }
    // The signature covers a GET on verify_credentials, not this upload, so it is checked against
    // that address without fields. Its nonce is taken here, so one header serves one upload.
    if (!signedByAccount(echo, QStringLiteral("GET"), provider))
        return signatureRefusal(QStringLiteral("Could not authenticate you."), 32);
    const ServicePart* media = nullptr;
    QString message;
    for (const ServicePart& part : request.parts) {
        // The first media part wins, while a later message replaces an earlier one. media points
        // into request.parts and is used only while the request lives.
        if (part.name == QLatin1String("media") && !media)
            media = &part;
        else if (part.name == QLatin1String("message"))
            message = QString::fromUtf8(part.content);
    }
    if (!media || media->content.isEmpty()) {
        m_problem = QStringLiteral("no picture");
        return error(400, QStringLiteral("No picture in \"media\"."), 324);
    }
    // Counts on even when old pictures are dropped, so an id is not given twice; a link to a
    // dropped picture gets 404 in picture().
    const QString id = QString::number(++m_pictureCount);
    m_pictures.append({id, media->content});
    while (m_pictures.size() > kPicturesKept)
        m_pictures.removeFirst();
    const QString link = request.mountUrl + QStringLiteral("/echo/images/") + id + QStringLiteral(".jpg");
    return xmlReply(200, ("<image><id>" + id + "</id><text>" + message.toHtmlEscaped() + "</text><url>" + link.toHtmlEscaped()
                          + "</url></image>")
                             .toUtf8());
}

ServiceReply TwitterFake::picture(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [stored, bytes] : m_pictures)
        if (stored == id)
            return {200, bytes, QStringLiteral("image/jpeg"), {}};
    return error(404, QStringLiteral("Sorry, that page does not exist"), 34);
}

QStringList TwitterFake::following() const
{
    std::lock_guard lock(m_mutex);
    return m_following;
}

QList<QByteArray> TwitterFake::pictures() const
{
    std::lock_guard lock(m_mutex);
    QList<QByteArray> out;
    for (const auto& picture : m_pictures)
        out << picture.second;
    return out;
}

int TwitterFake::sessionCount() const
{
    return m_consent->sessionCount();
}

void TwitterFake::revokeUserTokens()
{
    std::lock_guard lock(m_mutex);
    // Touches only tokens from a sign-in: the account of setUserToken, the system accounts and the
    // bearer token go on working.
    m_userTokens.clear();
}


void TwitterFake::setBearerToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    SecretLedger::record(QStringLiteral("bearer token"), token);
    // An empty token makes show() refuse every bearer header.
    m_bearer = token;
}

QString TwitterFake::bearerToken() const
{
    std::lock_guard lock(m_mutex);
    return m_bearer;
}

void TwitterFake::addTweet(const QString& id, const QByteArray& json)
{
    std::lock_guard lock(m_mutex);
    // The text must be a whole JSON object, because retweet() sets it inside another one. An id
    // already there is replaced.
    m_tweets.insert(id, json);
}

void TwitterFake::addProfileImage(const QString& name, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    // A name needs letters, digits, dots, dashes or underscores to be reachable through handle(),
    // and one that ends in .jpg is sent as JPEG, another as PNG.
    m_images.insert(name, bytes);
}

int TwitterFake::profileImageCount() const
{
    std::lock_guard lock(m_mutex);
    return m_imageRequests;
}

void TwitterFake::setProfileImageHook(std::function<void(const QString&)> hook)
{
    std::lock_guard lock(m_mutex);
    // A request that copied the old hook may still run it after this returns. An empty function
    // removes the hook.
    m_profileImageHook = std::move(hook);
}

void TwitterFake::rejectNextShows(int count)
{
    std::lock_guard lock(m_mutex);
    // Replaces what is left of an earlier count rather than adding to it.
    m_rejectShows = count;
}

bool TwitterFake::isRetweeted(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    return m_retweeted.contains(id);
}

bool TwitterFake::isFavorited(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    return m_favorited.contains(id);
}

int TwitterFake::showCount() const
{
    std::lock_guard lock(m_mutex);
    return m_shows;
}

int TwitterFake::tokenCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tokens;
}

QList<QString> TwitterFake::showAuthorizations() const
{
    std::lock_guard lock(m_mutex);
    return m_authorizations;
}

bool TwitterFake::steer(const QString& name)
{
    if (name != QLatin1String("revoke-user-tokens"))
        return false;
    revokeUserTokens();
    return true;
}

} // namespace devserver
