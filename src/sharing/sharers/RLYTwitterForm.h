#pragma once
// The Twitter sharer's composer: the status with the characters left of 140 (each link counting as the service's
// link length, a picture's link reserved) and "Send to Twitter" in the bar; the rest is the counted composer's.
#include "sharing/core/RLYCountedComposer.h"

#include <memory>

class RLYTwitter;

class RLYTwitterForm : public RLYCountedComposer {
public:
    RLYTwitterForm();

    // The sharer that opened it (not held: the sharer holds the form, and its share holds the sharer).
    std::shared_ptr<RLYTwitter> delegate() const;
    void setDelegate(const std::shared_ptr<RLYTwitter>& delegate);

    int remainingCharactersInTweet() const override;

protected:
    QString tooLongMessage() const override;
    // A blank status is none: the sharer would refuse it too.
    bool isEmptyMessage(const QString& text) const override { return text.trimmed().isEmpty(); }
    void showAlert(RLYSharer& sharer, const QString& title, const QString& message) override;
    void sendText(RLYSharer& sharer) override;
};
