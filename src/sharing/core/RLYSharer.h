#pragma once
// The base of every sharer: one class per outside service, other app or local action. A sharer takes one item
// through a fixed life cycle: an optional short-URL step (`STW_share`), authorization (stored credentials or a
// login form), an optional share form (`show`), and sending (`tryToSend`), at once or, while offline, through
// the offline share queue. It reports the outcome to its share delegate and to the whole application by
// notification (object: the sharer, as `const RLYSharer*`).
//
// Every share started by a starter (`shareItem` and the others) is held in the registry of running shares until
// it ends, and ends exactly once: with a finish, a failure that is not followed by a new sign-in or form, or a
// cancel. A later report is ignored. A share whose screens have all gone while nothing is in flight (no
// short-URL call, no send) ends cancelled.
//
// Class-level values (title, capabilities) are virtual members: a menu asks a sharer made by name
// (`RLYSharer::make`), as the platform would ask the class.
#include "data/services/RLYItem.h"
#include "data/sync/STWUser.h"
#include "screens/MGNNavigationController.h"
#include "sharing/core/RLYForm.h"

#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class RLYRequest;
class RLYSharer;

// Receives a sharer's outcome. All four are required.
class RLYSharerDelegate {
public:
    virtual ~RLYSharerDelegate() = default;
    virtual void sharerStartedSending(RLYSharer& sharer) = 0;
    virtual void sharerFinishedSending(RLYSharer& sharer) = 0;
    // `should`: RLYSharer::FailureCode.
    virtual void sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should) = 0;
    virtual void sharerCancelledSending(RLYSharer& sharer) = 0;
};

inline constexpr char kRLYSendDidStartNotification[] = "RLYSendDidStartNotification";
inline constexpr char kRLYSendDidFinishNotification[] = "RLYSendDidFinish";
inline constexpr char kRLYSendDidFailWithErrorNotification[] = "RLYSendDidFailWithError";
inline constexpr char kRLYSendDidCancelNotification[] = "RLYSendDidCancel";
// A share choice abandoned (a menu or picker closed without a choice).
inline constexpr char kRLYDidCancelNotification[] = "RLYDidCancel";

class RLYSharer : public MGNNavigationController, public RLYSharerDelegate {
public:
    // The last argument of a failure: what to do after the error alert. FailureKeepQueued: the failure may pass
    // when the share is tried again (no answer, a time-out, a refused connection, 5xx, 429); a replay of the
    // offline share queue keeps its entry for a later try. Any other failure is a definite refusal.
    enum FailureCode { FailureNothing = 0, FailureRelogin = 1, FailureShowForm = 2, FailureKeepQueued = 3 };
    // What to do once authorization completes.
    enum PendingAction { PendingNothing = 0, PendingShare = 1, PendingTryToSend = 2 };

    RLYSharer();
    ~RLYSharer() override;

    // ---- sharers by name ----
    // Registers a sharer class under its class name (the sharer id).
    template <typename T>
    static void registerClass(const QString& name)
    {
        registerFactory(name, [] { return std::make_shared<T>(); });
    }
    static void registerFactory(const QString& name, std::function<std::shared_ptr<RLYSharer>()> factory);
    // A new sharer of the class registered as `name`; null (and a log line) when there is none.
    static std::shared_ptr<RLYSharer> make(const QString& name);
    static bool isRegistered(const QString& name);
    static QStringList registeredNames();

    // ---- starters: each makes a sharer of the named class, fills its item and runs `STW_share` ----
    // The one starter that records the sharer as a recent favourite of the item's type.
    static std::shared_ptr<RLYSharer> shareItem(const QString& name, const std::shared_ptr<RLYItem>& item);
    static std::shared_ptr<RLYSharer> shareURL(const QString& name, const Url& url, const QString& title = QString());
    static std::shared_ptr<RLYSharer> shareImage(const QString& name, const QImage& image, const QString& title);
    static std::shared_ptr<RLYSharer> shareText(const QString& name, const QString& text);
    static std::shared_ptr<RLYSharer> shareFile(const QString& name, const QByteArray& data, const QString& filename,
                                                const QString& mimeType, const QString& title);
    // Starts the share of an existing sharer (item already set): `beginShare`, then `STW_share`.
    void start();
    // Holds the sharer among the running shares until its outcome (the offline replay, which sends at once,
    // calls only this).
    void beginShare();

    // ---- identity and class-level values ----
    // The class name under which the sharer was made ("RLYSharer" for one made directly).
    virtual QString sharerId() const;
    void setClassName(const QString& name) { className_ = name; }
    virtual QString sharerTitle() const { return QString(QLatin1String("")); }
    virtual QString sharerActionSheetTitle() const { return sharerTitle(); }
    virtual QString sharerIconName() const { return sharerTitle(); }
    // The picker's and the share menu's image names ("ShareRecents_<icon>", "ShareServices_<icon>").
    QString sharerRecentsIconName() const;
    QString sharerServicesListIconName() const;
    virtual QColor sharingColor() const { return QColor(80, 187, 182); }
    virtual bool canShareURL() const { return false; }
    virtual bool canShareText() const { return false; }
    virtual bool canShareImage() const { return false; }
    virtual bool canShareFile() const { return false; }
    bool canShareType(int shareType) const;
    virtual bool shareRequiresInternetConnection() const { return true; }
    virtual bool canShareOffline() const { return true; }
    // Whether `tryToSend` puts the class's shares into the offline queue when offline (only those are replayed).
    bool canBeQueued() const { return shareRequiresInternetConnection() && canShareOffline(); }
    virtual bool requiresAuthentication() const { return true; }
    virtual bool canAutoShare() const { return false; }
    virtual bool canShare() const { return true; }
    virtual bool needsToPrepareForSharing() const { return false; }
    // Runs `handler` (at once in the base) once the class is ready to be offered.
    virtual void prepareForSharingWithHandler(std::function<void()> handler);
    // Rows "Username" (key "username") and "Password" (key "password", secure).
    virtual QList<RLYFormFieldSettings> authorizationFormFields() const;
    virtual QString authorizationFormCaption() const { return QString(); }
    // Removes the stored credential of every key of `authorizationFormFields`.
    virtual void logout();
    // Whether the class holds credentials (logout and the auto-share reset walk these).
    bool hasCredentials() const { return requiresAuthentication(); }

    // ---- the life cycle ----
    virtual bool shouldAutoShare() const { return false; }
    virtual bool shouldSTWShorten() const { return false; }
    // The short-URL step (at most kShortUrlWait seconds), then `share` no sooner than kShareDelay seconds
    // after it began.
    void STW_share();
    virtual void share();
    virtual bool isAuthorized();
    bool authorize();
    virtual void promptAuthorization();
    QString getAuthValueForKey(const QString& key) const;
    // Writes the boolean user default "<sharer id>_shouldAutoShare".
    void setShouldAutoShare(bool on);
    virtual void authorizationFormShow();
    // The login form's button; the base saves at once. A sharer that checks with its service keeps the form
    // in `pendingForm` and saves when the service agrees.
    virtual void authorizationFormValidate(const RLYFormValues& values);
    // Stores each value of the first section as this sharer's credential, then `share`.
    void authorizationFormSave(const RLYFormValues& values);
    // The share form, or `tryToSend` when the item's type has no rows.
    virtual void show();
    // The share form's sections: by default one, the rows of `shareFormFieldsForType` under the item's URL;
    // none (no form) when the type has no rows.
    virtual QList<RLYFormSection> shareFormSections() const;
    // A "Title" row for a link; no rows for the other types.
    virtual QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const;
    virtual void shareFormValidate(const RLYFormValues& values);
    // Copies the values into the item ("title", "text", "tags"; any other key as a custom value), stores the
    // auto-share switch, then `tryToSend`.
    void shareFormSave(const RLYFormValues& values);
    void shareFormCancel();
    // The item's field for its type is set.
    virtual bool validateItem() const;
    // Sends when online (or when the class needs no network), queues when offline and allowed, else refuses.
    // True when the share was handled.
    virtual bool tryToSend();
    // Starts the work and answers true, reporting later; the base answers false.
    virtual bool send() { return false; }
    virtual void tryPendingAction();
    // Stops the send under way (its requests are cancelled; a late answer reports nothing). The base cancels
    // `request`; a sharer that sends otherwise stops its own calls too.
    virtual void stopSending();

    // ---- the offline queue ----
    // The replay of the queued entry `uid` (set by the replay before it sends): offline, the entry stays as it
    // is rather than a new one being queued.
    void setQueuedEntry(const QString& uid) { queuedEntry_ = uid; }
    QString queuedEntry() const { return queuedEntry_; }
    // A key that names this share at a service that takes one, the same for every try of it: the queued entry's
    // id for a replay, else a random key made on first use.
    QString shareKey();
    // The failure code for an exchange that ended with `status` (0: no answer): FailureKeepQueued when trying
    // again may pass (no answer, 408, 429, 5xx), else `definite`.
    static int failureCodeForStatus(int status, int definite = FailureNothing);

    // ---- outcomes ----
    void sendDidStart();
    void sendDidFinish();
    void sendDidFailShouldRelogin();
    void sendDidFailWithError(const STWError& error, int should = FailureNothing);
    void sendDidCancel();

    // The sharer as its own default delegate: indicator texts and the error alert unless quiet.
    void sharerStartedSending(RLYSharer& sharer) override;
    void sharerFinishedSending(RLYSharer& sharer) override;
    void sharerFailedWithError(RLYSharer& sharer, const STWError& error, int should) override;
    void sharerCancelledSending(RLYSharer& sharer) override;

    // ---- state ----
    std::shared_ptr<RLYItem> item() const { return item_; }
    void setItem(const std::shared_ptr<RLYItem>& item) { item_ = item ? item : std::make_shared<RLYItem>(); }
    bool quiet() const { return quiet_; }
    void setQuiet(bool quiet) { quiet_ = quiet; }
    int pendingAction() const { return pendingAction_; }
    void setPendingAction(int action) { pendingAction_ = action; }
    const STWError& lastError() const { return lastError_; }
    bool hasLastError() const { return hasLastError_; }
    std::shared_ptr<RLYRequest> request() const { return request_; }
    void setRequest(const std::shared_ptr<RLYRequest>& request) { request_ = request; }
    std::shared_ptr<ui::ViewController> pendingForm() const { return pendingForm_; }
    void setPendingForm(const std::shared_ptr<ui::ViewController>& form) { pendingForm_ = form; }
    // The delegate told of the outcome: the sharer itself until another is set; null tells nobody.
    void setShareDelegate(std::shared_ptr<RLYSharerDelegate> delegate);
    void setShareDelegateToSelf();
    RLYSharerDelegate* shareDelegate();

    // The share has ended (an outcome was reported); a share that never started counts as not ended.
    bool hasEnded() const { return ended_; }
    // Something is in flight: the short-URL call, or a send that started.
    bool isInFlight() const { return shortening_ || sending_; }
    // The running shares (started and not ended), oldest first.
    static std::vector<std::shared_ptr<RLYSharer>> runningShares();
    // Called by the sharing helper when a screen of this share left and none of its screens is shown or
    // waiting: ends the share cancelled unless something is in flight or it has ended.
    void screensGone();

    // Reports the screen's departure to the sharing helper.
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }

    // ---- what the life cycle uses of the rest of the program (tests put their own in place) ----
    // Makes a form screen; without one a form cannot be shown and the share ends cancelled.
    using FormFactory = std::function<std::shared_ptr<ui::ViewController>(const std::shared_ptr<RLYFormRequest>&)>;
    static void setFormFactory(FormFactory factory);
    // Asks the server for a short URL; `reply` gets the reply's JSON (a map) or nothing, on any thread.
    using ShortUrlService =
        std::function<void(const Url& url, const QString& service, std::function<void(const QVariant& json)> reply)>;
    static void setShortUrlService(ShortUrlService service);
    // An alert with a title, a message and one button.
    using AlertPresenter = std::function<void(const QString& title, const QString& message, const QString& button)>;
    static void setAlertPresenter(AlertPresenter presenter);
    // The blocking overlay shown while the short URL is asked for.
    static void setOverlayHooks(std::function<void()> show, std::function<void()> hide);

    // Seconds.
    static constexpr double kShareDelay = 0.5;
    static constexpr double kShortUrlWait = 3.0;

protected:
    void showAlert(const QString& title, const QString& message);
    // Offline: a new share goes into the offline queue ("Queued!", then the share ends cancelled); the replay of
    // a queued entry ends with a failure that keeps its entry as it is. False when the share could not be queued
    // (it ended cancelled, with an alert unless quiet).
    bool queueForLater();
    // A form's values were saved: the form on screen (the login form, or this sharer with its share form)
    // leaves.
    void closeOwnScreen();
    // Presents a screen of this share through the sharing helper.
    void presentScreen(const std::shared_ptr<ui::ViewController>& screen);
    // Whether a sign-in on the service's own page can be shown now; otherwise the share is told why (offline:
    // the base's alert; a quiet replay: a failure asking for the sign-in) and the answer is false.
    bool canShowSignInPage();
    // Marks the send as started (in flight) for sharers that send without `sendDidStart`.
    void setSending(bool sending) { sending_ = sending; }
    // Sends, and ends the share failed with a message when `tryToSend` neither sent nor ended it (an item the
    // sharer cannot take).
    void sendOrFail();

private:
    static void registerRunning(const std::shared_ptr<RLYSharer>& sharer);
    void shortUrlReplied(const QVariant& json, quint64 attempt, bool timedOut);
    void scheduleShare(double delay);
    // Marks the end and releases the registry's hold on a later turn; false when the share had ended already.
    bool end();
    std::shared_ptr<RLYFormRequest> makeFormRequest() const;

    std::shared_ptr<RLYSharerDelegate> shareDelegate_;
    bool delegateIsSelf_ = true;
    std::shared_ptr<RLYItem> item_;
    std::shared_ptr<ui::ViewController> pendingForm_;
    std::shared_ptr<RLYRequest> request_;
    STWError lastError_;
    bool hasLastError_ = false;
    bool quiet_ = false;
    int pendingAction_ = PendingNothing;
    QString className_;
    QString queuedEntry_;
    QString shareKey_;

    bool started_ = false;
    bool ended_ = false;
    bool shortening_ = false;
    bool sending_ = false;
    quint64 shortUrlAttempt_ = 0;
    double shortUrlStarted_ = 0;
};

using RLYSharerPtr = std::shared_ptr<RLYSharer>;
