#pragma once
// Posts a shared link or text to the user's App.net stream. Sign-in is the implicit grant on the service's page
// (the bearer token comes back in the callback's fragment, "#access_token=..."); the user edits the post in
// `RLYAppDotNetForm`, whose counter counts as the service does (UTF-16 units, 256 at most). The post is JSON
// with the link as an entity over the text; when the service refuses that (any refusal but 401, or no answer)
// the post is sent once more with the URL appended to the text. 401 asks for the sign-in again, without that
// retry.
#include "sharing/core/RLYCountedComposer.h"
#include "sharing/core/RLYOAuth2Sharer.h"

class RLYAppDotNet;

// App.net's composer: the post with the characters left of 256 (UTF-16 units) and "Send to App.net" in the bar;
// the rest is the counted composer's. Send hands the text to the sharer and the composer leaves.
class RLYAppDotNetForm : public RLYCountedComposer {
public:
    static std::shared_ptr<RLYAppDotNetForm> make(const std::shared_ptr<RLYAppDotNet>& delegate);

    // The sharer that opened it; held weakly, as the sharer holds the form among its screens.
    std::shared_ptr<RLYAppDotNet> delegate() const;

    int remainingCharactersInTweet() const override;

protected:
    QString tooLongMessage() const override;
    void showAlert(RLYSharer& sharer, const QString& title, const QString& message) override;
    void sendText(RLYSharer& sharer) override;

private:
    RLYAppDotNetForm();
};

class RLYAppDotNet : public RLYOAuth2Sharer {
public:
    RLYAppDotNet();

    QString sharerTitle() const override { return QStringLiteral("App.net"); }
    QString sharerIconName() const override { return QStringLiteral("AppDotNet"); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareImage() const override { return false; }
    bool shouldAutoShare() const override { return false; }
    bool shouldSTWShorten() const override { return true; }

    // The post's limit, counted in UTF-16 units as the service counts.
    static constexpr int kMaxLength = 256;
    static int remainingCharactersInPostWithText(const QString& text) { return kMaxLength - int(text.size()); }

    // "status" = the item's text (else its title) and `suffix`, then the composer.
    void show() override;
    // "" or " <attribution>" and/or " #longreads".
    QString suffix() const;
    void showAppDotNetForm();
    // The composer's text becomes "status", then the base's `tryToSend`.
    void sendForm(RLYAppDotNetForm& form);
    bool send() override;
    void sendStatus();
    // The JSON bodies of the two forms of the post.
    QByteArray bodyByEmbeddingEntitiesForStatus(const QString& status) const;
    QByteArray bodyByAppendingURLToStatus(const QString& status) const;
    // The status cut so that a blank and `url` fit behind it within the limit ("…" marks a cut of 3 or more).
    static QString statusByTrimmingStatus(const QString& status, const QString& url);
    void postPosted(RLYRequest& request);
    bool didTryToEmbedEntities() const { return didTryToEmbedEntities_; }
    // The composer's alerts.
    void formAlert(const QString& title, const QString& message) { showAlert(title, message); }

protected:
    QUrl authorizePageURL() const override;
    void authorizationReturned(const RLYAuthorizeCallback& callback) override;

private:
    void post(const QByteArray& body);
    QVariantList crosspostAnnotations() const;

    QUrl postsURL_;
    bool didTryToEmbedEntities_ = false;
};
