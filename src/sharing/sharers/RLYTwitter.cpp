#include "sharing/sharers/RLYTwitter.h"

#include "data/extras/AppSettings.h"
#include "data/extras/ServiceFailure.h"
#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TextFit.h"
#include "sharing/core/RLYClock.h"
#include "sharing/core/RLYStatusText.h"
#include "sharing/sharers/RLYSocialSharer.h"
#include "sharing/sharers/RLYTwitterForm.h"

#include <QBuffer>
#include <QPainter>
#include <QStringDecoder>

namespace {

// Twitter's error code for a token it no longer takes ("Invalid or expired token").
constexpr int kTokenGoneCode = 89;

QString twitterText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

const QString kStatusKey = QStringLiteral("status");
const QString kFollowMeKey = QStringLiteral("followMe");

// A base address from the settings without its trailing slashes; empty when the setting is missing or unsafe.
QString settingBase(const QString& key, const QString& fallback)
{
    QString base = RLYOAuthSharer::settingURL(key, fallback).toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString xmlUnescaped(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

} // namespace

RLYTwitter::RLYTwitter()
{
    // The application's keys are settings, never built in.
    setConsumer(AppSettings::string(QStringLiteral("TwitterConsumerKey")),
                AppSettings::string(QStringLiteral("TwitterConsumerSecret")));
    setEndpoints(apiURL(QStringLiteral("/oauth/request_token")), apiURL(QStringLiteral("/oauth/authorize")),
                 apiURL(QStringLiteral("/oauth/access_token")),
                 settingURL(QStringLiteral("TwitterCallbackURL"), QStringLiteral("https://stowly.com/oauthcallback")));
}

// ---- addresses ----

QUrl RLYTwitter::apiURL(const QString& path)
{
    return QUrl(settingBase(QStringLiteral("TwitterAPIBaseURL"), QStringLiteral("https://api.twitter.com")) + path);
}

QUrl RLYTwitter::imageHostURL(const QString& path)
{
    const QString base = settingBase(QStringLiteral("TwitterImageHostBaseURL"), QString());
    return base.isEmpty() ? QUrl() : QUrl(base + path);
}

// ---- class values ----

bool RLYTwitter::canShareImage() const
{
    const QUrl host = imageHostURL(QString());
    return host.isValid() && !host.isEmpty();
}

bool RLYTwitter::canShare() const
{
    return !RLYSocialSharer::twinHides(QStringLiteral("RLYTwitter")) && RLYOAuthSharer::canShare();
}

QList<RLYFormFieldSettings> RLYTwitter::authorizationFormFields() const
{
    // The base's user name and password, and the follow switch (on).
    QList<RLYFormFieldSettings> fields = RLYSharer::authorizationFormFields();
    RLYFormFieldSettings follow;
    follow.label = twitterText("Follow %@", {kFollowScreenName});
    follow.key = kFollowMeKey;
    follow.type = RLYFormFieldSettings::Switch;
    follow.start = QStringLiteral("1");
    fields << follow;
    return fields;
}

QString RLYTwitter::authorizationFormCaption() const
{
    const QUrl site(AppSettings::string(QStringLiteral("TwitterWebBaseURL"), QStringLiteral("https://twitter.com")));
    return twitterText("Create a free account at %@", {site.host().isEmpty() ? QStringLiteral("twitter.com") : site.host()});
}

// ---- sign-in ----

void RLYTwitter::promptAuthorization()
{
    if (!xAuth_) {
        RLYOAuthSharer::promptAuthorization();
        return;
    }
    if (quiet()) {
        // A share replayed in the background cannot show the login form.
        sendDidFailShouldRelogin();
        return;
    }
    RLYSharer::promptAuthorization(); // the login form, or the offline alert
}

void RLYTwitter::authorizationFormValidate(const RLYFormValues& values)
{
    // A second press while the service is asked is ignored: one call, one answer.
    if (login_ || isInFlight())
        return;
    login_ = values.value(0);
    tokenAccess();
}

void RLYTwitter::tokenAccessModifyParameters(OAuthParameters& parameters)
{
    if (!xAuth_ || !login_)
        return;
    parameters = {{QStringLiteral("x_auth_username"), login_->value(QStringLiteral("username")).toString()},
                  {QStringLiteral("x_auth_password"), login_->value(QStringLiteral("password")).toString()},
                  {QStringLiteral("x_auth_mode"), QStringLiteral("client_auth")}};
}

void RLYTwitter::tokenCallFailed(const QString& title, const QString& message)
{
    if (!login_) {
        RLYOAuthSharer::tokenCallFailed(title, message);
        return;
    }
    // The login form stays for another try; nothing was stored.
    login_.reset();
    if (quiet())
        return;
    showAlert(twitterText("Login Error"),
              RLY::connected() ? twitterText("Twitter did not accept this user name and password. Please check them and try again.")
                               : message);
}

void RLYTwitter::tryPendingAction()
{
    if (login_) {
        // Signed in by the login form (its token is stored by now): the password is forgotten, the switch kept.
        const bool follow = login_->value(kFollowMeKey).toString() == QLatin1String("1");
        login_.reset();
        item()->setCustomValue(follow ? QStringLiteral("1") : QStringLiteral("0"), kFollowMeKey);
        closeOwnScreen();
    }
    RLYOAuthSharer::tryPendingAction();
}

// ---- the composer ----

QString RLYTwitter::status() const
{
    return item()->customValueForKey(kStatusKey).toString();
}

void RLYTwitter::show()
{
    switch (item()->shareType()) {
    case RLYItem::ShareTypeURL: {
        // The short URL came before the share started; the composer follows after a short pause, which the
        // share waits out as work in flight (no screen of it is up meanwhile).
        setSending(true);
        std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
        RLYClock::shared()->after(0.5, [weak] {
            auto self = std::static_pointer_cast<RLYTwitter>(weak.lock());
            if (self && !self->hasEnded())
                self->shortenURLFinished();
        });
        return;
    }
    case RLYItem::ShareTypeImage:
        item()->setCustomValue(item()->title(), kStatusKey);
        break;
    case RLYItem::ShareTypeText:
        item()->setCustomValue(item()->text(), kStatusKey);
        break;
    default:
        sendDidCancel();
        return;
    }
    showTwitterForm();
}

void RLYTwitter::shortenURLFinished()
{
    setSending(false);
    const QString text = item()->text().isEmpty() ? item()->title() : item()->text();
    item()->setCustomValue(text + suffix(), kStatusKey);
    showTwitterForm();
}

QString RLYTwitter::suffix() const
{
    return RLYStatusText::suffix(*item());
}

void RLYTwitter::showTwitterForm()
{
    if (quiet()) {
        sendDidFailWithError(RLY::error(QStringLiteral("The status cannot be edited in the background.")));
        return;
    }
    auto form = std::make_shared<RLYTwitterForm>();
    form->setDelegate(std::static_pointer_cast<RLYTwitter>(sharedAs<RLYSharer>()));
    QString text = status();
    if (item()->URL().isValid()) {
        const QString link = item()->URL().absoluteString();
        text = text.isEmpty() ? link : text + QLatin1Char(' ') + link;
    }
    form->setText(text);
    form->setHasAttachment(item()->shareType() == RLYItem::ShareTypeImage && !item()->image().isNull());
    setViewControllers({form}, false);
    presentScreen(sharedAs<RLYSharer>());
}

void RLYTwitter::sendForm(RLYTwitterForm&, const QString& text)
{
    item()->setCustomValue(text, kStatusKey);
    closeOwnScreen();
    tryToSend();
}

void RLYTwitter::showComposerAlert(const QString& title, const QString& message)
{
    showAlert(title, message);
}

int RLYTwitter::remainingCharactersInTweetWithText(const QString& text, bool withImage)
{
    // Every link the detector finds counts as the service's link length, whatever it looks like in the text
    // ("www.example.com" as much as "https://example.com/long/path"); the picture's link goes after a blank.
    const qsizetype used = postLength(text, kLinkLength) + (withImage ? 1 + kLinkLength : 0);
    return int(kLimit - used);
}

// ---- sending ----

bool RLYTwitter::validate() const
{
    const QString text = status();
    return !text.trimmed().isEmpty()
        && remainingCharactersInTweetWithText(text, item()->shareType() == RLYItem::ShareTypeImage) >= 0;
}

bool RLYTwitter::send()
{
    if (xAuth_ && item()->customValueForKey(kFollowMeKey).toString() == QLatin1String("1"))
        followMe();
    if (!validate()) {
        if (quiet()) {
            // A replay has no screen to open: the status that does not fit fails.
            qCInfo(lcSharing) << "sharing: a queued Twitter status does not fit; it is not posted";
            sendDidFailWithError(RLY::error(status().trimmed().isEmpty()
                                                ? QStringLiteral("There was no status to post to Twitter.")
                                                : QStringLiteral("The status is too long for Twitter; it was not posted.")));
            return false;
        }
        show();
        return false;
    }
    if (item()->shareType() == RLYItem::ShareTypeImage) {
        if (!canShareImage()) {
            sendDidFailWithError(RLY::error(QStringLiteral("Pictures cannot be posted to Twitter: no image host is set up.")));
            return true;
        }
        sendImage();
    } else {
        sendStatus();
    }
    sendDidStart();
    return true;
}

void RLYTwitter::fetch(const UrlRequest& request, void (RLYTwitter::*done)(const OAuthTicket&, const QByteArray&))
{
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    if (call_)
        call_->cancel();
    call_ = OAuthFetcher::fetch(request, [weak, done](const OAuthTicket& ticket, const QByteArray& body) {
        auto self = std::static_pointer_cast<RLYTwitter>(weak.lock());
        if (!self || self->hasEnded())
            return;
        self->call_.reset();
        ((*self).*done)(ticket, body);
    });
}

void RLYTwitter::sendStatus()
{
    postStatus(status());
}

void RLYTwitter::postStatus(const QString& text)
{
    fetch(signedRequest(QStringLiteral("POST"), apiURL(QStringLiteral("/1.1/statuses/update.json")), {{kStatusKey, text}}),
          &RLYTwitter::statusFinished);
}

void RLYTwitter::statusFinished(const OAuthTicket& ticket, const QByteArray& body)
{
    if (ticket.didSucceed) {
        sendDidFinish();
        return;
    }
    refused(ticket, body, QStringLiteral("status"), QString());
}

QByteArray RLYTwitter::uploadJPEG(const QImage& image, QList<int>* qualities)
{
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: what is see-through shows white, as on a page.
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    for (int quality = 90;; quality -= 10) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        opaque.save(&buffer, "JPEG", quality);
        if (qualities)
            *qualities << quality;
        if (bytes.size() <= kMaxUploadBytes || quality <= 10)
            return bytes;
    }
}

QString RLYTwitter::uploadedLink(const QByteArray& reply)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(reply);
    if (decoder.hasError())
        return QString();
    const QLatin1String open("<url>");
    const QLatin1String close("</url>");
    const qsizetype start = text.indexOf(open, 0, Qt::CaseInsensitive);
    if (start < 0)
        return QString();
    const qsizetype end = text.indexOf(close, start + open.size(), Qt::CaseInsensitive);
    if (end < 0)
        return QString();
    const QString link = xmlUnescaped(text.mid(start + open.size(), end - start - open.size()).trimmed());
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QString();
    return link;
}

void RLYTwitter::sendImage()
{
    // OAuth Echo: the image host checks, with the service, a verify_credentials signature made for it.
    const QUrl verify = apiURL(QStringLiteral("/1.1/account/verify_credentials.json"));
    const QString realm = apiURL(QStringLiteral("/")).toString(QUrl::FullyEncoded);
    const QString echo = signedRequest(QStringLiteral("GET"), verify, {}, realm).valueForHTTPHeaderField(QStringLiteral("Authorization"));

    UrlRequest upload = signedRequest(QStringLiteral("POST"), imageHostURL(QStringLiteral("/api/2/upload.xml")), {}, realm);
    upload.setValue(verify.toString(QUrl::FullyEncoded), QStringLiteral("X-Auth-Service-Provider"));
    upload.setValue(echo, QStringLiteral("X-Verify-Credentials-Authorization"));
    upload.setValue(QStringLiteral("multipart/form-data; boundary=%1").arg(QString::fromLatin1(kBoundary)),
                    QStringLiteral("Content-Type"));
    QByteArray body;
    body += "--" + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"media\"; filename=\"upload.jpg\"\r\n";
    body += "Content-Type: image/jpg\r\n\r\n";
    body += uploadJPEG(item()->image());
    body += "\r\n";
    body += "--" + kBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"message\"\r\n\r\n";
    body += status().toUtf8();
    body += "\r\n";
    body += "--" + kBoundary + "--\r\n";
    upload.setHttpBody(body);
    fetch(upload, &RLYTwitter::uploadFinished);
}

void RLYTwitter::uploadFinished(const OAuthTicket& ticket, const QByteArray& body)
{
    if (!ticket.didSucceed) {
        refused(ticket, body, QStringLiteral("picture upload"), twitterText("The picture could not be uploaded."));
        return;
    }
    const QString link = uploadedLink(body);
    if (link.isNull()) {
        qCInfo(lcSharing) << "sharing: the picture host's reply names no link; nothing is posted";
        sendDidFailWithError(RLY::error(
            QStringLiteral("The picture host did not say where the picture is, so nothing was posted to Twitter.")));
        return;
    }
    // The share is finished once the status with the picture's link is posted, not before.
    postStatus(status() + QLatin1Char(' ') + link);
}

void RLYTwitter::stopSending()
{
    if (call_)
        std::exchange(call_, nullptr)->cancel();
    RLYOAuthSharer::stopSending();
}

void RLYTwitter::refused(const OAuthTicket& ticket, const QByteArray& body, const QString& call, const QString& prefix)
{
    if (ticket.status == 0) {
        qCInfo(lcSharing) << "sharing: the Twitter" << call << "call failed; error" << ticket.error.code;
        sendDidFailWithError(RLY::error(QStringLiteral("%@"), {ticket.error.text.isEmpty()
                                                                  ? UrlError::descriptionForCode(ticket.error.code)
                                                                  : ticket.error.text}),
                             FailureKeepQueued);
        return;
    }
    const ServiceFailure failure = serviceFailure(ticket.status, body);
    qCInfo(lcSharing) << "sharing: Twitter refused the" << call << "; status" << ticket.status << "codes" << failure.codes
                      << failure.message;
    // 89 is Twitter's "Invalid or expired token": the only answer that says the token is gone. Others of its
    // 401s (a timestamp out of bounds, a signature it does not take) are not mended by a new sign-in.
    if (failure.codes.contains(kTokenGoneCode)) {
        // The stored token is no good any more: it goes, and after a new sign-in the status is sent again.
        deleteStoredAccessToken();
        setPendingAction(PendingTryToSend);
        sendDidFailShouldRelogin();
        return;
    }
    sendDidFailWithError(STWError{QStringLiteral("Twitter"), 2,
                                  prefix.isEmpty() ? failure.message : prefix + QLatin1Char(' ') + failure.message},
                         failureCodeForStatus(ticket.status));
}

void RLYTwitter::followMe()
{
    item()->setCustomValue(QVariant(), kFollowMeKey);
    // Its answer is not waited for: a follow that fails changes nothing of the share.
    OAuthFetcher::fetch(signedRequest(QStringLiteral("POST"),
                                      apiURL(QStringLiteral("/1.1/friendships/create/%1.json").arg(kFollowScreenName))),
                        [](const OAuthTicket& ticket, const QByteArray&) {
                            if (!ticket.didSucceed)
                                qCInfo(lcSharing) << "sharing: Twitter did not take the follow request; status"
                                                  << ticket.status;
                        });
}
