#pragma once
// What a URL connection sends: URL, method, header fields, body and an inactivity time-out. Requests are
// values; a connection keeps its own copy.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class UrlRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;

    UrlRequest() = default;
    explicit UrlRequest(const QUrl& url, double timeoutInterval = kDefaultTimeoutInterval);

    const QUrl& url() const { return url_; }
    void setUrl(const QUrl& url) { url_ = url; }

    // "GET" unless set; kept as given (upper case is the caller's business).
    const QString& httpMethod() const { return method_; }
    void setHttpMethod(const QString& method) { method_ = method; }

    const QByteArray& httpBody() const { return body_; }
    void setHttpBody(const QByteArray& body) { body_ = body; }

    // Seconds without any progress (connecting, sending, receiving) after which the connection fails with
    // "timed out". Zero or less means the default.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    // Kept for callers that set it; connections never use a cache whatever it says.
    int cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(int policy) { cachePolicy_ = policy; }

    // Whether the shared cookie jar's cookies are sent and the reply's cookies stored (default true).
    bool httpShouldHandleCookies() const { return handleCookies_; }
    void setHttpShouldHandleCookies(bool handle) { handleCookies_ = handle; }

    // Header fields, in the order first set. Names compare without regard to case.
    QString valueForHTTPHeaderField(const QString& field) const; // null when absent
    void setValue(const QString& value, const QString& field);   // replaces; a null value removes the field
    void addValue(const QString& value, const QString& field);   // appends to an existing value with ", "
    const QList<QPair<QString, QString>>& allHTTPHeaderFields() const { return headers_; }

private:
    QUrl url_;
    QString method_ = QStringLiteral("GET");
    QByteArray body_;
    double timeoutInterval_ = kDefaultTimeoutInterval;
    int cachePolicy_ = 0;
    bool handleCookies_ = true;
    QList<QPair<QString, QString>> headers_;
};
