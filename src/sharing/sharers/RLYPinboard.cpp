/*
 * Puts a whole bookmark into the query of one GET and sorts the replies to that call and to the
 * login check. send() validates the item, starts the request and reports the start; sendFinished()
 * later ends the share as finished or failed. On both ways a 401 reports the failure that asks for
 * a new login, while another refusal shows a login error or fails the send with a code taken from
 * its status.
 */
#include "sharing/sharers/RLYPinboard.h"

#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "sharing/core/RLYRequest.h"

namespace {

QString pinboardText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

// A form value: the entity "&amp;" becomes a plain ampersand, then everything but the unreserved characters
// is escaped, so "&", "=" and "+" stay inside the value.
QString pinboardQueryValue(const QString& text)
{
    QString plain = text;
    plain.replace(QLatin1String("&amp;"), QLatin1String("&"));
    // "R&amp;D" becomes "R&D" and then "R%26D"; without the replacement the bookmark would show
    // the entity's letters.
    return RLY::encodeComponent(plain);
}

constexpr int kPinboardTooManyRequests = 429;

} // namespace

QString RLYPinboard::authorizationFormCaption() const
{
    return pinboardText("Create an account at %@", {QStringLiteral("https://pinboard.in")});
}

QList<RLYFormFieldSettings> RLYPinboard::shareFormFieldsForType(int shareType) const
{
    return shareType == RLYItem::ShareTypeURL ? bookmarkFields() : QList<RLYFormFieldSettings>();
}

bool RLYPinboard::checkAccepted(RLYRequest& request)
{
    return request.success();
}

void RLYPinboard::checkRefused(RLYRequest& request)
{
    const int status = statusOf(request);
    if (status == 401) {
        sendDidFailShouldRelogin();
        return;
    }
    showLoginError(status == kPinboardTooManyRequests ? pinboardText("Pinboard is busy. Please try again later.")
                                              : pinboardText("The service encountered an error. Please try again later."));
}

QString RLYPinboard::addPath() const
{
    // One arg() call with all five values fills the places in a single pass. Chained calls would
    // look for places in the values already put in: the "%3A" of an escaped colon in the title
    // would be read as "%3" and take the tags.
    return QStringLiteral("/v1/posts/add?url=%1&description=%2&tags=%3&extended=%4&shared=%5")
        .arg(RLY::encodeURLString(item()->URL()), pinboardQueryValue(item()->title()), pinboardQueryValue(item()->tags()),
             pinboardQueryValue(item()->text()), sharedFlag());
}

bool RLYPinboard::send()
{
    if (!validateItem())
        return false;
    sendRequest(addPath(), QStringLiteral("GET"), QByteArray(), QString(),
                [](RLYSharer& self, RLYRequest& request) { static_cast<RLYPinboard&>(self).sendFinished(request); });
    sendDidStart();
    return true;
}

bool RLYPinboard::handleResponse(RLYRequest& request)
{
    if (statusOf(request) == 401) {
        sendDidFailShouldRelogin();
        return false;
    }
    return true;
}

void RLYPinboard::sendFinished(RLYRequest& request)
{
    // The refusal has already been reported as a failure, so going on would report a second one.
    if (!handleResponse(request))
        return;
    const QString reply = request.getResult();
    // isEmpty() is true for a null string as well, so the null test is what keeps a missing reply
    // from counting as saved.
    if (request.success() && !reply.isNull() && (reply.isEmpty() || reply.contains(QLatin1String("\"done\"")))) {
        sendDidFinish();
        return;
    }
    qCInfo(lcSharing) << "sharing: Pinboard did not save the bookmark; status" << statusOf(request);
    const int should = request.success() ? FailureNothing : failureCodeForStatus(statusOf(request));
    if (statusOf(request) == kPinboardTooManyRequests) {
        sendDidFailWithError(RLY::error(QStringLiteral("Pinboard is busy. Please try again later.")), should);
        return;
    }
    sendDidFailWithError(RLY::error(QStringLiteral("There was an error saving to Pinboard")), should);
}
