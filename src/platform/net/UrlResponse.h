#pragma once
// A response as a URL connection reports it: the URL it came from (after redirects, the last one), the HTTP
// status code (0 for a response that is not HTTP, e.g. a file URL), every header field as received, and what
// the "Content-Type" and "Content-Length" fields say.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class UrlResponse {
public:
    using HeaderList = QList<QPair<QString, QString>>;

    UrlResponse() = default;
    UrlResponse(const QUrl& url, int statusCode, const HeaderList& headers);

    const QUrl& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    bool isHttp() const { return statusCode_ > 0; }

    // Field name (as received) -> value text. A field received more than once holds the values joined.
    QVariantMap allHeaderFields() const;
    const HeaderList& headerList() const { return headers_; }
    // Case-insensitive lookup; a null string when the field is absent.
    QString valueForHeaderField(const QString& field) const;
    bool hasHeaderField(const QString& field) const;

    // "Content-Length" when present and valid, else -1.
    qint64 expectedContentLength() const { return expectedContentLength_; }
    // The media type of "Content-Type", lower-cased ("text/html"); empty when there is none.
    const QString& mimeType() const { return mimeType_; }
    // The "charset" parameter of "Content-Type" as given, unquoted ("utf-8"); empty when there is none.
    const QString& textEncodingName() const { return textEncodingName_; }

private:
    QUrl url_;
    int statusCode_ = 0;
    HeaderList headers_;
    qint64 expectedContentLength_ = -1;
    QString mimeType_;
    QString textEncodingName_;
};
