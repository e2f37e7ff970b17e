#pragma once
// A sharer's own composer with a counter of the characters left: the text in a text view that fills the screen
// above the keyboard, Cancel and "Send to <service>" in the bar, and the counter in the bottom right corner
// ("Image + " in front when a picture goes along, red below 0). Send refuses a text that is too long or empty with
// an alert and stays; otherwise the text goes to the sharer. The sharer that opened it is held weakly: the sharer
// holds the composer among its screens.
//
// A service's composer gives the title of its send button and fills in the hooks: how it counts, the too-long
// alert's message, and how the text is handed to its sharer.
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <QString>

#include <memory>

class RLYSharer;

class RLYCountedComposer : public ui::ViewController, public ui::TextViewDelegate {
public:
    ~RLYCountedComposer() override;

    bool hasAttachment() const { return hasAttachment_; }
    void setHasAttachment(bool on);

    // The text as it stands (the given text before the view is loaded).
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

    // The text view shortened to end where the keyboard `keyboardScreenFrame` (screen points) begins.
    void keyboardWillShow(const ui::Rect& keyboardScreenFrame);
    // Makes the counter on first use; its text and colour for the text now.
    void updateCounter();
    void layoutCounter();
    // The characters left by the service's count (below 0: too long).
    virtual int remainingCharactersInTweet() const = 0;

    // Hides the composer, then the sharer's share is cancelled.
    void cancel();
    // Too long or empty: an alert and the composer stays; else the text goes to the sharer.
    void save();

    void textViewDidBeginEditing(ui::TextView*) override { updateCounter(); }
    void textViewDidChange(ui::TextView*) override { updateCounter(); }
    void textViewDidEndEditing(ui::TextView*) override { updateCounter(); }

protected:
    explicit RLYCountedComposer(const QString& sendTitle);

    std::shared_ptr<RLYSharer> sharer() const { return sharer_.lock(); }
    void setSharer(const std::shared_ptr<RLYSharer>& sharer) { sharer_ = sharer; }

    // The message of the "Message is too long" alert.
    virtual QString tooLongMessage() const = 0;
    // Whether `text` counts as no message at all.
    virtual bool isEmptyMessage(const QString& text) const { return text.isEmpty(); }
    // Shows one of the composer's alerts through `sharer`.
    virtual void showAlert(RLYSharer& sharer, const QString& title, const QString& message) = 0;
    // Hands the text, checked, to `sharer`.
    virtual void sendText(RLYSharer& sharer) = 0;

private:
    std::weak_ptr<RLYSharer> sharer_;
    bool hasAttachment_ = false;
    QString pendingText_;
    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::Label> counter_;
    std::shared_ptr<ui::BarButtonItem> send_;
    std::shared_ptr<ui::BarButtonItem> cancel_;
    bool observing_ = false;
};
