/*
 * Builds a panel from one button subview and text painted in drawRect, attaches it to a parent
 * view and slides it in from the bottom edge. The static showInView configures a new popup and
 * hands it to the member showInView, which attaches, sizes and then moves it. That order matters
 * because text heights and panel width are measured against the superview. The button, a tap on
 * the panel and the timer set by slide end in hide(), which goes back through setAsVisible to the
 * base class's slide.
 */
#include "screens/TransientPopupView.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/ImageAdditions.h"
#include "screens/ViewAdditions.h"

#include <algorithm>
#include <cmath>

TransientPopupView::TransientPopupView(const ui::Rect& frame)
    : TransientView(frame, 2)
    , m_titleFont(ui::Font::named(QStringLiteral("HelveticaNeue-Bold"), 13))
    , m_descriptionFont(ui::Font::named(QStringLiteral("HelveticaNeue-Light"), 13))
{
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin |
                        ui::FlexibleTopMargin);
    m_button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_button->setFrame(ui::Rect(0, 0, 59, 29));
    m_button->titleLabel()->setFont(ui::Font::named(QStringLiteral("ProximaNova-Semibold"), 13));
    m_button->setTitleColor(MGNColor::gray(46), ui::ControlStateNormal);
    m_button->setBackgroundImage(MGNImage::cachedResource(QStringLiteral("transientPopupButton")),
                                 ui::ControlStateNormal);
    m_button->setBackgroundImage(MGNImage::cachedResource(QStringLiteral("transientPopupButtonPressed")),
                                 ui::ControlStateHighlighted);
    // The action holds a plain pointer: a shared one would let the popup own the button and the
    // button own the popup, so neither would be released.
    m_button->addTarget(this, QStringLiteral("performCallback"), ui::ControlEventTouchUpInside,
                        [this](ui::Control&, const ui::Event*) { performCallback(); });
    addSubview(m_button);
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { hide(); });
    // Only touches on the panel itself: the button has its own action.
    tap->shouldReceiveTouchHandler = [this](ui::GestureRecognizer*, const ui::Touch& touch) {
        return touch.view().get() == this;
    };
    addGestureRecognizer(tap);
    // The base constructor takes the frame without reaching this class's override, so the button
    // is placed by hand once here.
    frameChanged();
}

std::shared_ptr<TransientPopupView> TransientPopupView::showInView(ui::View& view, const QString& title,
                                                                   const QString& description,
                                                                   const QString& buttonText, Callback callback)
{
    // The same 10 seconds that m_delay starts with, so keep the two values in step.
    return showInView(view, title, description, buttonText, 10, std::move(callback));
}

std::shared_ptr<TransientPopupView> TransientPopupView::showInView(ui::View& view, const QString& title,
                                                                   const QString& description,
                                                                   const QString& buttonText, double delay,
                                                                   Callback callback)
{
    auto popup = std::make_shared<TransientPopupView>(ui::Rect());
    popup->setTitle(title);
    popup->setDescription(description);
    popup->setButtonText(buttonText);
    // Must precede showing: the delay is read once, when slide schedules the hide, and a later
    // setDelay does not move a hide that is already pending.
    popup->setDelay(delay);
    popup->setCallback(std::move(callback));
    popup->showInView(view);
    return popup;
}

void TransientPopupView::showInView(ui::View& view)
{
    // Attach first: without a superview the title height is 0 and setAsVisible returns at once.
    // The size must also be final before the slide, whose resting position depends on the panel's
    // height.
    view.addSubview(sharedAs<TransientPopupView>());
    sizeToFit();
    // sizeToFit leaves the height right; this sets x to 0 and takes the width the parent has after
    // its transform.
    mgn::fillWidth(*this);
    setAsVisible(true, true);
}

void TransientPopupView::hide()
{
    setAsVisible(false, true);
}

void TransientPopupView::setAsVisible(bool visible, bool animated)
{
    const auto parent = superview();
    // The timer from slide still fires after a tap has already closed the popup; by then there is
    // no superview and the late hide ends here.
    if (!parent)
        return;
    const double p = parent->bounds().size.height;
    // The resting top edge is the parent's height less the panel's: with 480 and 60 it rests at
    // 420 and hides at 480, just below the visible bounds.
    slide(visible, animated, p - frame().size.height, p, m_delay);
}

void TransientPopupView::performCallback()
{
    if (m_callback) {
        // Runs a copy, because the callback receives the popup and may call setCallback, which
        // would replace the function object while it is executing.
        const Callback callback = m_callback;
        callback(*this);
    }
    hide();
}

double TransientPopupView::titleHeight() const
{
    // 94 is the 17 and 77 side insets together, and drawRect uses the same figure so that the
    // drawn text wraps as measured. A parent 320 wide leaves 226 for text; the height is capped at
    // 125.
    return textHeightInParent(m_title, m_titleFont, 94, 125);
}

double TransientPopupView::descriptionHeight() const
{
    return textHeightInParent(m_description, m_descriptionFont, 94, 20, true);
}

ui::Size TransientPopupView::sizeThatFits(ui::Size) const
{
    // 42 is the 12 above and the 30 below the title. A title 16 high gives 58, which fullWidthSize
    // raises to 60; one 32 high gives 74.
    return fullWidthSize(titleHeight() + 42);
}

void TransientPopupView::setTitle(const QString& title)
{
    m_title = title;
    // Drawn rather than held in labels: the popup and its button say what they are to assistive technology.
    setAccessibilityLabel(title);
    // Only repaints. The panel's height is settled by sizeToFit in showInView, so set the title
    // before showing.
    setNeedsDisplay();
}

void TransientPopupView::setDescription(const QString& description)
{
    m_description = description;
    setAccessibilityValue(description);
    setNeedsDisplay();
}

void TransientPopupView::setButtonText(const QString& text)
{
    m_buttonText = text;
    m_button->setTitle(text, ui::ControlStateNormal);
    m_button->setAccessibilityLabel(text);
}

void TransientPopupView::frameChanged()
{
    if (!m_button)
        return;
    const ui::Rect b = m_button->frame();
    // Keeps the button 11 points from the right edge: at width 320 its x is 320 - 59 - 11 = 250.
    // Button and margin take 70 of the 77 points that the text leaves free, so 7 remain between
    // them.
    m_button->setFrame(ui::Rect(frame().size.width - b.size.width - 11, 18, b.size.width, b.size.height));
}

void TransientPopupView::drawRect(ui::GraphicsContext& context, const ui::Rect& rect)
{
    const ui::Rect b = bounds();
    drawGradient(context, b, MGNColor::r(131, 236, 184, 0.95), MGNColor::r(90, 178, 134, 0.95));
    // A one-point stroke centred on 0.5 covers exactly the top point of the panel.
    drawLine(context, b, 0.5, MGNColor::gray(162));
    context.save();
    // One device pixel of offset, 0.5 point at scale 2, without blur. The save and restore around
    // it confine the shadow to the two texts.
    context.setShadow(ui::Size(0, 1 / ui::Screen::main().scale()), 0, ui::Color(1, 1, 1, 0.75));
    const double th = titleHeight();
    // At height 60 a title 16 high starts at round(9 - 8) + 12 = 13, and a description of the same
    // height at 31. Once the title sets the panel's height, the rounded term is 0 and the title
    // starts at 12.
    context.drawText(m_title,
                     ui::Rect(17, std::round((b.size.height - 42) / 2 - th / 2) + 12, b.size.width - 94, th),
                     m_titleFont, ui::Color::black(), ui::TextAlignment::Left, ui::LineBreakMode::WordWrap);
    const double dh = descriptionHeight();
    context.drawText(m_description,
                     ui::Rect(17, std::round((b.size.height - 42) / 2 - dh / 2) + 30, b.size.width - 94, dh),
                     m_descriptionFont, ui::Color::black(), ui::TextAlignment::Left,
                     ui::LineBreakMode::TruncateTail, 1);
    context.restore();
    (void)rect;
}
