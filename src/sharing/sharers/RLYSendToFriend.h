#pragma once
// Sends an item to other users of the product. It has no form and no authorization of its own: sending opens
// the send-to-friend composer for the saved item behind the share (the friends screens install the opener), and
// once the composer has committed the share the sharer follows the sends of queued actions: "Queued!" offline,
// else "Sending..." until the send that carried this share's "shared_to" ends: "Sent!", or on a failure the
// "Error Sending" alert with "Retry Now". Main thread only.
#include "data/list/Item.h"
#include "platform/foundation/NotificationCenter.h"
#include "sharing/core/RLYSharer.h"
#include "sharing/sharers/STWMailComposeDelegate.h"

#include <functional>
#include <memory>
#include <optional>

class RLYSendToFriend : public RLYSharer, public STWMailComposeDelegate {
public:
    ~RLYSendToFriend() override;

    QString sharerTitle() const override;
    QString sharerIconName() const override { return QStringLiteral("SendToFriend"); }
    QColor sharingColor() const override { return QColor(237, 66, 85); }
    bool canShareURL() const override { return true; }
    bool canShareText() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareFile() const override { return true; }
    bool shareRequiresInternetConnection() const override { return false; }
    bool requiresAuthentication() const override { return false; }
    bool shouldAutoShare() const override { return true; }
    bool shouldSTWShorten() const override { return false; }

    bool send() override;
    // Finds the item to send (the share's own saved item, else the list's item with the URL, else a new
    // unsaved one with the URL and title) and opens the composer for it. Answers true.
    bool sendMail();

    void mailComposeControllerDidSend(bool sent) override;
    // The delivery feedback (the sharer is its own share delegate); it ignores `quiet`.
    void sharerFinishedSending(RLYSharer& sharer) override;

    // Opens the composer for a sharer and its item; without one the share ends cancelled.
    using ComposerOpener = std::function<void(const std::shared_ptr<RLYSendToFriend>& sharer, const ItemPtr& item)>;
    static void setComposerOpener(ComposerOpener opener);
    static bool hasComposerOpener();

    // The queue row of the "shared_to" this share committed, once found; none before, or when it had left the
    // queue before it was looked for.
    std::optional<qint64> sharedToRow() const { return sharedToRow_; }
    // Whether the feedback still follows the sends of queued actions.
    bool isFollowingSends() const { return bool(sendObserver_); }

    // Seconds before "Sending..." shows again after "Retry Now".
    static constexpr double kRetryDelay = 0.1;
    // Successful sends that may pass with this share still queued before the feedback gives up on "Sent!".
    static constexpr int kSendsToWaitFor = 3;

private:
    void openComposer(const ItemPtr& item);
    void sendFinished(bool success);
    void stopFollowingSends();
    void showSendError();

    NotificationToken sendObserver_;
    std::optional<qint64> sharedToRow_;
    bool lookingUpRow_ = false;
    int sendsWithShareQueued_ = 0;
};
