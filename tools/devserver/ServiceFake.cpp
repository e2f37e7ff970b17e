/*
 * Supplies what the service fakes share: the list of factories, reply builders, credential checks
 * and the base class for Basic authorization. A call to such a fake enters BasicAuthFake::handle,
 * which takes the lock, spends an injected failure if one is left, checks the header and then lets
 * the subclass's answer build the reply. The factories also serve applicationKeys, which builds
 * each fake briefly to learn the setting names it accepts.
 */
#include "ServiceFake.h"

#include "Registry.h"

#include "AppDotNetFake.h"
#include "BufferFake.h"
#include "FacebookDialogFake.h"
#include "FacebookGraphFake.h"
#include "GravatarFake.h"
#include "DeliciousFake.h"
#include "GoogleReaderFake.h"
#include "KipptFake.h"
#include "PinboardFake.h"
#include "StatusPostFake.h"
#include "SubmitPagesFake.h"
#include "TumblrFake.h"
#include "EvernoteFake.h"
#include "TwitterFake.h"
#include "WordPressDotComFake.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace devserver {

QString ServiceRequest::value(const QString& name) const
{
    // The query is searched before the form: with "a=1" in the query and "a=2" in the body,
    // value("a") gives "1".
    for (const auto* fields : {&query, &form}) {
        for (const auto& f : *fields) {
            if (f.first == name)
                return f.second;
        }
    }
    return {};
}

const std::vector<ServiceFakeFactory>& builtInServiceFakes()
{
    // One line per outside service's fake: [] { return std::make_unique<SomeServiceFake>(); },
    static const std::vector<ServiceFakeFactory> fakes{
        [] { return std::make_unique<PinboardFake>(); },
        [] { return std::make_unique<DeliciousFake>(); },
        [] { return std::make_unique<GoogleReaderFake>(); },
        [] { return std::make_unique<EvernoteFake>(); },
        [] { return std::make_unique<KipptFake>(); },
        [] { return std::make_unique<SubmitPagesFake>(); },
        [] { return std::make_unique<AppLinksFake>(); },
        [] {
            auto twitter = std::make_unique<TwitterFake>();
            twitter->addDemoTweet();
            return twitter;
        },
        [] { return std::make_unique<FacebookGraphFake>(); },
        [] { return std::make_unique<FacebookDialogFake>(); },
        [] { return std::make_unique<StatusPostFake>(StatusPostFake::Service::SinaWeibo); },
        [] { return std::make_unique<AppDotNetFake>(); },
        [] { return std::make_unique<TumblrFake>(); },
        [] { return std::make_unique<WordPressDotComFake>(); },
        [] { return std::make_unique<BufferFake>(); },
        [] { return std::make_unique<GravatarFake>(); },
    };
    return fakes;
}

QJsonObject applicationKeys(const QByteArray& file, QStringList* ignored, QString* error)
{
    QJsonParseError parsed{};
    const QJsonDocument doc = QJsonDocument::fromJson(file, &parsed);
    // Catches text that does not parse as well as valid JSON of another shape, such as an array.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("the keys file is not a JSON object");
        return {};
    }
    QStringList known;
    // Each fake lives only for this statement: it is built, asked for its names and destroyed.
    for (const ServiceFakeFactory& make : builtInServiceFakes())
        known += make()->applicationKeySettings();
    QJsonObject keys;
    const QJsonObject given = doc.object();
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        // Both tests must hold, so a listed name whose value is a number also ends up in
        // `ignored`.
        if (known.contains(it.key()) && it.value().isString())
            keys.insert(it.key(), it.value());
        else if (ignored)
            ignored->append(it.key());
    }
    return keys;
}

ServiceReply xmlReply(int status, const QByteArray& body)
{
    return {status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body, QStringLiteral("text/xml"), {}};
}

ServiceReply formReply(int status, const QList<QPair<QString, QString>>& fields)
{
    QByteArrayList pairs;
    // Name and value are encoded before joining, so a separator inside a value cannot split the
    // field: "x&y" goes out as "x%26y".
    for (const auto& [name, value] : fields)
        pairs << QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return {status, pairs.join('&'), QStringLiteral("application/x-www-form-urlencoded"), {}};
}

ServiceReply jsonReply(int status, const QJsonObject& body)
{
    return {status, QJsonDocument(body).toJson(QJsonDocument::Compact), QStringLiteral("application/json"), {}};
}

bool basicAuthMatches(const ServiceRequest& request, const QString& username, const QString& password)
{
    const QString header = request.headers.value(QStringLiteral("authorization"));
    // The scheme is matched with this exact case and one space, so "basic ..." counts as not
    // signed in.
    if (!header.startsWith(QLatin1String("Basic ")))
        return false;
    const QByteArray expected = (username + QLatin1Char(':') + password).toUtf8();
    // Strict decoding yields no result on malformed Base64, and the match then fails instead of
    // comparing partly decoded bytes. The decoded text is compared whole, so a colon inside the
    // password needs no special handling.
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && *decoded == expected;
}

QString BasicAuthFake::signIn() const
{
    std::lock_guard lock(m_mutex);
    return QStringLiteral("user %1, password %2").arg(m_username, m_password);
}

void BasicAuthFake::setAccount(const QString& username, const QString& password)
{
    // Both fields change under one lock, so a call in progress never sees the new name with the
    // old password.
    std::lock_guard lock(m_mutex);
    m_username = username;
    m_password = password;
}

void BasicAuthFake::failNextCalls(int count, int status)
{
    std::lock_guard lock(m_mutex);
    m_failures = {count, status};
}

ServiceReply BasicAuthFake::handle(const ServiceRequest& request)
{
    std::lock_guard lock(m_mutex);
    // Failures come before the credential check: after failNextCalls(2, 503) the next two calls
    // get 503 whoever sends them, and the third is answered normally. The count is tested here
    // because take() returns 0 both for "none left" and for a requested status of 0.
    if (m_failures.count > 0) {
        const int status = m_failures.take();
        ServiceReply failed{status, "Failed as the test asked", QStringLiteral("text/plain"), {}};
        failed.dropConnection = status == 0;
        return failed;
    }
    const bool signedIn = basicAuthMatches(request, m_username, m_password);
    // The lock is still held and is not recursive, so an implementation of answer must not call
    // signIn, setAccount or failNextCalls on the same fake; username() takes no lock and can be
    // used there.
    ServiceReply reply = answer(request, signedIn);
    // Each signed-in call gets a fresh cookie value, whatever status the reply has; it replaces a
    // "Set-Cookie" that answer may have put in the map.
    if (signedIn)
        reply.headers.insert(QStringLiteral("Set-Cookie"),
                             sessionCookieName() + QLatin1Char('=') + randomHex(12) + QStringLiteral("; Path=/; HttpOnly"));
    return reply;
}

bool bearerMatches(const ServiceRequest& request, const QStringList& tokens)
{
    const QString header = request.headers.value(QStringLiteral("authorization"));
    if (!header.startsWith(QLatin1String("Bearer ")))
        return false;
    const QString token = header.mid(7).trimmed();
    return !token.isEmpty() && tokens.contains(token);
}

bool isSecretField(const QString& name)
{
    // Most words match anywhere in the name and in either case, so "oauth_consumer_key" is masked.
    // "code" and "t" must be the whole name; otherwise "status_code" and "text" would be masked
    // too.
    static const QRegularExpression secret(QStringLiteral("pass|secret|token|signature|sig_hash|authorization|cookie|key|verifier|^code$|^t$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

} // namespace devserver
