#pragma once
// Adds a shared link to the user's Buffer queue, which the service later posts to the user's connected social
// profiles. Sign-in is OAuth 2.0 with an authorization code handed out of band: the service's page
// (`RLYBufferOAuthView`) ends with the title "Success code=<code>", and the code is exchanged for the token
// ("RLYBufferAccessToken"). The composer (`RLYBufferSheetView`) picks the profiles, shortens the links through
// the service and counts against Twitter's limit while a Twitter profile is picked.
//
// The sharer's own files live in the caches folder "RLYBuffer": the last profile list and one avatar per profile,
// named by a digest of the profile's id. A share started offline goes to the one common offline share queue with
// its update and profile ids as custom values of the queued item; the replay posts them, and the entry leaves
// the queue only once the service answered that post (a replay that reached no one leaves it for the next flush). Sign-out removes the token, the page's cookies and the folder.
#include "sharing/core/RLYOAuth2Sharer.h"

#include <QStringList>

class RLYBufferSheetView;

class RLYBuffer : public RLYOAuth2Sharer {
public:
    RLYBuffer();

    QString sharerTitle() const override { return QStringLiteral("Buffer"); }
    QString sharerIconName() const override { return QStringLiteral("Buffer"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return false; }
    bool canShareImage() const override { return false; }
    bool canShareOffline() const override { return true; }
    bool shouldSTWShorten() const override { return true; }

    // Removes the token and the page's cookies, then the sharer's folder (the last user's profiles and avatars).
    void logout() override;
    // The composer with the starting text.
    void show() override;
    // The replay of a queued update (the item carries it); false for anything else: the composer's Done is the
    // only other way to post.
    bool send() override;

    // "<title> <attribution> #longreads - <URL>" for a link (the tag from 1,500 words on); "" for anything else.
    QString startingText() const;
    // Posts `text` to the profiles when connected; offline, queues them with the item ("Queued!"; the share ends
    // cancelled, as every queued share does).
    void postBufferUpdate(const QString& text, const QStringList& profileIds);
    // One of the composer's alerts.
    void composerAlert(const QString& title, const QString& message) { showAlert(title, message); }
    // The composer's Cancel and its unrecoverable failures: the composer leaves, the share ends cancelled.
    void composerCancelled();
    // The composer shown now (null before `show`).
    std::shared_ptr<RLYBufferSheetView> composer() const { return composer_.lock(); }

    // The folder "RLYBuffer" in the caches folder (made when missing), its profile list and an avatar's file.
    static QString offlineBufferCachePath();
    static QString offlineBufferProfileListPath();
    static QString avatarPath(const QString& profileId);

    // The addresses of the service's calls for `token` (every value escaped).
    QUrl profilesURL(const QString& token) const;
    QUrl shortenURL(const QString& token, const QString& link) const;
    QUrl createURL(const QString& token) const;
    // The create call's form: the text and each id escaped.
    static QString createBody(const QString& text, const QStringList& profileIds);
    // The token call's form: every value escaped.
    QString tokenBody(const QString& code) const;

    static inline const QString kAccessTokenKey = QStringLiteral("RLYBufferAccessToken");
    // The custom values of a queued item.
    static inline const QString kUpdateKey = QStringLiteral("bufferUpdate");
    static inline const QString kProfilesKey = QStringLiteral("bufferProfiles");
    static inline const QString kOutOfBand = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");

protected:
    QString accessTokenKey() const override { return kAccessTokenKey; }
    std::shared_ptr<RLYOAuthView> makeAuthorizeView(const QUrl& url) override;
    QUrl authorizePageURL() const override;
    void authorizationReturned(const RLYAuthorizeCallback& callback) override;

private:
    void accessTokenReceived(RLYRequest& request);
    void tokenFailed(const QString& why);
    void updatePosted(RLYRequest& request);
    // Finished; the composer leaves when it is the screen shown.
    void finishAndHideComposer();
    void hideOwnScreen();

    QUrl apiBase_;
    std::weak_ptr<RLYBufferSheetView> composer_;
};
