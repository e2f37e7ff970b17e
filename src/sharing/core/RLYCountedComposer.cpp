/*
 * Runs a message composer whose text lives in two places: a text given before the view loads is
 * held back, loadView copies it into the text view, and from then on the text view is what text()
 * reads. Edits, a new text and a changed attachment flag recompute the counter, while a keyboard
 * notification shortens the text view and moves the counter along with it. Send and Cancel lock
 * the weakly held sharer before they act, and the subclass hooks decide what is too long or empty
 * and how the text is handed over.
 */
#include "sharing/core/RLYCountedComposer.h"

#include "data/services/RLY.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Window.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYSharer.h"

#include <QRectF>

#include <algorithm>

RLYCountedComposer::RLYCountedComposer(const QString& sendTitle)
{
    // The actions run only while the composer lives: the destructor takes them back, as a bar may still hold the
    // items.
    cancel_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [this](ui::BarButtonItem&) { cancel(); });
    send_ = std::make_shared<ui::BarButtonItem>(sendTitle, ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { save(); });
    navigationItem()->setLeftBarButtonItem(cancel_);
    navigationItem()->setRightBarButtonItem(send_);
}

RLYCountedComposer::~RLYCountedComposer()
{
    cancel_->setAction({});
    send_->setAction({});
    // Still registered only when the composer goes without a viewDidDisappear after its last
    // viewDidAppear.
    if (observing_)
        NotificationCenter::defaultCenter().removeObserver(this, UIKeyboardWillShowNotification);
}

void RLYCountedComposer::setHasAttachment(bool on)
{
    hasAttachment_ = on;
    if (counter_)
        updateCounter();
}

QString RLYCountedComposer::text() const
{
    return textView_ ? textView_->text() : pendingText_;
}

void RLYCountedComposer::setText(const QString& text)
{
    pendingText_ = text;
    if (textView_)
        textView_->setText(text);
    if (counter_)
        updateCounter();
}

void RLYCountedComposer::loadView()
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
    textView_->setDelegate(sharedAs<RLYCountedComposer>());
    root->addSubview(textView_);
    // Comes last: the counter is added after the text view, so it lies on top, and its place is
    // worked out from the text view's frame.
    updateCounter();
}

void RLYCountedComposer::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // The flag pairs one registration with one removal, however often the screen appears. The
    // block holds the composer weakly, so the registration doesn't keep it alive.
    if (!observing_) {
        observing_ = true;
        std::weak_ptr<RLYCountedComposer> weak = sharedAs<RLYCountedComposer>();
        NotificationCenter::defaultCenter().addObserver(this, UIKeyboardWillShowNotification, nullptr,
                                                        [weak](const Notification& n) {
                                                            if (auto self = weak.lock())
                                                                self->keyboardWillShow(ui::Rect::fromQt(
                                                                    n.userInfo.value(UIKeyboardFrameEndUserInfoKey).toRectF()));
                                                        });
    }
    if (textView_)
        textView_->becomeFirstResponder();
    updateCounter();
}

void RLYCountedComposer::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    if (observing_) {
        NotificationCenter::defaultCenter().removeObserver(this, UIKeyboardWillShowNotification);
        observing_ = false;
    }
    // The helper compares plain addresses of ui::ViewController objects. This class has two bases,
    // so the pointer is converted to that base before it turns into a void pointer; another base's
    // address might not match.
    RLYHelper::currentHelper().viewWasDismissed(static_cast<const ui::ViewController*>(this));
}

void RLYCountedComposer::keyboardWillShow(const ui::Rect& keyboardScreenFrame)
{
    if (!isViewLoaded() || !textView_)
        return;
    const ui::ViewPtr root = view();
    // The keyboard's top in the view's own points.
    double top = keyboardScreenFrame.minY();
    if (auto window = root->window())
        top = root->convertPointFromView(window->convertPointFromScreen(keyboardScreenFrame.origin), window.get()).y;
    // With a view 416 high, a keyboard top at 200 gives a height of 200, a top at 500 gives 416
    // and one at -20 gives 0.
    const double height = std::clamp(top, 0.0, root->bounds().height());
    textView_->setFrame(ui::Rect(0, 0, root->bounds().width(), height));
    layoutCounter();
}

void RLYCountedComposer::updateCounter()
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
        counter_->setAccessibilityLabel(RLYText("Characters left"));
        view()->addSubview(counter_);
        layoutCounter();
    }
    const int left = remainingCharactersInTweet();
    counter_->setText((hasAttachment_ ? RLYText("Image + ") : QString()) + QString::number(left));
    // Exactly 0 left is still black, and save() accepts it too; both turn at -1.
    counter_->setTextColor(left < 0 ? ui::Color::red() : ui::Color::black());
}

void RLYCountedComposer::layoutCounter()
{
    if (!counter_ || !textView_)
        return;
    const ui::Rect area = textView_->frame();
    // A text area of 320 by 416 puts the counter at x 155, y 392, which leaves 15 points free on
    // its right and 9 below it.
    counter_->setFrame(ui::Rect(area.width() - 165, area.height() - 24, 150, 15));
}

void RLYCountedComposer::cancel()
{
    // Hiding may release the other references to the composer; this one holds it until the method
    // returns.
    auto keep = sharedAs<RLYCountedComposer>();
    auto sharer = sharer_.lock();
    RLYHelper::currentHelper().hideCurrentViewController(true);
    if (sharer)
        sharer->sendDidCancel();
}

void RLYCountedComposer::save()
{
    // With the sharer gone there is nobody to send to or to show an alert through, so the composer
    // just stays.
    auto sharer = sharer_.lock();
    if (!sharer)
        return;
    if (remainingCharactersInTweet() < 0) {
        showAlert(*sharer, RLYText("Message is too long"), tooLongMessage());
        return;
    }
    if (isEmptyMessage(text())) {
        showAlert(*sharer, RLYText("Message is empty"), RLYText("You must enter a message in order to post."));
        return;
    }
    auto keep = sharedAs<RLYCountedComposer>();
    sendText(*sharer);
}
