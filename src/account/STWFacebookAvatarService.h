#pragma once
// The user's Facebook profile picture, read with the Facebook sharer's stored token ("accessToken" and
// "expirationDate" of "RLYFacebook") from "<FacebookGraphBaseURL>/me/picture?width=400&height=400".
//
// Without a valid token an automatic fetch ends cancelled (state 0); a tapped one signs on: this source becomes
// `activeFacebookAvatarService` and Facebook's sign-in page opens, asking for no permission beyond reading the
// profile. The return "fb<application id>://authorize#access_token=..." reaches `handleSignOnURL` (the
// application shell's open-URL entry hands it here before the sharer sees it): the token is stored for the
// sharer too and the picture is fetched with it. A return to the foreground without such an address ends the
// sign-on cancelled 0.1 s later (state 0), as does a refused sign-on.
#include "account/STWAvatarService.h"
#include "platform/services/FacebookClient.h"

#include <QUrl>

class STWFacebookAvatarService : public STWAvatarService, public FBSessionDelegate {
public:
    ~STWFacebookAvatarService() override;

    QString serviceName() const override { return QStringLiteral("Facebook"); }
    QString serviceIconName() const override { return QStringLiteral("avatar-picker-facebook"); }
    // Whether the stored token is valid.
    bool isAuthorizedToAccessService() const override;

    // The source waiting for a sign-on (none most of the time). Main thread.
    static std::shared_ptr<STWFacebookAvatarService> activeFacebookAvatarService();
    // A sign-on return for the waiting source: true when one waited and the address is its return.
    static bool handleSignOnURL(const QUrl& url);
    // Where the sign-in page opens (an in-application page); without one the desktop's browser opens it.
    static void setSignInOpener(std::function<void(const QUrl&)> opener);
    // The permissions the sign-on asks for: none beyond the public profile.
    static QStringList signOnPermissions() { return {}; }
    // The picture's address below the graph base.
    static QUrl pictureURL();

    // FBSessionDelegate.
    void fbDidLogin() override;
    void fbDidNotLogin(bool cancelled) override;

protected:
    void fetchImage() override;

private:
    void fetchWithToken(const QString& token);
    void signOn();
    void stopWaiting();

    std::shared_ptr<FBSession> m_session; // the sign-on's session while it waits
};
