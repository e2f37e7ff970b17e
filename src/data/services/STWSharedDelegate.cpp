#include "data/services/STWSharedDelegate.h"

#include "data/services/ServiceSlot.h"

namespace {

ServiceSlot<STWSharedDelegate>& sharedDelegateSlot()
{
    static ServiceSlot<STWSharedDelegate> s([] { return std::make_shared<HeadlessSharedDelegate>(); });
    return s;
}

} // namespace

std::shared_ptr<STWSharedDelegate> STWSharedDelegate::mainDelegate()
{
    return sharedDelegateSlot().get();
}

void STWSharedDelegate::setMainDelegate(std::shared_ptr<STWSharedDelegate> delegate)
{
    sharedDelegateSlot().set(std::move(delegate));
}

void HeadlessSharedDelegate::showPromptTitled(const QString& title, const QString& message)
{
    std::lock_guard lock(mutex_);
    prompts_.append({title, message});
}

void HeadlessSharedDelegate::displayActivity(const QString& text)
{
    std::lock_guard lock(mutex_);
    // Null is kept for "hidden", so a null text is stored as an empty, non-null one and still
    // reads as shown.
    activity_ = text.isNull() ? QStringLiteral("") : text;
}

void HeadlessSharedDelegate::displayCompleted(const QString& text)
{
    // No lock is taken here: the other overload locks mutex_, which is not recursive.
    displayCompleted(text, QStringLiteral("\u2713"));
}

void HeadlessSharedDelegate::displayCompleted(const QString& text, const QString& centerMessage)
{
    std::lock_guard lock(mutex_);
    // Text and mark are appended under one lock, so the same index in both lists belongs to one
    // call.
    completed_ << text;
    marks_ << centerMessage;
    activity_ = QString();
}

void HeadlessSharedDelegate::hideActivity()
{
    std::lock_guard lock(mutex_);
    activity_ = QString();
}

QList<QPair<QString, QString>> HeadlessSharedDelegate::prompts() const
{
    std::lock_guard lock(mutex_);
    return prompts_;
}

QString HeadlessSharedDelegate::activityText() const
{
    std::lock_guard lock(mutex_);
    return activity_;
}

QStringList HeadlessSharedDelegate::completedTexts() const
{
    std::lock_guard lock(mutex_);
    return completed_;
}

QStringList HeadlessSharedDelegate::completedMarks() const
{
    std::lock_guard lock(mutex_);
    return marks_;
}
