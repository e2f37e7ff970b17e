/*
 * Runs a share in two stages. First send() finds the item, through a database look-up when the
 * share carries none, and hands it to the installed opener; the composer answers through
 * mailComposeControllerDidSend(). Then sharerFinishedSending() listens for "sendDidFinish" and
 * looks up the queue row of the share, and sendFinished() asks after a successful send whether the
 * row is still queued. sendObserver_ marks that the sends are being followed: stopFollowingSends()
 * clears it, and callbacks that may come late test it. Callbacks hold the sharer weakly, so one
 * that outlives it does nothing.
 */
#include "sharing/sharers/RLYSendToFriend.h"

#include "data/DataOperation.h"
#include "data/DataOperationQueue.h"
#include "data/extras/UrlAdditions.h"
#include "data/list/GetItemOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/RLY.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/Sync.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/AlertView.h"
#include "screens/AlertCallbacks.h"

namespace {

RLYSendToFriend::ComposerOpener& opener()
{
    // Built on the first call, so an opener can be installed at any point of the start-up,
    // whatever the order in which globals are set up.
    static RLYSendToFriend::ComposerOpener composerOpener;
    return composerOpener;
}

// The newest "shared_to" row of the action queue, or whether one row is still queued: the database queue runs
// one operation at a time, so a look-up queued right after the commit finds the row that commit wrote.
class SharedToRowOperation : public DataOperation {
public:
    explicit SharedToRowOperation(std::optional<qint64> row) : row_(row) {}
    bool operation() override
    {
        if (row_) {
            const auto found = getQueryValue(QStringLiteral("SELECT rowid FROM action_queue WHERE rowid = ?"), {*row_});
            response().insert(QStringLiteral("queued"), found.has_value());
            return true;
        }
        const auto found = getQueryValue(
            QStringLiteral("SELECT max(rowid) FROM action_queue WHERE action LIKE ?"),
            {QStringLiteral("%\"shared_to\"%")});
        // In SQL max() over no matching rows still gives one row, holding NULL. Without the empty
        // test that would be stored as row 0 instead of leaving "row" out.
        if (found && !found->isEmpty())
            response().insert(QStringLiteral("row"), found->toLongLong());
        return true;
    }

private:
    std::optional<qint64> row_;
};

} // namespace

RLYSendToFriend::~RLYSendToFriend()
{
    // Takes the observer out of the notification centre together with its sharer, instead of
    // leaving one there whose weak pointer has expired.
    stopFollowingSends();
}

QString RLYSendToFriend::sharerTitle() const
{
    return RLY::localizedFormat(QStringLiteral("Send to Friend"));
}

void RLYSendToFriend::setComposerOpener(ComposerOpener composerOpener)
{
    opener() = std::move(composerOpener);
}

bool RLYSendToFriend::hasComposerOpener()
{
    return bool(opener());
}

bool RLYSendToFriend::send()
{
    setQuiet(true);
    if (!validateItem())
        return false;
    return sendMail();
}

bool RLYSendToFriend::sendMail()
{
    auto share = item();
    const QVariant saved = share->customValueForKey(QStringLiteral("STWItem"));
    // Both tests are needed: a value of the right type can still hold a null pointer, and that
    // share goes on to the look-up below.
    if (saved.canConvert<ItemPtr>()) {
        if (auto savedItem = saved.value<ItemPtr>()) {
            openComposer(savedItem);
            return true;
        }
    }
    QString url = share->customValueForKey(QStringLiteral("givenUrl")).toString();
    if (url.isEmpty())
        url = decoded(share->URL());
    // The address and title are copied into the callback, which can then build the fallback item
    // without going back to the share.
    const QString title = share->title();
    auto lookup = std::make_shared<GetItemOperation>();
    lookup->arguments().insert(QStringLiteral("url"), url);
    std::weak_ptr<RLYSendToFriend> weak = sharedAs<RLYSendToFriend>();
    lookup->setCallback([weak, url, title](const DataOperationPtr& operation) {
        auto self = weak.lock();
        if (!self)
            return;
        // A missing operation and a response without "item" both end as a null pointer, so they
        // lead to the new item just as an unknown address does.
        ItemPtr found = operation ? operation->response().value(QStringLiteral("item")).value<ItemPtr>() : nullptr;
        if (!found)
            found = std::make_shared<Item>(QVariantMap{{QStringLiteral("url"), url}, {QStringLiteral("title"), title}});
        self->openComposer(found);
    });
    DataOperationQueue::mainQueue()->addOperation(lookup);
    // True means only that the look-up is queued; the composer opens later, from its callback.
    return true;
}

void RLYSendToFriend::openComposer(const ItemPtr& item)
{
    if (!opener()) {
        qCWarning(lcSharing) << "sharing: no send-to-friend composer; the share ends";
        sendDidCancel();
        return;
    }
    opener()(sharedAs<RLYSendToFriend>(), item);
}

void RLYSendToFriend::mailComposeControllerDidSend(bool sent)
{
    if (sent)
        sendDidFinish();
    else
        sendDidCancel();
}

void RLYSendToFriend::sharerFinishedSending(RLYSharer&)
{
    auto delegate = STWSharedDelegate::mainDelegate();
    // Offline, no observer is installed: the message is the whole feedback, and a later send is
    // not reported.
    if (!appDelegate()->connected()) {
        delegate->displayCompleted(QStringLiteral("Queued!"));
        return;
    }
    delegate->displayActivity(QStringLiteral("Sending..."));
    // Any earlier observer goes first, because the assignment below overwrites its token, and
    // without the token it could not be removed. The observer is then in place before the look-up
    // is queued, so a send that ends in between is still noticed.
    stopFollowingSends();
    sendsWithShareQueued_ = 0;
    std::weak_ptr<RLYSendToFriend> weak = sharedAs<RLYSendToFriend>();
    sendObserver_ = NotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("sendDidFinish"), nullptr, [weak](const Notification& note) {
            // A note without "success" reads as 0 and counts as a failed send.
            if (auto self = weak.lock())
                self->sendFinished(note.userInfo.value(QStringLiteral("success")).toInt() != 0);
        });
    // Which queued row is this share's: the send that takes it out of the queue is the one to report.
    lookingUpRow_ = true;
    auto lookup = std::make_shared<SharedToRowOperation>(std::nullopt);
    lookup->setCallback([weak](const DataOperationPtr& operation) {
        auto self = weak.lock();
        if (!self)
            return;
        self->lookingUpRow_ = false;
        const QVariant row = operation ? operation->response().value(QStringLiteral("row")) : QVariant();
        if (row.isValid())
            self->sharedToRow_ = row.toLongLong();
    });
    DataOperationQueue::mainQueue()->addOperation(lookup);
}

void RLYSendToFriend::sendFinished(bool success)
{
    if (!sendObserver_)
        return;
    // A failure leaves the observer in place, so the result of a retry comes back to this method;
    // only "Okay" in the alert ends the following.
    if (!success) {
        showSendError();
        return;
    }
    // A send that did not carry this share (it began before the share was queued) is not its delivery.
    auto check = std::make_shared<SharedToRowOperation>(sharedToRow_);
    std::weak_ptr<RLYSendToFriend> weak = sharedAs<RLYSendToFriend>();
    check->setCallback([weak](const DataOperationPtr& operation) {
        auto self = weak.lock();
        // The following may have ended while the check waited in the database queue; its answer
        // must not show a message then.
        if (!self || !self->sendObserver_)
            return;
        const bool queued = self->sharedToRow_ && operation
                            && operation->response().value(QStringLiteral("queued")).toBool();
        if (!queued) {
            STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Sent!"));
            self->stopFollowingSends();
            return;
        }
        // With a limit of 3, the first and second successful sends that leave the row queued raise
        // the count to 1 and 2 and ask for another send; the third reaches 3 and ends the
        // feedback.
        if (++self->sendsWithShareQueued_ >= kSendsToWaitFor) {
            // The share stays queued for a later sync; the user is not kept waiting on the indicator.
            STWSharedDelegate::mainDelegate()->displayCompleted(QStringLiteral("Queued!"));
            self->stopFollowingSends();
            return;
        }
        if (auto* sync = Sync::mainDelegate())
            sync->send();
    });
    DataOperationQueue::mainQueue()->addOperation(check);
}

void RLYSendToFriend::showSendError()
{
    STWSharedDelegate::mainDelegate()->hideActivity();
    auto alert = std::make_shared<ui::AlertView>(
        QStringLiteral("Error Sending"),
        QStringLiteral("Stowly couldn't send this right now, but we'll attempt to send it later."), nullptr,
        QStringLiteral("Okay"), QStringList{QStringLiteral("Retry Now")});
    std::weak_ptr<RLYSendToFriend> weak = sharedAs<RLYSendToFriend>();
    mgn::setCallback(*alert, [weak](ui::AlertView& shown, int index) {
        auto self = weak.lock();
        if (!self)
            return;
        if (index == shown.cancelButtonIndex()) {
            self->stopFollowingSends();
            return;
        }
        // The indicator was hidden for the alert and returns after the delay only while the sends
        // are still followed. If the retry has ended the following by then, "Sending..." does not
        // come up over its closing message.
        performAfter(QStringLiteral("RLYSendToFriend.retry"), kRetryDelay, [weak] {
            if (auto again = weak.lock(); again && again->sendObserver_)
                STWSharedDelegate::mainDelegate()->displayActivity(QStringLiteral("Sending..."));
        });
        if (auto* sync = Sync::mainDelegate())
            sync->send();
    });
    alert->show();
}

void RLYSendToFriend::stopFollowingSends()
{
    if (sendObserver_)
        NotificationCenter::defaultCenter().removeObserver(sendObserver_);
    // Clearing the token makes a second call do nothing and tells callbacks still on their way
    // that the following is over.
    sendObserver_ = NotificationToken{};
}
