/*
 * Keeps a request's header fields as an ordered list. Lookup, set and add scan it without regard
 * to case, and both writers search before appending, so a name occurs at most once.
 */
#include "platform/net/UrlRequest.h"

UrlRequest::UrlRequest(const QUrl& url, double timeoutInterval)
    : url_(url)
    , timeoutInterval_(timeoutInterval)
{
}

QString UrlRequest::valueForHTTPHeaderField(const QString& field) const
{
    for (const auto& header : headers_) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

void UrlRequest::setValue(const QString& value, const QString& field)
{
    for (int i = 0; i < headers_.size(); ++i) {
        if (headers_[i].first.compare(field, Qt::CaseInsensitive) == 0) {
            // Removing by index is fine inside the loop only because the return below ends it
            // before the shifted list is read again.
            if (value.isNull())
                headers_.removeAt(i);
            else
                headers_[i].second = value;
            return;
        }
    }
    if (!value.isNull())
        headers_.append({field, value});
}

void UrlRequest::addValue(const QString& value, const QString& field)
{
    for (auto& header : headers_) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            header.second += QStringLiteral(", ") + value;
            return;
        }
    }
    headers_.append({field, value});
}
