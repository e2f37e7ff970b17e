/*
 * Builds one clip call from the fields set on the object and turns its outcome into one
 * completion. clipURLWithCompletionHandler moves itself to the main thread, stores the completion,
 * asks authenticatedURLRequestForURL for the request and gives it with the parameters to a
 * JsonRpcClient. An address or token refused before sending and the outcome of the call both end
 * in finish. The object has room for one completion, so one clip at a time may run on it. The
 * pending lambdas hold a shared pointer, so the caller may drop its own.
 */
#include "sharing/sharers/EvernoteWebClipper.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

#include <QRegularExpression>

namespace {

// A token that fits a cookie value: no blank, quote, comma, semicolon, backslash or control character.
bool isPlainCookieValue(const QString& value)
{
    // Compiled once, on first use. The pattern needs at least one character, so an empty token
    // fails too.
    static const QRegularExpression plain(QStringLiteral("^[!#-+\\--:<-\\[\\]-~]+$"));
    return plain.match(value).hasMatch();
}

} // namespace

std::shared_ptr<EvernoteWebClipper> EvernoteWebClipper::make()
{
    // The constructor is private, which std::make_shared could not reach. A shared pointer has to
    // own the object before shared_from_this can work.
    return std::shared_ptr<EvernoteWebClipper>(new EvernoteWebClipper);
}

std::shared_ptr<EvernoteWebClipper> EvernoteWebClipper::initWithWebURL(
    const QString& webURL, const QString& webApiURLPrefix, const QString& htmlContent, const QString& authenticationToken,
    const QString& noteTitle, const QString& notebookGUID, const QString& notebookName, const QStringList& tags)
{
    // The user agent is not among the arguments; a caller that wants one sets it before clipping.
    auto clipper = make();
    clipper->webURL_ = webURL;
    clipper->webApiURLPrefix_ = webApiURLPrefix;
    clipper->htmlContent_ = htmlContent;
    clipper->authenticationToken_ = authenticationToken;
    clipper->noteTitle_ = noteTitle;
    clipper->notebookGUID_ = notebookGUID;
    clipper->notebookName_ = notebookName;
    clipper->tags_ = tags;
    return clipper;
}

std::optional<UrlRequest> EvernoteWebClipper::authenticatedURLRequestForURL(const QUrl& url) const
{
    // Tested before the header is put together, so a refused token never gets into a request. A
    // token such as "S=s1:U=2" passes and gives the cookie "auth=S=s1:U=2".
    if (!isPlainCookieValue(authenticationToken_))
        return std::nullopt;
    UrlRequest request(url, kTimeout);
    request.setHttpShouldHandleCookies(false);
    request.setValue(QStringLiteral("auth=") + authenticationToken_, QStringLiteral("Cookie"));
    return request;
}

EvernoteWebClipper::Error EvernoteWebClipper::errorForMethodError(const JsonRpcMethodError& methodError)
{
    Error error;
    // The service's text serves as both domain and message. With code 9 and no text, the error is
    // "Method error" in both, with code 9.
    error.domain = methodError.message.isEmpty() ? QStringLiteral("Method error") : methodError.message;
    error.code = methodError.code;
    error.message = error.domain;
    if (methodError.data.isValid())
        error.userInfo.insert(QStringLiteral("data"), methodError.data);
    if (methodError.trace.isValid())
        error.userInfo.insert(QStringLiteral("trace"), methodError.trace);
    return error;
}

void EvernoteWebClipper::clipURLWithCompletionHandler(Completion completion)
{
    if (!isMainThread()) {
        // The completion is moved on, which needs the lambda to be mutable; the second pass then
        // finds itself on the main thread and goes on below.
        dispatchMain([self = shared_from_this(), completion = std::move(completion)]() mutable {
            self->clipURLWithCompletionHandler(std::move(completion));
        });
        return;
    }
    completion_ = std::move(completion);
    const QUrl endpoint(webApiURLPrefix_ + QStringLiteral("/json"));
    const std::optional<UrlRequest> request = authenticatedURLRequestForURL(endpoint);
    // The host is tested by itself because an empty prefix leaves "/json", which QUrl accepts as a
    // valid relative address. When address and token are both bad, the token's message is the one
    // given.
    if (!endpoint.isValid() || endpoint.host().isEmpty() || !request) {
        Error error;
        error.domain = QStringLiteral("EvernoteWebClipper");
        error.code = -1;
        error.message = request ? QStringLiteral("The note service's address is not valid.")
                                : QStringLiteral("The Evernote sign-in is not valid. Sign in again.");
        // Goes through dispatchMain instead of calling finish here; the captured pointer keeps the
        // clipper until then.
        dispatchMain([self = shared_from_this(), error] { self->finish(error); });
        return;
    }
    auto client = JsonRpcClient::clientWithEndpoint(endpoint);
    if (!userAgent_.isEmpty())
        client->setUserAgent(userAgent_);
    QVariantList params{authenticationToken_};
    // The notebook is named only when both its GUID and its name are known; with one of them
    // missing, the options carry the tags alone. The options map is added either way, because the
    // parameters go by position and the title has to stay third.
    if (!notebookGUID_.isEmpty() && !notebookName_.isEmpty())
        params << QVariantMap{{QStringLiteral("notebookGuid"), notebookGUID_},
                              {QStringLiteral("notebook"), notebookName_},
                              {QStringLiteral("tagNameList"), tags_}};
    else
        params << QVariantMap{{QStringLiteral("tagNameList"), tags_}};
    params << noteTitle_ << webURL_ << htmlContent_;
    // Logs the host alone, which leaves the token and the page out of the log.
    qCInfo(lcSharing).noquote() << "Clip to" << endpoint.host();
    client->invoke(QStringLiteral("NoteStoreExtra.clipNote"), params, *request,
                   [self = shared_from_this()](const JsonRpcOutcome& outcome) {
                       switch (outcome.kind) {
                       case JsonRpcOutcome::Result:
                           self->finish(std::nullopt);
                           break;
                       case JsonRpcOutcome::MethodError:
                           self->finish(errorForMethodError(outcome.methodError));
                           break;
                       case JsonRpcOutcome::TransportError: {
                           Error error;
                           error.domain = QStringLiteral("NSURLErrorDomain");
                           error.code = outcome.transportError.code;
                           error.message = outcome.transportError.text.isEmpty()
                                               ? UrlError::descriptionForCode(outcome.transportError.code)
                                               : outcome.transportError.text;
                           self->finish(error);
                           break;
                       }
                       }
                   });
}

void EvernoteWebClipper::finish(const std::optional<Error>& error)
{
    // The completion is taken out before it runs, so a second finish finds nothing to call, and a
    // completion that starts another clip on this object does not have its new handler wiped.
    if (Completion completion = std::exchange(completion_, nullptr))
        completion(error);
}
