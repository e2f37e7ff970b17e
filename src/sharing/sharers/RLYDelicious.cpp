/*
 * Sends one form POST per bookmark and judges the service by the text of its reply as well as by
 * its status. send() returns as soon as the request is under way; sendFinished() later ends the
 * share as finished, failed or in need of a new sign-in.
 */
#include "sharing/sharers/RLYDelicious.h"

#include "data/extras/DictionaryAdditions.h"
#include "data/extras/UrlAdditions.h"
#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYRequest.h"

QString RLYDelicious::authorizationFormCaption() const
{
    return RLY::localizedFormat(QStringLiteral("Create a free account at %@"), {QStringLiteral("Delicious.com")});
}

QList<RLYFormFieldSettings> RLYDelicious::shareFormFieldsForType(int shareType) const
{
    return shareType == RLYItem::ShareTypeURL ? bookmarkFields() : QList<RLYFormFieldSettings>();
}

bool RLYDelicious::checkAccepted(RLYRequest& request)
{
    const QString reply = request.getResult();
    // A null reply is refused as well, so a successful status with no readable text does not count
    // as a sign-in.
    return request.success() && !reply.isNull() && !reply.contains(QLatin1String("access denied"));
}

bool RLYDelicious::send()
{
    if (!validateItem())
        return false;
    const QVariantMap fields{
        {QStringLiteral("url"), decoded(item()->URL())},
        {QStringLiteral("description"), item()->title()},
        {QStringLiteral("extended"), item()->text()},
        {QStringLiteral("tags"), item()->tags()},
        {QStringLiteral("shared"), sharedFlag()},
    };
    sendRequest(QStringLiteral("/v1/posts/add"), QStringLiteral("POST"), URLEncodedString(fields).toUtf8(),
                QStringLiteral("application/x-www-form-urlencoded"),
                [](RLYSharer& self, RLYRequest& request) { static_cast<RLYDelicious&>(self).sendFinished(request); });
    sendDidStart();
    return true;
}

void RLYDelicious::sendFinished(RLYRequest& request)
{
    // Tested before the reply text, since a 401 calls for a new sign-in and not for the general
    // error below.
    if (!request.success() && statusOf(request) == 401) {
        sendDidFailShouldRelogin();
        return;
    }
    const QString reply = request.getResult();
    if (reply.isNull() || !reply.contains(QLatin1String("code=\"done\""))) {
        qCInfo(lcSharing) << "sharing: Delicious did not confirm the bookmark; status" << statusOf(request);
        // A 200 without the done code gives FailureNothing; only a failed request has its status,
        // say 503, turned into a failure code.
        sendDidFailWithError(RLY::error(QStringLiteral("Error saving bookmark. Delicious said: 'Something went wrong'")),
                             request.success() ? FailureNothing : failureCodeForStatus(statusOf(request)));
        return;
    }
    sendDidFinish();
}
