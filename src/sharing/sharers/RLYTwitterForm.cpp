#include "sharing/sharers/RLYTwitterForm.h"

#include "data/services/RLY.h"
#include "sharing/sharers/RLYTwitter.h"

RLYTwitterForm::RLYTwitterForm()
    : RLYCountedComposer(RLY::localizedFormat(QStringLiteral("Send to Twitter")))
{
}

std::shared_ptr<RLYTwitter> RLYTwitterForm::delegate() const
{
    return std::static_pointer_cast<RLYTwitter>(sharer());
}

void RLYTwitterForm::setDelegate(const std::shared_ptr<RLYTwitter>& delegate)
{
    setSharer(delegate);
}

int RLYTwitterForm::remainingCharactersInTweet() const
{
    return RLYTwitter::remainingCharactersInTweetWithText(text(), hasAttachment());
}

QString RLYTwitterForm::tooLongMessage() const
{
    return RLY::localizedFormat(QStringLiteral("Twitter posts can only be %@ characters in length."),
                                {QString::number(RLYTwitter::kLimit)});
}

void RLYTwitterForm::showAlert(RLYSharer& sharer, const QString& title, const QString& message)
{
    static_cast<RLYTwitter&>(sharer).showComposerAlert(title, message);
}

void RLYTwitterForm::sendText(RLYSharer& sharer)
{
    static_cast<RLYTwitter&>(sharer).sendForm(*this, text());
}
