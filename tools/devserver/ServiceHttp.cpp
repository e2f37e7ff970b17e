/*
 * Translates between cpp-httplib and the fakes' own types: serviceRequest builds what a fake
 * reads, and writeServiceReply copies the fake's reply into the library's response. Query and form
 * body go through the same parseForm, so both decode alike.
 */
#include "ServiceHttp.h"

#include <QUrl>

namespace devserver {

namespace {

QString decodeFormComponent(QByteArray raw)
{
    // Must come before percent-decoding, or an encoded plus would turn into a space as well:
    // "a+b%2Bc" has to give "a b+c".
    raw.replace('+', ' ');
    return QUrl::fromPercentEncoding(raw);
}

} // namespace

void parseForm(const QByteArray& text, FormFields& out)
{
    for (const QByteArray& piece : text.split('&')) {
        if (piece.isEmpty())
            continue;
        // Only the first "=" splits, so "x=1=2" gives "x" the value "1=2"; a piece without one
        // becomes a name with a null value.
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0)
            out.append({decodeFormComponent(piece), QString()});
        else
            out.append({decodeFormComponent(piece.left(eq)), decodeFormComponent(piece.mid(eq + 1))});
    }
}

std::string headerSafe(const QString& s)
{
    QString out = s;
    out.replace('\r', ' ').replace('\n', ' ');
    return out.toStdString();
}

ServiceRequest serviceRequest(const httplib::Request& req, const QString& path, const QString& mountUrl)
{
    ServiceRequest r;
    r.method = QString::fromStdString(req.method);
    r.path = path.isEmpty() ? QStringLiteral("/") : path;
    r.mountUrl = mountUrl;
    // Without a "?" find returns npos, which becomes -1 in the signed type and skips the query.
    const qsizetype q = qsizetype(req.target.find('?'));
    if (q >= 0)
        parseForm(QByteArray::fromStdString(req.target.substr(size_t(q) + 1)), r.query);
    r.body = QByteArray::fromStdString(req.body);
    // The map holds one value per name, so a repeated header keeps the last one read.
    for (const auto& [header, value] : req.headers)
        r.headers.insert(QString::fromStdString(header).toLower(), QString::fromStdString(value));
    if (r.headers.contains(QLatin1String(kKeptContentType)))
        r.headers.insert(QStringLiteral("content-type"), r.headers.take(QLatin1String(kKeptContentType)));
    // Has to follow the move above, or a form whose type was set aside would arrive with no
    // fields.
    if (r.headers.value(QStringLiteral("content-type")).startsWith(QLatin1String("application/x-www-form-urlencoded")))
        parseForm(r.body, r.form);
    for (const auto& [name, part] : req.files)
        r.parts.append({QString::fromStdString(name), QString::fromStdString(part.filename),
                        QString::fromStdString(part.content_type), QByteArray::fromStdString(part.content)});
    return r;
}

void writeServiceReply(const ServiceReply& reply, httplib::Response& res)
{
    res.status = reply.status;
    for (auto it = reply.headers.constBegin(); it != reply.headers.constEnd(); ++it)
        res.set_header(headerSafe(it.key()), headerSafe(it.value()));
    res.set_content(reply.body.toStdString(), headerSafe(reply.contentType));
}

} // namespace devserver
