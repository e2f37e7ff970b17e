/*
 * Reduces a service's error answer to one message, its numeric codes and a sign-in flag. The
 * shapes are tried in a fixed order, the "errors" list, the "error" text, then "meta", and a later
 * one supplies the message only when those before it gave none. Codes and the "meta" status count
 * towards the flag whichever text wins. Values of another type convert to empty maps and lists, so
 * the steps need no checks of their own.
 */
#include "data/extras/ServiceFailure.h"

#include "platform/foundation/Json.h"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace {

// Twitter's "could not authenticate you", "invalid or expired token" and "bad authentication data".
bool isAuthenticationCode(int code)
{
    return code == 32 || code == 89 || code == 215;
}

// Tumblr's texts for a signature, token or nonce it did not take.
bool isAuthenticationText(const QString& text)
{
    // A substring test, so the phrase is also found inside a longer message.
    return text.contains(QLatin1String("Could not authenticate with OAuth"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("Invalid / used nonce"), Qt::CaseInsensitive);
}

} // namespace

ServiceFailure serviceFailure(int status, const QByteArray& body)
{
    ServiceFailure failure;
    const QVariantMap map = jsonValue(body).toMap();
    QStringList messages;
    for (const QVariant& entry : map.value(QStringLiteral("errors")).toList()) {
        const QVariantMap error = entry.toMap();
        bool numeric = false;
        // The conversion flag keeps a missing or non-numeric code from being recorded as 0.
        const int code = error.value(QStringLiteral("code")).toInt(&numeric);
        if (numeric)
            failure.codes << code;
        // Twitter writes "message"; Tumblr a "detail" for people beside a short "title".
        for (const char* key : {"message", "detail", "title"}) {
            const QString message = error.value(QString::fromLatin1(key)).toString().trimmed();
            if (!message.isEmpty()) {
                messages << message;
                // One text per entry: when both "detail" and "title" are present, only the
                // "detail" is kept.
                break;
            }
        }
    }
    const QVariant single = map.value(QStringLiteral("error"));
    // The type check keeps a number or an object under "error" from being used as a message.
    if (messages.isEmpty() && single.typeId() == QMetaType::QString && !single.toString().trimmed().isEmpty())
        messages << single.toString().trimmed();
    const QVariantMap meta = map.value(QStringLiteral("meta")).toMap();
    // Stays 0 without a "meta" block, which can't match the 401 test below.
    int metaStatus = 0;
    if (!meta.isEmpty()) {
        metaStatus = meta.value(QStringLiteral("status")).toInt();
        const QString message = meta.value(QStringLiteral("msg")).toString().trimmed();
        if (messages.isEmpty() && !message.isEmpty())
            messages << message;
    }
    failure.message = messages.isEmpty() ? QStringLiteral("The service answered with status %1.").arg(status)
                                         : messages.join(QLatin1Char(' '));
    // Any one sign is enough: status 403 with code 89 sets the flag. The texts tested are the
    // service's own, not the fallback sentence.
    failure.signInAgain = status == 401 || metaStatus == 401
                          || std::any_of(failure.codes.begin(), failure.codes.end(), isAuthenticationCode)
                          || std::any_of(messages.begin(), messages.end(), isAuthenticationText);
    return failure;
}

QString twitterFailureMessage(int status, const QByteArray& body)
{
    return serviceFailure(status, body).message;
}
