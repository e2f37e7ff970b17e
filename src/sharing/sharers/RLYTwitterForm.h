#pragma once
// The Twitter sharer's composer: the status in a text view that fills the screen above the keyboard, Cancel and
// "Send to Twitter" in the bar, and a counter of the characters left in the bottom right corner ("Image + " in
// front when a picture goes along, red below 0). Send refuses a status that is too long or empty with an alert
// and stays; otherwise the sharer sends it.
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <memory>

class RLYTwitter;

namespace ui {
class Label;
class BarButtonItem;
}

class RLYTwitterForm : public ui::ViewController, public ui::TextViewDelegate {
public:
    RLYTwitterForm();
    ~RLYTwitterForm() override;

    // The sharer that opened it (not held: the sharer holds the form, and its share holds the sharer).
    std::shared_ptr<RLYTwitter> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<RLYTwitter>& delegate) { delegate_ = delegate; }
    bool hasAttachment() const { return hasAttachment_; }
    void setHasAttachment(bool on) { hasAttachment_ = on; }

    // The status as it stands (the given text before the view is loaded).
    QString text() const;
    void setText(const QString& text);

    std::shared_ptr<ui::TextView> textView() const { return textView_; }
    // Made on the first update.
    std::shared_ptr<ui::Label> counter() const { return counter_; }
    std::shared_ptr<ui::BarButtonItem> sendButton() const { return send_; }
    std::shared_ptr<ui::BarButtonItem> cancelButton() const { return cancel_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return true; }

    // The text view ends above the keyboard's top.
    void keyboardWillShow(const ui::Rect& keyboardFrame);
    void updateCounter();
    void layoutCounter();
    int remainingCharactersInTweet() const;

    void cancel();
    void save();

    void textViewDidBeginEditing(ui::TextView*) override { updateCounter(); }
    void textViewDidChange(ui::TextView*) override { updateCounter(); }
    void textViewDidEndEditing(ui::TextView*) override { updateCounter(); }

private:
    std::weak_ptr<RLYTwitter> delegate_;
    bool hasAttachment_ = false;
    QString pendingText_;
    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::Label> counter_;
    std::shared_ptr<ui::BarButtonItem> send_;
    std::shared_ptr<ui::BarButtonItem> cancel_;
    bool observing_ = false;
};
