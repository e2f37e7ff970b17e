/*
 * The signed-in user's e-mail address becomes a digest, the digest a picture address, and the base
 * class downloads it. No sign-on is involved, so `fetchImage` has only two early endings: a blank
 * address counts as no account, and an unusable base address is an error. After the download a 404
 * also means no account, while every other outcome goes to `finishPictureDownload`.
 */
#include "account/STWGravatarAvatarService.h"

#include "data/extras/AppSettings.h"
#include "platform/foundation/Localized.h"
#include "sharing/core/RLYOAuthSharer.h"

#include <QCryptographicHash>

QString STWGravatarAvatarService::digestForEmailAddress(const QString& address)
{
    const QByteArray normalized = address.trimmed().toLower().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(normalized, QCryptographicHash::Md5).toHex());
}

QUrl STWGravatarAvatarService::avatarURL(const QString& address)
{
    QUrl url = RLYOAuthSharer::settingURL(QStringLiteral("GravatarBaseURL"), QStringLiteral("https://secure.gravatar.com"));
    // The empty QUrl is invalid, which `fetchImage` reports as a base that is not set up.
    if (!RLYOAuthSharer::isAllowedAddress(url))
        return {};
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/avatar/") + digestForEmailAddress(address) + QStringLiteral(".jpg"));
    // "d=404" asks for an error in place of a stock picture; `fetchImage` relies on it to
    // recognize a missing account. The width alone is sent, as the service's pictures are square.
    url.setQuery(QStringLiteral("s=%1&d=404&r=pg").arg(desiredAvatarSize().width()));
    return url;
}

QString STWGravatarAvatarService::noAccountAlertDescription() const
{
    // The address is put in after translation, so a translation may place "%@" wherever its
    // grammar needs it.
    return localizedString(QStringLiteral("Could not find a Gravatar account associated with %@."))
               .replace(QStringLiteral("%@"), STWUser::loggedInUser()->emailAddress().trimmed())
        + localizedString(QStringLiteral(" Please sign up at ")) + AppSettings::string(QStringLiteral("GravatarSiteDomain"))
        + QLatin1Char('.');
}

void STWGravatarAvatarService::fetchImage()
{
    const QString address = STWUser::loggedInUser()->emailAddress();
    // Tested after trimming, since blanks alone would still hash to a well-formed digest and send
    // a pointless request.
    if (address.trimmed().isEmpty()) {
        loadingFoundNoAccount();
        return;
    }
    const QUrl url = avatarURL(address);
    if (!url.isValid()) {
        loadingHadError(avatarError(0, localizedString(QStringLiteral("The Gravatar address is not set up."))));
        return;
    }
    UrlRequest request(url, 30.0);
    std::weak_ptr<STWAvatarService> weak = weakSelf();
    download(request, [weak](const QByteArray& body, const UrlResponse& response, const UrlError& error) {
        auto self = weak.lock();
        if (!self)
            return;
        // The status is looked at only when the transfer itself did not fail.
        if (!error.isError() && response.statusCode() == 404)
            self->loadingFoundNoAccount();
        else
            self->finishPictureDownload(body, response, error);
    });
}
