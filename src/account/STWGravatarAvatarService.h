#pragma once
// The signed-in user's Gravatar: the picture of the MD5 digest of the trimmed, lower-cased e-mail address,
// from "<GravatarBaseURL>/avatar/<digest>.jpg?s=640&d=404&r=pg" (HTTPS, or plain HTTP on this machine). A 404
// means the address has no Gravatar (state 5, with the sign-up hint naming "GravatarSiteDomain").
#include "account/STWAvatarService.h"

#include <QUrl>

class STWGravatarAvatarService : public STWAvatarService {
public:
    QString serviceName() const override { return QStringLiteral("Gravatar"); }
    QString serviceIconName() const override { return QStringLiteral("avatar-picker-gravatar"); }
    bool isAuthorizedToAccessService() const override { return true; }
    QString noAccountAlertDescription() const override;

    // The 32 lower-case hexadecimal digits of the MD5 digest of the trimmed, lower-cased address.
    static QString digestForEmailAddress(const QString& address);
    // The picture's address for `address` (invalid without a usable "GravatarBaseURL").
    static QUrl avatarURL(const QString& address);

protected:
    void fetchImage() override;
};
