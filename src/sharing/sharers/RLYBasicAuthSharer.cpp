/*
 * Builds and sends the calls of the Basic-authorization services and runs the login check on top
 * of them. The login form's values go out through `sendRequest` as explicit credentials, because
 * nothing is stored until the reply is accepted; calls without explicit credentials read the
 * stored ones. The request sent last is kept as the sharer's current request, which is how a
 * second press on the form is noticed.
 */
#include "sharing/sharers/RLYBasicAuthSharer.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "sharing/core/RLYRequest.h"

namespace {

QString basicAuthText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

} // namespace

Url RLYBasicAuthSharer::apiURL(const QString& pathAndQuery) const
{
    QString base = AppSettings::string(apiBaseSetting(), defaultApiBase());
    // The path brings its own leading slash, so the base loses all of its trailing ones: a base
    // ending in "/v1//" and the path "/posts" give "/v1/posts". A path without a leading slash
    // would run into the base.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return Url(base + pathAndQuery);
}

QString RLYBasicAuthSharer::loggingInText() const
{
    return basicAuthText("Logging In...");
}

int RLYBasicAuthSharer::statusOf(RLYRequest& request)
{
    return request.response().statusCode();
}

void RLYBasicAuthSharer::showLoginError(const QString& message)
{
    showAlert(basicAuthText("Login Error"), message);
}

void RLYBasicAuthSharer::checkRefused(RLYRequest&)
{
    showLoginError(QStringLiteral("Could not log in. Please confirm your username and password and retry."));
}

void RLYBasicAuthSharer::authorizationFormValidate(const RLYFormValues& values)
{
    // A second press while the service is asked is ignored: one check, one answer.
    if (auto running = request(); running && running->isRunning())
        return;
    const QVariantMap first = values.value(0);
    // A missing field turns into an empty string and is still sent; the service's reply decides.
    const Credentials entered{first.value(QStringLiteral("username")).toString(),
                              first.value(QStringLiteral("password")).toString()};
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(loggingInText());
    // The completion holds its own copy of the form's values, so what gets saved is what was
    // checked, even if the form is edited meanwhile.
    sendRequest(checkPath(), QStringLiteral("POST"), QByteArray(), QString(),
                [values](RLYSharer& sharer, RLYRequest& request) {
                    auto& self = static_cast<RLYBasicAuthSharer&>(sharer);
                    STWSharedDelegate::mainDelegate()->hideActivity();
                    if (self.checkAccepted(request))
                        self.authorizationFormSave(values);
                    else
                        self.checkRefused(request);
                },
                entered);
}

std::shared_ptr<RLYRequest> RLYBasicAuthSharer::sendRequest(const QString& pathAndQuery, const QString& method,
                                                            const QByteArray& body, const QString& contentType,
                                                            std::function<void(RLYSharer&, RLYRequest&)> finished,
                                                            const std::optional<Credentials>& credentials)
{
    const QString user = credentials ? credentials->username : getAuthValueForKey(QStringLiteral("username"));
    const QString pass = credentials ? credentials->password : getAuthValueForKey(QStringLiteral("password"));
    // The sharer keeps the request through `setRequest`, so a strong pointer in the completion
    // would make a cycle. A reply that comes after the sharer is gone is dropped.
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    auto request = RLYRequest::make(
        apiURL(pathAndQuery), QString(),
        [weak, finished](RLYRequest& request) {
            if (auto self = weak.lock())
                finished(*self, request);
        },
        method, false);
    QVariantMap headers{{QStringLiteral("Authorization"), RLY::basicAuthorizationHeader(user, pass)}};
    if (!contentType.isEmpty())
        headers.insert(QStringLiteral("Content-Type"), contentType);
    request->setHeaderFields(headers);
    // The header carries the sign-in: a session cookie the service sets must not reach the cookie store.
    request->setHandlesCookies(false);
    // Null and empty differ here: `QByteArray()` sets no body, while an empty but non-null array
    // is still handed over.
    if (!body.isNull())
        request->setParamsData(body);
    // Set before the start, so that `request()` already names this request whenever its completion
    // runs.
    setRequest(request);
    request->start();
    return request;
}

QString RLYBasicAuthSharer::sharedFlag() const
{
    return item()->customBoolForSwitchKey(QStringLiteral("shared")) ? QStringLiteral("yes") : QStringLiteral("no");
}

QList<RLYFormFieldSettings> RLYBasicAuthSharer::bookmarkFields() const
{
    // The keys name the values in the filled form; the notes row goes under "text". The shared row
    // starts at "0" (off), whatever the item carries.
    return {
        {basicAuthText("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item()->title(), {}},
        {basicAuthText("Tags"), QStringLiteral("tags"), RLYFormFieldSettings::Text, item()->tags(), {}},
        {basicAuthText("Notes"), QStringLiteral("text"), RLYFormFieldSettings::Text, item()->text(), {}},
        {basicAuthText("Shared"), QStringLiteral("shared"), RLYFormFieldSettings::Switch, QStringLiteral("0"), {}},
    };
}
