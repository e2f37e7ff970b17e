/*
 * Plays a note service in memory: an OAuth 1.0 sign-in, then JSON-RPC calls on notebooks, tags and
 * notes. handle splits the deployment off the path, applies a failure ordered through failPath,
 * and passes the request on. A sign-in runs through requestToken, the consent page (decided by
 * checkConsent and answerTarget) and accessToken; the deployment travels with the token
 * throughout, so the access token works in rpc at that deployment alone. The token steps, rpc, the
 * setters and the getters share their state under m_mutex, while signatureProblem and
 * newAccessToken rely on their callers holding it.
 */
#include "EvernoteFake.h"

#include "JsonUtil.h"
#include "Registry.h"
#include "SecretLedger.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace devserver {
namespace {

const QStringList kDeployments{QStringLiteral("intl"), QStringLiteral("china")};

ServiceReply evernoteRefusal(const QString& why)
{
    return {401, why.toUtf8(), QStringLiteral("text/plain; charset=utf-8"), {}};
}

ServiceReply rpcReply(const QJsonValue& id, const QJsonObject& answer)
{
    // Merges the result or error into the envelope. The status is 200 for errors too, so a client
    // has to look for the "error" key.
    QJsonObject reply{{"jsonrpc", "2.0"}, {"id", id}};
    for (auto it = answer.constBegin(); it != answer.constEnd(); ++it)
        reply.insert(it.key(), it.value());
    return jsonReply(200, reply);
}

ServiceReply rpcError(const QJsonValue& id, int code, const QString& message)
{
    QJsonObject error{{"code", code}};
    if (!message.isEmpty())
        error.insert("message", message);
    return rpcReply(id, {{"error", error}});
}


// The "auth" cookie of the request's Cookie header.
QString authCookie(const ServiceRequest& request)
{
    // "a=1; auth=S=s1:U=5f" gives "S=s1:U=5f": mid(5) drops "auth=" and keeps the equals signs
    // inside the token, which splitting at "=" would lose. The first match wins.
    for (const QString& part : request.headers.value(QStringLiteral("cookie")).split(QLatin1Char(';'))) {
        const QString trimmed = part.trimmed();
        if (trimmed.startsWith(QLatin1String("auth=")))
            return trimmed.mid(5);
    }
    return {};
}

} // namespace

EvernoteFake::EvernoteFake()
    : ConsentFake(QStringLiteral("Evernote"), {QStringLiteral("Create notes in your notebooks"),
                                               QStringLiteral("See your notebooks and tags"),
                                               QStringLiteral("Create tags")})
{
    SecretLedger::record(QStringLiteral("consumer secret"), QString::fromLatin1(kConsumerSecret));
    // Reading carries the default flag, so clipNote falls back to it. The text of signIn names
    // these notebooks too and has to change with them.
    m_notebooks = {{QStringLiteral("nb-field"), QStringLiteral("Field Notes"), false},
                   {QStringLiteral("nb-reading"), QStringLiteral("Reading"), true},
                   {QStringLiteral("nb-clips"), QStringLiteral("Clippings"), false}};
    m_tags = {QStringLiteral("reading"), QStringLiteral("Travel")};
}

QJsonObject EvernoteFake::settings(const QString& base) const
{
    return {{"EvernoteHost", base + "/intl"},
            {"EvernoteChinaHost", base + "/china"},
            {"EvernoteConsumerKey", QString::fromLatin1(kConsumerKey)},
            {"EvernoteConsumerSecret", QString::fromLatin1(kConsumerSecret)},
            {"EvernoteCallbackURL", base + "/callback"}};
}

QString EvernoteFake::signIn() const
{
    return QStringLiteral("no password: Allow on the fake's page signs in; notebooks Field Notes, Reading (default), "
                          "Clippings; the notes made are listed below");
}

ServiceReply EvernoteFake::handle(const ServiceRequest& request)
{
    // Tested before the split because "/callback" has no deployment prefix; with a method other
    // than GET it ends as an unknown deployment.
    if (request.path == QLatin1String("/callback") && request.method == QLatin1String("GET"))
        return callbackPage();
    // The search starts at 1 to pass over the leading slash. "/intl/json" has its second slash at
    // 5, so mid(1, 4) gives "intl" and mid(5) gives "/json". For "/intl" alone the length -1 takes
    // the whole rest as the deployment, and path stays empty.
    const qsizetype slash = request.path.indexOf(QLatin1Char('/'), 1);
    const QString deployment = request.path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString path = slash < 0 ? QString() : request.path.mid(slash);
    if (!kDeployments.contains(deployment))
        return jsonReply(404, {{"error", "No such deployment."}});
    {
        // The inner block releases the lock before dispatch, since requestToken, accessToken and
        // rpc lock m_mutex themselves. The key has no prefix, so both deployments draw on one
        // count: after failPath("/json", 2, 503), one call at each uses it up.
        std::lock_guard lock(m_mutex);
        auto failure = m_pathFailures.find(path);
        if (failure != m_pathFailures.end() && failure->first > 0) {
            --failure->first;
            return {failure->second, "The service is told to fail.", QStringLiteral("text/plain"), {}};
        }
    }
    // Keeps the deployment prefix: an OAuth signature covers the address the client called, so the
    // shortened path would not verify.
    const QString url = request.mountUrl + request.path;
    if (path == QLatin1String("/OAuth.action"))
        return consent(request);
    if (path == QLatin1String("/oauth/request_token"))
        return requestToken(request, deployment, url);
    if (path == QLatin1String("/oauth/access_token"))
        return accessToken(request, deployment, url);
    if (path == QLatin1String("/json"))
        return rpc(request, deployment);
    return jsonReply(404, {{"error", "Not found."}});
}

// Returns an empty string for an accepted request, otherwise the reason. It reads the request
// tokens and takes nonces without locking, so the caller must hold m_mutex.
QString EvernoteFake::signatureProblem(const ServiceRequest& request, const QString& url, Signer signer)
{
    const QMap<QString, QString> params = oauthRequestFields(request);
    OAuthSecrets secrets{QString::fromLatin1(kConsumerKey), QString::fromLatin1(kConsumerSecret), {}, {}};
    // The first step is signed with the consumer secret alone. The exchange also uses the request
    // token's secret, so that token has to be found before the signature can be checked.
    if (signer == Signer::RequestToken) {
        const QString token = params.value(QStringLiteral("oauth_token"));
        if (!m_requestTokens.find(token))
            return QStringLiteral("unknown request token");
        secrets.token = token;
        secrets.tokenSecret = m_requestTokens.secret(token);
    }
    const QString problem = oauthProblem(request.headers.value(QStringLiteral("authorization")), request.method, url,
                                         request.query + request.form, secrets);
    if (!problem.isEmpty())
        return problem;
    // The nonce is taken last, so that a wrongly signed request doesn't use up one that a correct
    // request could still bring.
    return m_nonces.take(params.value(QStringLiteral("oauth_nonce")), params.value(QStringLiteral("oauth_timestamp")));
}

ServiceReply EvernoteFake::requestToken(const ServiceRequest& request, const QString& deployment, const QString& url)
{
    std::lock_guard lock(m_mutex);
    // Assigned even when empty, so an accepted signature clears the reason left by an earlier
    // refusal.
    m_problem = signatureProblem(request, url, Signer::Consumer);
    if (!m_problem.isEmpty())
        return evernoteRefusal(m_problem);
    const QString callback = oauthRequestFields(request).value(QStringLiteral("oauth_callback"));
    if (callback.isEmpty() || callback == QLatin1String("oob")) {
        m_problem = QStringLiteral("oauth_callback required");
        return evernoteRefusal(m_problem);
    }
    // The deployment is stored as the token's realm, which checkConsent and accessToken compare
    // later.
    return m_requestTokens.issue(callback, deployment);
}

EvernoteFake::ConsentCheck EvernoteFake::checkConsent(const ServiceRequest& request) const
{
    const QString token = request.value(QStringLiteral("oauth_token"));
    // awaitsConsent comes first so that the result of find isn't dereferenced for an unknown
    // token. The slashes make the realm a whole path segment: a token issued at "intl" but opened
    // under "/china/OAuth.action" gets the same message as an expired one.
    if (!m_requestTokens.awaitsConsent(token) || !request.path.startsWith("/" + m_requestTokens.find(token)->realm + "/"))
        return {QString::fromLatin1(kConsumerKey),
                QStringLiteral("This request has expired or was already answered. Go back to Stowly and try again.")};
    return {QString::fromLatin1(kConsumerKey), {}};
}

QString EvernoteFake::answerTarget(const ServiceRequest& request, bool allowed)
{
    return m_requestTokens.answer(request.value(QStringLiteral("oauth_token")), allowed);
}

// Takes no lock, because accessToken and issueAccessToken already hold m_mutex. The deployment is
// stored beside the secret for rpc to compare.
OAuthSecrets EvernoteFake::newAccessToken(const QString& deployment)
{
    const QString token = QStringLiteral("S=s1:U=%1:E=%2:H=%3").arg(randomHex(3), randomHex(4), randomHex(16));
    m_accessTokens.insert(token, {randomHex(8), deployment});
    SecretLedger::record(QStringLiteral("access token"), token);
    SecretLedger::record(QStringLiteral("access token secret"), m_accessTokens.value(token).first);
    return {QString::fromLatin1(kConsumerKey), QString::fromLatin1(kConsumerSecret), token,
            m_accessTokens.value(token).first};
}

OAuthSecrets EvernoteFake::issueAccessToken(const QString& deployment)
{
    std::lock_guard lock(m_mutex);
    return newAccessToken(deployment);
}

ServiceReply EvernoteFake::accessToken(const ServiceRequest& request, const QString& deployment, const QString& url)
{
    std::lock_guard lock(m_mutex);
    m_problem = signatureProblem(request, url, Signer::RequestToken);
    if (!m_problem.isEmpty())
        return evernoteRefusal(m_problem);
    const QMap<QString, QString> params = oauthRequestFields(request);
    const QString token = params.value(QStringLiteral("oauth_token"));
    const OAuthRequestTokens::Token* asked = m_requestTokens.find(token);
    // redeem comes last, so a request at the wrong deployment is refused before the token is
    // redeemed. All three failures give the same answer.
    if (!asked || asked->realm != deployment || !m_requestTokens.redeem(token, params.value(QStringLiteral("oauth_verifier")))) {
        m_problem = QStringLiteral("Invalid oauth_verifier");
        return evernoteRefusal(m_problem);
    }
    const OAuthSecrets account = newAccessToken(deployment);
    return formReply(200, {{"oauth_token", account.token},
                          {"oauth_token_secret", account.tokenSecret},
                          {"edam_shard", "s1"},
                          {"edam_userId", "2"}});
}

ServiceReply EvernoteFake::rpc(const ServiceRequest& request, const QString& deployment)
{
    std::lock_guard lock(m_mutex);
    if (request.method != QLatin1String("POST")
        || !request.headers.value(QStringLiteral("content-type")).startsWith(QLatin1String("application/json")))
        return jsonReply(405, {{"error", "JSON-RPC calls are POSTed as application/json."}});
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    const QJsonObject call = document.object();
    const QJsonValue id = call.value("id");
    // After a failed parse, call is an empty object, so reading id above does no harm. A missing
    // id is answered as null here, because inserting an undefined value into a QJsonObject would
    // drop the key.
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || call.value("jsonrpc") != "2.0"
        || !call.value("method").isString() || !call.value("params").isArray())
        return rpcError(id.isUndefined() ? QJsonValue() : id, -32600, QStringLiteral("Invalid Request"));
    const QString method = call.value("method").toString();
    const QJsonArray params = call.value("params").toArray();
    // Recorded before the ordered failure and the token test, so calls() also lists calls refused
    // by those; malformed envelopes don't get this far.
    m_calls << method;
    auto failure = m_methodFailures.find(method);
    // With a count of 2, two calls fail and the third runs normally; the spent entry stays in the
    // map at 0 and is passed over. This precedes the token test, so an ordered failure shows with
    // a wrong token too.
    if (failure != m_methodFailures.end() && std::get<0>(*failure) > 0) {
        --std::get<0>(*failure);
        return rpcError(id, std::get<1>(*failure), std::get<2>(*failure));
    }
    // On an empty array at(0) is undefined and reads as an empty string, so a call without
    // parameters ends as AUTH_EXPIRED. So does a token from "intl" used at "china".
    const QString token = params.at(0).toString();
    const auto account = m_accessTokens.constFind(token);
    if (token.isEmpty() || account == m_accessTokens.constEnd() || account->second != deployment) {
        m_problem = QStringLiteral("unknown authentication token");
        return rpcError(id, 9, QStringLiteral("AUTH_EXPIRED"));
    }
    if (method == QLatin1String("NoteStore.listNotebooks")) {
        QJsonArray list;
        for (const auto& [guid, name, isDefault] : m_notebooks)
            list.append(QJsonObject{{"guid", guid}, {"name", name}, {"defaultNotebook", isDefault}});
        return rpcReply(id, {{"result", list}});
    }
    if (method == QLatin1String("NoteStore.getDefaultNotebook")) {
        for (const auto& [guid, name, isDefault] : m_notebooks) {
            if (isDefault)
                return rpcReply(id, {{"result", QJsonObject{{"guid", guid}, {"name", name}, {"defaultNotebook", true}}}});
        }
        return rpcError(id, 4, QStringLiteral("NOT_FOUND"));
    }
    if (method == QLatin1String("NoteStore.listTags")) {
        QJsonArray list;
        // The guid is derived from the name, "Travel" giving "tag-travel", so names that differ
        // just in case would share one. The conflict test in createTag keeps such a pair from
        // arising there.
        for (const QString& tag : m_tags)
            list.append(QJsonObject{{"guid", "tag-" + tag.toLower()}, {"name", tag}});
        return rpcReply(id, {{"result", list}});
    }
    if (method == QLatin1String("NoteStore.createTag")) {
        const QString tag = params.at(1).toObject().value("name").toString();
        // Surrounding blanks are refused, not trimmed away. A missing second parameter reads as an
        // empty name and is refused as well; a length of 100 passes, 101 doesn't.
        if (tag.trimmed().isEmpty() || tag != tag.trimmed() || tag.contains(QLatin1Char(',')) || tag.size() > 100)
            return rpcError(id, 2, QStringLiteral("BAD_DATA_FORMAT"));
        for (const QString& existing : m_tags) {
            if (existing.compare(tag, Qt::CaseInsensitive) == 0)
                return rpcError(id, 10, QStringLiteral("DATA_CONFLICT"));
        }
        m_tags << tag;
        return rpcReply(id, {{"result", QJsonObject{{"guid", "tag-" + tag.toLower()}, {"name", tag}}}});
    }
    if (method == QLatin1String("NoteStoreExtra.clipNote")) {
        if (authCookie(request) != token) {
            m_problem = QStringLiteral("the auth cookie is not the token");
            return rpcError(id, 9, QStringLiteral("AUTH_EXPIRED"));
        }
        if (params.size() != 5)
            return rpcError(id, 2, QStringLiteral("BAD_DATA_FORMAT"));
        const QJsonObject options = params.at(1).toObject();
        Note note;
        note.deployment = deployment;
        note.notebookGuid = options.value("notebookGuid").toString();
        note.notebook = options.value("notebook").toString();
        for (const QJsonValue& t : options.value("tagNameList").toArray())
            note.tags << t.toString();
        note.title = params.at(2).toString();
        note.url = params.at(3).toString();
        note.content = params.at(4).toString();
        // Without a guid the clip goes to the default notebook, and its name replaces whatever the
        // caller sent. With a guid, the caller's name is stored unchecked beside it. If no
        // notebook is the default, the guid stays empty for the lookup below to judge.
        if (note.notebookGuid.isEmpty()) {
            for (const auto& [guid, name, isDefault] : m_notebooks) {
                if (isDefault) {
                    note.notebookGuid = guid;
                    note.notebook = name;
                }
            }
        }
        bool known = false;
        for (const auto& [guid, name, isDefault] : m_notebooks)
            known = known || guid == note.notebookGuid;
        // Refused before the append, so a failed clip leaves no note and doesn't shift the
        // numbering.
        if (!known)
            return rpcError(id, 4, QStringLiteral("Notebook.guid"));
        m_notes << note;
        // The size is read after the append, so the first note is "note-1".
        return rpcReply(id, {{"result", QJsonObject{{"noteGuid", "note-" + QString::number(m_notes.size())}}}});
    }
    return rpcError(id, -32601, QStringLiteral("Method not found"));
}

QJsonArray EvernoteFake::held() const
{
    std::lock_guard lock(m_mutex);
    QJsonArray notes;
    for (const Note& n : m_notes)
        notes.append(QJsonObject{{"kind", "note"},
                                 {"deployment", n.deployment},
                                 {"title", n.title},
                                 {"url", n.url},
                                 {"notebook", n.notebook},
                                 {"tags", QJsonArray::fromStringList(n.tags)},
                                 {"html", n.content}});
    return notes;
}

void EvernoteFake::failMethod(const QString& method, int count, int code, const QString& message)
{
    std::lock_guard lock(m_mutex);
    // insert replaces an earlier order for the same method, so counts don't add up: 3 and then 1
    // leaves 1. A count of 0 cancels the order.
    m_methodFailures.insert(method, {count, code, message});
}

void EvernoteFake::failPath(const QString& path, int count, int status)
{
    std::lock_guard lock(m_mutex);
    m_pathFailures.insert(path, {count, status});
}

void EvernoteFake::setNotebooks(const QList<std::tuple<QString, QString, bool>>& notebooks)
{
    std::lock_guard lock(m_mutex);
    m_notebooks = notebooks;
}

void EvernoteFake::setTags(const QStringList& names)
{
    std::lock_guard lock(m_mutex);
    m_tags = names;
}

QList<EvernoteFake::Note> EvernoteFake::notes() const
{
    std::lock_guard lock(m_mutex);
    return m_notes;
}

QStringList EvernoteFake::tagNames() const
{
    std::lock_guard lock(m_mutex);
    return m_tags;
}

QStringList EvernoteFake::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

QString EvernoteFake::problem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

QJsonObject EvernoteFake::inspection() const
{
    QJsonArray notes;
    // The three getters used here each lock m_mutex, so this method must not hold it. The values
    // are read one after another and can come from different moments.
    for (const Note& note : this->notes())
        notes.append(QJsonObject{{"deployment", note.deployment}, {"title", note.title}, {"url", note.url},
                                 {"content", note.content}, {"notebookGuid", note.notebookGuid},
                                 {"notebook", note.notebook}, {"tags", QJsonArray::fromStringList(note.tags)}});
    return {{QStringLiteral("notes"), notes},
            {QStringLiteral("tagNames"), QJsonArray::fromStringList(tagNames())},
            {QStringLiteral("problem"), problem()}};
}

} // namespace devserver
