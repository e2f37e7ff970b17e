#pragma once
// Buffer's composer, built in code: a strip of the user's profiles (avatar buttons with a service badge, paged:
// 6 a page on phones, 12 on tablets) above the update's text, Cancel and "Done" in the bar, and the characters
// left of Twitter's 140 (each link counting 20) in the bottom right corner while a Twitter profile is picked.
//
// On opening it shows the profiles kept from the last share at once, then asks the service for the list and
// rebuilds the strip when it changed. Avatars are read, and those missing from the folder fetched, in the
// background; a fetched one is written there under a digest of the profile's id. The links of the text are shortened through the service, all at once,
// each replaced by its own reply. Without a profile list (none kept, none received) the composer says so and the
// share ends cancelled.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <memory>
#include <optional>

class OperationQueue;
class RLYBuffer;
class RLYRequest;

class RLYBufferSheetView : public ui::ViewController, public ui::TextViewDelegate {
public:
    static std::shared_ptr<RLYBufferSheetView> make(const std::shared_ptr<RLYBuffer>& delegate, const QString& token,
                                                    const QString& updateCopy);
    ~RLYBufferSheetView() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) const override;

    // ---- profiles ----
    void getBufferProfiles();
    void populateProfileDisplay();
    // Picks or unpicks the profile of the button (tag: index + 1).
    void toggleAccount(ui::Button& button);
    // Whether a picked profile is a Twitter one; the counter shows exactly then.
    bool twitterAccountActive() const;
    void detectTwitterAccountActive();

    // ---- the text ----
    // The characters left of 140, every link counting 20; shown on the counter.
    int detectLinksAndUpdateCharactersRemaining();
    static int charactersRemaining(const QString& text);
    void shortenLinks();
    void textViewDidChange(ui::TextView*) override { detectLinksAndUpdateCharactersRemaining(); }

    // Done: the three checks, then the text and the picked ids go to the sharer.
    void addBufferStatus();
    void cancel();

    // ---- the sharer's folder ----
    // A received profile list: an array of objects, each with an "id" (text or number); nothing (and `error`)
    // for anything else.
    static std::optional<QVariantList> readProfiles(const QVariant& json, QString* error);
    static QVariantList getOfflineProfileList();
    static bool saveOfflineProfilesList(const QVariantList& profiles);
    static QString profileId(const QVariant& profile);
    // Fetches the avatar in the background; decoded, re-encoded as JPEG and written off the main thread. An
    // answer that is no image is logged and nothing is written.
    void addAvatartoBufferCacheforProfile(const QString& profileId, const QString& url);
    // The queue that decodes and writes avatars.
    static OperationQueue& avatarQueue();

    // ---- geometry ----
    static double profileX(int index, bool tablet);
    static double stripContentWidth(int count, bool tablet);

    // ---- state (tests and the sharer) ----
    std::shared_ptr<ui::View> contentView() const { return contentView_; }
    std::shared_ptr<ui::ScrollView> profileScrollView() const { return profileScrollView_; }
    std::shared_ptr<ui::TextView> updateTextView() const { return updateTextView_; }
    std::shared_ptr<ui::Label> updateCharLabel() const { return updateCharLabel_; }
    std::shared_ptr<ui::BarButtonItem> doneButton() const { return done_; }
    std::shared_ptr<ui::BarButtonItem> cancelButton() const { return cancel_; }
    QVariantList profiles() const { return profiles_; }
    QStringList selectedProfiles() const { return selectedProfiles_; }
    QString updateCopy() const { return updateCopy_; }
    // How often the strip was built.
    int populateCount() const { return populateCount_; }
    // Avatars being read or fetched, not yet shown or given up.
    int avatarsPending() const { return int(avatarsInFlight_.size()); }
    int shortensPending() const { return shortensPending_; }
    bool profilesLoading() const { return profilesRequest_ != nullptr; }

private:
    RLYBufferSheetView() = default;
    std::shared_ptr<RLYBuffer> delegate() const { return delegate_.lock(); }
    void loadBufferProfiles(RLYRequest& request);
    // No list received and none kept: an alert, and the share ends cancelled.
    void profilesUnavailable();
    void linkShortened(RLYRequest& request);
    void revealText();
    void showKeptAvatar(const QString& profileId, const QString& path);
    void avatarArrived(const QString& profileId, const ui::ImagePtr& image);
    void keyboardWillChange(const QVariantMap& userInfo, bool showing);

    std::weak_ptr<RLYBuffer> delegate_;
    QString accessToken_;
    QString updateCopy_;
    QVariantList profiles_;
    QStringList selectedProfiles_;
    std::shared_ptr<ui::View> contentView_;
    std::shared_ptr<ui::ScrollView> profileScrollView_;
    std::shared_ptr<ui::TextView> updateTextView_;
    std::shared_ptr<ui::Label> updateCharLabel_;
    std::shared_ptr<ui::BarButtonItem> done_;
    std::shared_ptr<ui::BarButtonItem> cancel_;
    std::shared_ptr<RLYRequest> profilesRequest_;
    QList<std::shared_ptr<RLYRequest>> requests_;
    QSet<QString> avatarsInFlight_;
    std::map<QString, ui::ImagePtr> avatarImages_; // decoded pictures by profile id
    int populateCount_ = 0;
    int shortensPending_ = 0;
    bool shortenQueued_ = false;
    bool observing_ = false;
};
