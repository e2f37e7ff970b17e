#pragma once
// A small hand-written client of the loopback server for its tests: builds form bodies the way the
// application does (caller's fields, access token, consumer key, guid, signature fields), posts them and
// reads the "Status" and "X-Error" headers and the JSON body.
#include "devserver/DevServer.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <atomic>

namespace devtest {

struct Reply {
    bool connected = false;  // false: no reply (connection closed or timed out)
    int httpStatus = 0;
    QString status;          // the "Status" header
    QString error;           // the "X-Error" header
    QString contentType;
    QString location;        // pages: the redirect's target
    QString setCookie;       // pages: the Set-Cookie header
    QByteArray body;
    QJsonObject json;
    bool isJson = false;
};

inline QString escape(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

inline QString md5Signature(const QString& t, const QString& n, const QString& token, const QString& secret)
{
    return QString::fromLatin1(QCryptographicHash::hash((t + n + token + secret).toUtf8(), QCryptographicHash::Md5).toHex());
}

inline QString nonce()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString n;
    for (int i = 0; i < 16; ++i)
        n += QChar(alphabet[QRandomGenerator::global()->bounded(36)]);
    return n;
}

class Client {
public:
    explicit Client(devserver::DevServer& server) : server_(server) {}

    QString token;                 // access token; empty: signed out
    QString guid = "test-device";  // device guid; empty: none sent
    QString consumerKey;           // empty: the phone key
    QString secret;                // empty: the server's secret
    int readTimeoutMs = 5000;

    // Posts /v3/<method> with `params` (form-encoded, already escaped) plus the fields the client appends; signed
    // with `signingToken` when given (another app's request token), else with the access token.
    Reply call(const QString& method, const QString& params = {}, bool login = true,
               const QString& signingToken = {}) const
    {
        QString body = params;
        if (login && !token.isEmpty())
            body = (body.isEmpty() ? QString() : body + "&") + "access_token=" + escape(token);
        body += "&consumer_key=" + escape(consumerKey.isEmpty() ? server_.phoneConsumerKey() : consumerKey);
        if (!guid.isEmpty() && QRegularExpression("(auth|signup|track|stat)").match(method).hasMatch())
            body += "&guid=" + escape(guid);
        if (!signingToken.isEmpty())
            body += signatureFields(signingToken);
        else if (!token.isEmpty())
            body += signatureFields(token);
        return post("/v3/" + method, body.toUtf8(), "application/x-www-form-urlencoded");
    }

    QString signatureFields(const QString& signingToken) const
    {
        const QString t = QString::number(QDateTime::currentSecsSinceEpoch());
        const QString n = nonce();
        return "&oauth_timestamp=" + t + "&oauth_nonce=" + n + "&sig_hash="
               + md5Signature(t, n, signingToken, secret.isEmpty() ? server_.signingSecret() : secret);
    }

    // A page of the site: GET, or POST of a form body, with an optional Cookie header; redirects not followed.
    Reply page(const QString& pathAndQuery, const QByteArray& form = {}, const QString& cookie = {}) const
    {
        httplib::Client http("127.0.0.1", server_.port());
        http.set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
        httplib::Headers headers;
        if (!cookie.isEmpty())
            headers.emplace("Cookie", cookie.toStdString());
        const auto res = form.isNull() ? http.Get(pathAndQuery.toStdString(), headers)
                                       : http.Post(pathAndQuery.toStdString(), headers, form.toStdString(),
                                                   "application/x-www-form-urlencoded");
        Reply r;
        if (!res)
            return r;
        r.connected = true;
        r.httpStatus = res->status;
        r.location = QString::fromStdString(res->get_header_value("Location"));
        r.setCookie = QString::fromStdString(res->get_header_value("Set-Cookie"));
        r.contentType = QString::fromStdString(res->get_header_value("Content-Type"));
        r.body = QByteArray::fromStdString(res->body);
        return r;
    }

    Reply post(const QString& path, const QByteArray& body, const QString& contentType) const
    {
        httplib::Client http("127.0.0.1", server_.port());
        http.set_read_timeout(readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000);
        const auto res = http.Post(path.toStdString(), body.toStdString(), contentType.toStdString());
        Reply r;
        if (!res)
            return r;
        r.connected = true;
        r.httpStatus = res->status;
        r.status = QString::fromStdString(res->get_header_value("Status"));
        r.error = QString::fromStdString(res->get_header_value("X-Error"));
        r.contentType = QString::fromStdString(res->get_header_value("Content-Type"));
        r.body = QByteArray::fromStdString(res->body);
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        r.isJson = doc.isObject();
        r.json = doc.object();
        return r;
    }

    // Posts /v3/<method> as multipart form data holding the login and signature fields, `fields`, and, when
    // `fileKey` is given, one JPEG file part.
    Reply callMultipart(const QString& method, const QList<QPair<QString, QString>>& fields,
                        const QString& fileKey = {}, const QByteArray& fileData = {}) const
    {
        const QByteArray boundary = "ynopXtsebXsiXyhsrettulf";
        QByteArray body;
        auto field = [&](const QString& name, const QString& value) {
            body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8()
                    + "\"\r\n\r\n" + value.toUtf8();
        };
        field("consumer_key", consumerKey.isEmpty() ? server_.phoneConsumerKey() : consumerKey);
        field("access_token", token);
        const QString t = QString::number(QDateTime::currentSecsSinceEpoch());
        const QString n = nonce();
        field("oauth_timestamp", t);
        field("oauth_nonce", n);
        field("sig_hash", md5Signature(t, n, token, secret.isEmpty() ? server_.signingSecret() : secret));
        for (const auto& f : fields)
            field(f.first, f.second);
        if (!fileKey.isEmpty())
            body += "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileKey.toUtf8()
                    + "\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + fileData;
        body += "\r\n--" + boundary + "--\r\n";
        return post("/v3/" + method, body, "multipart/form-data; boundary=" + boundary);
    }

    // "send" with a list of action dictionaries.
    Reply send(const QJsonArray& actions) const
    {
        return call("send", "actions=" + escape(QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact))));
    }

private:
    devserver::DevServer& server_;
};

} // namespace devtest
