#include "sharing/sharers/RLYBasicAuthSharer.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "sharing/core/RLYRequest.h"

namespace {

QString L(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

} // namespace

Url RLYBasicAuthSharer::apiURL(const QString& pathAndQuery) const
{
    QString base = AppSettings::string(apiBaseSetting(), defaultApiBase());
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return Url(base + pathAndQuery);
}

QString RLYBasicAuthSharer::loggingInText() const
{
    return L("Logging In...");
}

int RLYBasicAuthSharer::statusOf(RLYRequest& request)
{
    return request.response().statusCode();
}

void RLYBasicAuthSharer::showLoginError(const QString& message)
{
    showAlert(L("Login Error"), message);
}

void RLYBasicAuthSharer::checkRefused(RLYRequest&)
{
    showLoginError(QStringLiteral("Could not log in. Please confirm your username and password and retry."));
}

void RLYBasicAuthSharer::authorizationFormValidate(const RLYFormValues& values)
{
    const QVariantMap first = values.value(0);
    const QString username = first.value(QStringLiteral("username")).toString();
    const QString password = first.value(QStringLiteral("password")).toString();
    if (!quiet())
        STWSharedDelegate::mainDelegate()->displayActivity(loggingInText());
    sendRequest(checkPath(), QStringLiteral("POST"), QByteArray(), QString(),
                [values](RLYSharer& sharer, RLYRequest& request) {
                    auto& self = static_cast<RLYBasicAuthSharer&>(sharer);
                    STWSharedDelegate::mainDelegate()->hideActivity();
                    if (self.checkAccepted(request))
                        self.authorizationFormSave(values);
                    else
                        self.checkRefused(request);
                },
                username, password);
}

std::shared_ptr<RLYRequest> RLYBasicAuthSharer::sendRequest(const QString& pathAndQuery, const QString& method,
                                                            const QByteArray& body, const QString& contentType,
                                                            std::function<void(RLYSharer&, RLYRequest&)> finished,
                                                            const QString& username, const QString& password)
{
    QString user = username;
    QString pass = password;
    if (user.isEmpty() && pass.isEmpty()) {
        user = getAuthValueForKey(QStringLiteral("username"));
        pass = getAuthValueForKey(QStringLiteral("password"));
    }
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
    if (!body.isNull())
        request->setParamsData(body);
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
    return {
        {L("Title"), QStringLiteral("title"), RLYFormFieldSettings::Text, item()->title(), {}},
        {L("Tags"), QStringLiteral("tags"), RLYFormFieldSettings::Text, item()->tags(), {}},
        {L("Notes"), QStringLiteral("text"), RLYFormFieldSettings::Text, item()->text(), {}},
        {L("Shared"), QStringLiteral("shared"), RLYFormFieldSettings::Switch, QStringLiteral("0"), {}},
    };
}
