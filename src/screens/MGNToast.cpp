/*
 * Shows a short message that fades in, waits and fades out by itself. displayMessage attaches the
 * box, sets the text, brings it to full alpha and starts a one-second timer; hide then fades it,
 * and hidden lets go of the shared pointer. The timer runs under a single key that show and
 * persist cancel, so a display during the wait starts it afresh.
 */
#include "screens/MGNToast.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kHideKey = QStringLiteral("MGNToast.hide");

// Empty until currentToast fills it and again after hidden, so readers must expect null.
std::shared_ptr<MGNToast>& sharedToast()
{
    static std::shared_ptr<MGNToast> toast;
    return toast;
}

} // namespace

MGNToast::MGNToast(const ui::Rect& frame)
    : ui::View(frame)
{
    setBackgroundColor(ui::Color(0, 0, 0, 0.65));
    setOpaque(false);
    setAlpha(0);
    layer().setCornerRadius(10);
    setUserInteractionEnabled(false);
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
}

std::shared_ptr<MGNToast> MGNToast::currentToast()
{
    std::shared_ptr<MGNToast>& toast = sharedToast();
    if (!toast)
        toast = std::make_shared<MGNToast>(ui::Rect());
    return toast;
}

std::shared_ptr<MGNToast> MGNToast::existingToast()
{
    return sharedToast();
}

void MGNToast::displayMessage(const QString& message, ui::View* view)
{
    displayMessage(message, view, std::nullopt);
}

void MGNToast::displayMessage(const QString& message, ui::View* view, std::optional<double> addedOffset)
{
    // Overwritten on each display, so an offset given for one message does not carry over to the
    // next.
    m_addedOffset = addedOffset;
    if (view)
        view->addSubview(sharedAs<MGNToast>());
    setMessage(message);
    setNeedsLayout();
    // A toast already in a view may be partly faded, so persist brings it back quickly from its
    // present alpha.
    if (superview())
        persist();
    else
        show();
    hideAfterDelay();
}

void MGNToast::setMessage(const QString& message)
{
    if (!m_messageLabel) {
        const bool tablet = ui::Device::current().isTablet();
        m_messageLabel = std::make_shared<ui::Label>(ui::Rect());
        m_messageLabel->setBackgroundColor(ui::Color::clear());
        m_messageLabel->setTextColor(ui::Color::whiteColor());
        m_messageLabel->setFont(ui::Font::boldSystemFont(tablet ? 16 : 12));
        m_messageLabel->setTextAlignment(ui::TextAlignment::Center);
        m_messageLabel->setShadowColor(ui::Color(0, 0, 0, 0.3));
        m_messageLabel->setShadowOffset(ui::Size(1, 1));
        m_messageLabel->setAdjustsFontSizeToFitWidth(true);
        addSubview(m_messageLabel);
    }
    m_messageLabel->setText(message);
}

void MGNToast::show()
{
    cancelPerform(kHideKey);
    ui::View::animate(0.3, [this] { setAlpha(1); });
}

void MGNToast::persist()
{
    cancelPerform(kHideKey);
    ui::View::animate(0.1, 0, ui::AnimationBeginFromCurrentState, [this] { setAlpha(1); });
}

void MGNToast::hideAfterDelay()
{
    std::weak_ptr<MGNToast> self = sharedAs<MGNToast>();
    performAfter(kHideKey, 1.0, [self] {
        if (auto toast = self.lock())
            toast->hide();
    });
}

void MGNToast::hide()
{
    std::weak_ptr<MGNToast> self = sharedAs<MGNToast>();
    ui::View::animate(0.4, [this] { setAlpha(0); }, [self](bool) {
        if (auto toast = self.lock())
            toast->hidden();
    });
}

void MGNToast::hidden()
{
    std::shared_ptr<MGNToast>& toast = sharedToast();
    // A display during the fade raises alpha again, and the end of the old fade must then leave
    // the toast in place. The shared pointer is emptied before the view is detached, and leaving
    // keeps the object alive until that is done.
    if (toast && toast->alpha() <= 0) {
        std::shared_ptr<MGNToast> leaving = std::move(toast);
        leaving->removeFromSuperview();
    }
}

void MGNToast::layoutSubviews()
{
    const auto parent = superview();
    if (!parent || !m_messageLabel)
        return;
    const ui::Size p = parent->bounds().size;
    // In a 320 by 480 parent the text may be 208 wide. Text of 100 by 15 gives a box of 120 by 23,
    // placed with the default 55 at x 100 and y 402.
    const double maxWidth = 0.65 * p.width;
    ui::TextLayout layout(m_messageLabel->text(), m_messageLabel->font());
    ui::Size text = layout.sizeThatFits(maxWidth, 0, 50);
    text = ui::Size(std::ceil(std::min(text.width, maxWidth)), std::ceil(std::min(text.height, 50.0)));
    const ui::Size size(text.width + 20, text.height + 8);
    const double bottom = ui::Device::current().isTablet() ? 100 : m_addedOffset.value_or(55);
    setFrame(ui::Rect(std::round((p.width - size.width) / 2), std::round(p.height - bottom - size.height), size.width,
                      size.height));
    m_messageLabel->setFrame(ui::Rect(10, 4, text.width, text.height));
}
