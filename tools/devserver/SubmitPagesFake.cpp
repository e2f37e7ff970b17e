/*
 * Answers filled share links with an HTML page that lists the fields each link carried.
 * SubmitPagesFake picks the site from the first part of the path and shows the request's own
 * query; AppLinksFake unpacks the address held in the url field and shows that address's query
 * instead. Both build their answers with fakePage and fieldTable, and neither keeps state between
 * requests, so no lock is needed.
 */
#include "SubmitPagesFake.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace devserver {

namespace {

// The title is escaped here, but the body goes in as markup, so a caller must escape whatever it
// takes from the request.
ServiceReply fakePage(int status, const QString& title, const QString& body)
{
    ServiceReply reply;
    reply.status = status;
    reply.contentType = QStringLiteral("text/html; charset=utf-8");
    reply.body = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                  "content=\"width=device-width, initial-scale=1\"><title>" + title.toHtmlEscaped() + "</title><style>"
                  "body{font:16px/1.45 sans-serif;margin:16px;color:#222}table{border-collapse:collapse}"
                  "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left;vertical-align:top;"
                  "white-space:pre-wrap;word-break:break-all}.muted{color:#777}</style></head><body><h1>"
                  + title.toHtmlEscaped() + "</h1>" + body + "</body></html>")
                     .toUtf8();
    return reply;
}

// Control characters shown as their code, so a field's whole value can be seen.
QString shown(const QString& value)
{
    QString out;
    for (QChar c : value) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toHtmlEscaped();
}

// The fields come as a list rather than a map, so a name sent twice gets two rows, in the order
// sent.
QString fieldTable(const QList<QPair<QString, QString>>& fields)
{
    if (fields.isEmpty())
        return QStringLiteral("<p class=\"muted\">No fields.</p>");
    QString rows;
    for (const auto& [name, value] : fields)
        rows += "<tr><th>" + shown(name) + "</th><td>" + shown(value) + "</td></tr>";
    return "<table>" + rows + "</table>";
}

const QRegularExpression& plainName()
{
    static const QRegularExpression name(QStringLiteral("^[a-z0-9-]{1,40}$"));
    return name;
}

} // namespace

const QList<QPair<QString, QString>>& SubmitPagesFake::sites()
{
    // settings() and handle() both read this list, so a site added here gets its setting and its
    // page together.
    static const QList<QPair<QString, QString>> list{
        {"boxnet", "BoxNetWebBaseURL"},       {"digg", "DiggWebBaseURL"},   {"diigo", "DiigoMobileBaseURL"},
        {"linkedin", "LinkedInWebBaseURL"},   {"mixx", "MixxWebBaseURL"},   {"myspace", "MySpaceWebBaseURL"},
        {"reddit", "RedditWebBaseURL"},       {"stumbleupon", "StumbleUponWebBaseURL"}};
    return list;
}

QJsonObject SubmitPagesFake::settings(const QString& base) const
{
    QJsonObject out;
    for (const auto& [site, setting] : sites())
        out.insert(setting, base + '/' + site);
    return out;
}

ServiceReply SubmitPagesFake::handle(const ServiceRequest& request)
{
    const QString site = request.path.section('/', 1, 1);
    const bool known = std::any_of(sites().begin(), sites().end(), [&](const auto& s) { return s.first == site; });
    if (!known)
        return fakePage(404, QStringLiteral("No such site"), QStringLiteral("<p>There is no submission page here.</p>"));
    if (request.method != QLatin1String("GET"))
        return fakePage(405, QStringLiteral("Not allowed"), QStringLiteral("<p>Submission pages are opened, not posted to.</p>"));
    // For /digg/submit the site is digg and the rest is /submit; for /digg alone the rest is
    // empty.
    const QString path = request.path.mid(site.size() + 1);
    return fakePage(200, "Submit to " + site,
                "<p>The page <code>" + path.toHtmlEscaped() + "</code> received:</p>" + fieldTable(request.query));
}

ServiceReply AppLinksFake::handle(const ServiceRequest& request)
{
    const QString app = request.path.section('/', 1, 1);
    // Exactly one slash is allowed: /maps passes, /maps/ and /maps/x get 404.
    if (!plainName().match(app).hasMatch() || request.path.count('/') != 1)
        return fakePage(404, QStringLiteral("No such app"), QStringLiteral("<p>Name an app: /svc/apps/&lt;app&gt;?url=...</p>"));
    const QUrl received(request.value(QStringLiteral("url")), QUrl::StrictMode);
    // A relative text such as a/b is a valid QUrl, so the scheme is checked as well.
    if (!received.isValid() || received.scheme().isEmpty())
        return fakePage(400, QStringLiteral("No address"), QStringLiteral("<p>The url field holds no address.</p>"));
    QList<QPair<QString, QString>> fields;
    for (const auto& [name, value] : QUrlQuery(received).queryItems(QUrl::FullyDecoded))
        fields.append({name, value});
    return fakePage(200, app + " would have received",
                "<p><code>" + shown(received.toString(QUrl::FullyEncoded)) + "</code></p>" + fieldTable(fields));
}

} // namespace devserver
