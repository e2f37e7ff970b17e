/*
 * Passes each activity message first to the headless helper, on the calling thread, and then to
 * the shared on-screen indicator, on the main thread.
 */
#include "sharing/ui/RLYIndicatorSharedDelegate.h"

#include "platform/foundation/MainQueue.h"
#include "sharing/ui/RLYActivityIndicator.h"

namespace {

// The indicator is a view: callers on other threads reach it through the main queue.
void onMain(Task fn)
{
    // A call already on the main thread reaches the indicator before it returns; from elsewhere
    // the block is queued and runs later, so the lambdas hold their own copies of the texts.
    if (isMainThread())
        fn();
    else
        dispatchMain(std::move(fn));
}

} // namespace

void RLYIndicatorSharedDelegate::displayActivity(const QString& text)
{
    HeadlessSharedDelegate::displayActivity(text);
    onMain([text] { RLYActivityIndicator::currentIndicator()->displayActivity(text); });
}

void RLYIndicatorSharedDelegate::displayCompleted(const QString& text)
{
    displayCompleted(text, QStringLiteral("\u2713"));
}

void RLYIndicatorSharedDelegate::displayCompleted(const QString& text, const QString& centerMessage)
{
    HeadlessSharedDelegate::displayCompleted(text, centerMessage);
    onMain([text, centerMessage] { RLYActivityIndicator::currentIndicator()->displayCompleted(text, centerMessage); });
}

void RLYIndicatorSharedDelegate::hideActivity()
{
    HeadlessSharedDelegate::hideActivity();
    onMain([] { RLYActivityIndicator::currentIndicator()->hide(); });
}
