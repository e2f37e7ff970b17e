/*
 * Shows an editable status with a count of the characters left, and passes the finished text to
 * the sharer that is its delegate. Text set before the view loads waits in `pendingText_`; from
 * `loadView` on, the text view is what `text`, the counter and `save` read. The keyboard notice is
 * observed only between appearing and disappearing; it shrinks the text view, after which the
 * counter is placed again.
 */
#include "sharing/sharers/RLYTwitterForm.h"

#include "data/services/RLY.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/sharers/RLYTwitter.h"

#include <QRectF>

#include <algorithm>

namespace {

QString formText(const char* text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(QString::fromUtf8(text), arguments);
}

} // namespace

RLYTwitterForm::RLYTwitterForm()
{
    // The form holds both buttons while their handlers hold a bare pointer back, so no ownership
    // cycle arises; the handlers must not run once the form is gone.
    cancel_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [this](ui::BarButtonItem&) { cancel(); });
    send_ = std::make_shared<ui::BarButtonItem>(formText("Send to Twitter"), ui::BarButtonItemStyle::Done,
                                                [this](ui::BarButtonItem&) { save(); });
    navigationItem()->setLeftBarButtonItem(cancel_);
    navigationItem()->setRightBarButtonItem(send_);
}

RLYTwitterForm::~RLYTwitterForm()
{
    // A form destroyed before it disappeared is still registered, and its handler captures `this`.
    if (observing_)
        NotificationCenter::defaultCenter().removeObserver(this);
}

QString RLYTwitterForm::text() const
{
    return textView_ ? textView_->text() : pendingText_;
}

void RLYTwitterForm::setText(const QString& text)
{
    pendingText_ = text;
    if (textView_)
        textView_->setText(text);
    if (counter_)
        updateCounter();
}

void RLYTwitterForm::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 416));
    root->setBackgroundColor(ui::Color::whiteColor());
    setView(root);
    textView_ = std::make_shared<ui::TextView>(root->bounds());
    textView_->setFont(ui::Font::systemFont(15));
    textView_->setContentInset(ui::EdgeInsets(5, 5, 0, 0));
    textView_->setBackgroundColor(ui::Color::whiteColor());
    textView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    textView_->setText(pendingText_);
    textView_->setDelegate(sharedAs<RLYTwitterForm>());
    root->addSubview(textView_);
    // Must follow `setView` and the creation of the text view: the counter is skipped while no
    // view is loaded, and its place comes from the text view's frame.
    updateCounter();
}

void RLYTwitterForm::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    if (!observing_) {
        observing_ = true;
        NotificationCenter::defaultCenter().addObserver(this, UIKeyboardWillShowNotification, nullptr,
                                                        [this](const Notification& n) {
                                                            keyboardWillShow(ui::Rect::fromQt(
                                                                n.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF()));
                                                        });
    }
    if (textView_)
        textView_->becomeFirstResponder();
}

void RLYTwitterForm::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    if (observing_) {
        NotificationCenter::defaultCenter().removeObserver(this);
        observing_ = false;
    }
    RLYHelper::currentHelper().viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

void RLYTwitterForm::keyboardWillShow(const ui::Rect& keyboardFrame)
{
    if (!isViewLoaded() || !textView_)
        return;
    const ui::ViewPtr root = view();
    // The view's frame in the window's points (the keyboard's frame is in the same points).
    const ui::Rect inWindow = root->convertRectToView(root->bounds(), nullptr);
    // Only the overlap counts: a view from y 64 to 480 with a keyboard starting at 264 loses 216
    // of its 416 points, so the text view gets height 200. A keyboard wholly below the view covers
    // 0.
    const double covered = std::max(0.0, inWindow.origin.y + inWindow.size.height - keyboardFrame.origin.y);
    const double height = std::max(0.0, root->bounds().size.height - covered);
    textView_->setFrame(ui::Rect(0, 0, root->bounds().size.width, height));
    layoutCounter();
}

int RLYTwitterForm::remainingCharactersInTweet() const
{
    return RLYTwitter::remainingCharactersInTweetWithText(text(), hasAttachment_);
}

void RLYTwitterForm::updateCounter()
{
    if (!isViewLoaded())
        return;
    if (!counter_) {
        counter_ = std::make_shared<ui::Label>();
        counter_->setBackgroundColor(ui::Color::clear());
        counter_->setOpaque(false);
        counter_->setFont(ui::Font::boldSystemFont(14));
        counter_->setTextAlignment(ui::TextAlignment::Right);
        counter_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
        // The bare number is named for what it counts (assistive technology reads the name with it).
        counter_->setAccessibilityLabel(formText("Characters left"));
        view()->addSubview(counter_);
        layoutCounter();
    }
    // An empty status with a picture leaves 119: 140 less a blank and a link of 20. Zero left
    // stays black and passes `save`; red begins at -1.
    const int left = remainingCharactersInTweet();
    counter_->setText((hasAttachment_ ? formText("Image + ") : QString()) + QString::number(left));
    counter_->setTextColor(left < 0 ? ui::Color::red() : ui::Color::black());
}

void RLYTwitterForm::layoutCounter()
{
    if (!counter_ || !textView_)
        return;
    const ui::Rect area = textView_->frame();
    // In a text view of 320 by 416 the label lies at (155, 392), which leaves 15 points to its
    // right and 9 below.
    counter_->setFrame(ui::Rect(area.size.width - 165, area.size.height - 24, 150, 15));
}

void RLYTwitterForm::cancel()
{
    // Hiding the screen may drop the last other reference to the form, and `delegate_` is read
    // afterwards.
    auto keep = sharedAs<RLYTwitterForm>();
    RLYHelper::currentHelper().hideCurrentViewController(true);
    if (auto delegate = delegate_.lock())
        delegate->composerCancelled();
}

void RLYTwitterForm::save()
{
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    // Length is tested before blankness, so a status that fails both gets the length alert. Either
    // refusal leaves the form open.
    if (remainingCharactersInTweet() < 0) {
        delegate->showComposerAlert(formText("Message is too long"),
                                     formText("Twitter posts can only be %@ characters in length.",
                                              {QString::number(RLYTwitter::kLimit)}));
        return;
    }
    if (text().trimmed().isEmpty()) {
        delegate->showComposerAlert(formText("Message is empty"), formText("You must enter a message in order to post."));
        return;
    }
    // Keeps the form alive should the sharer let go of it during `sendForm`. The text goes out
    // untrimmed; the trim above serves the test only.
    auto keep = sharedAs<RLYTwitterForm>();
    delegate->sendForm(*this, text());
}
