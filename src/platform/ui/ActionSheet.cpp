/*
 * Shows a column of titled choices and reports the chosen index, from a bottom sheet in its own
 * window or, on tablets, from a popover. A show call that goes ahead registers the sheet in a
 * shared list, tells the delegate, builds the button views and hands the sheet to its presenter. A
 * tap or a touch outside leads to dismissWithClickedButtonIndex, and finishDismissal then drops
 * the presenter and the list entry. m_visible and m_dismissing decide which of these steps may
 * run. The sheet must be owned by a shared_ptr before it is shown.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/BottomSheet.h"
#include "platform/ui/Popover.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The strong references here keep a sheet alive while it is up, even if the caller drops its own;
// finishDismissal takes the entry out again.
std::vector<std::shared_ptr<ActionSheet>>& shownSheets()
{
    static std::vector<std::shared_ptr<ActionSheet>> v;
    return v;
}

constexpr double kSheetPadding = 10;
constexpr double kSheetButtonHeight = 44;
constexpr double kButtonGap = 8;
constexpr double kTabletWidth = 272;
const Color kBlue = Color::rgb255(0, 122, 255);
const Color kRed = Color::rgb255(255, 59, 48);

} // namespace

// The popover's delegate: a touch outside cancels the sheet instead of closing the popover by itself.
class ActionSheetPopoverDelegate : public PopoverDelegate {
public:
    explicit ActionSheetPopoverDelegate(ActionSheet* sheet) : m_sheet(sheet) {}
    bool popoverControllerShouldDismissPopover(Popover*) override
    {
        if (m_sheet)
            m_sheet->cancelFromOutside();
        // Refusing leaves the closing to the sheet, whose own dismissal path reports to the
        // delegate and the handler.
        return false;
    }
    // Not owned. The sheet's destructor sets it to null, so a delegate object that outlives the
    // sheet does nothing.
    ActionSheet* m_sheet;
};

ActionSheet::ActionSheet(const QString& title, std::shared_ptr<ActionSheetDelegate> delegate,
                         const QString& cancelButtonTitle, const QString& destructiveButtonTitle,
                         const QStringList& otherButtonTitles)
    : m_title(title), m_delegate(delegate)
{
    setBackgroundColor(Color::white(0.92));
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(Font::systemFont(13));
    m_titleLabel->setTextColor(Color::white(0.45));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    // Indexes follow the order of appending: Delete, Copy, Move and Cancel get 0, 1, 2 and 3. An
    // empty destructive or cancel title adds no button and leaves its index at -1.
    if (!destructiveButtonTitle.isEmpty()) {
        m_destructiveIndex = 0;
        m_titles << destructiveButtonTitle;
    }
    m_titles << otherButtonTitles;
    if (!cancelButtonTitle.isEmpty()) {
        m_cancelIndex = int(m_titles.size());
        m_titles << cancelButtonTitle;
    }
}

ActionSheet::~ActionSheet()
{
    if (m_popoverDelegate)
        m_popoverDelegate->m_sheet = nullptr;
    if (m_window)
        m_window->setHidden(true);
}

void ActionSheet::setTitle(const QString& t)
{
    m_title = t;
    setNeedsLayout();
}

int ActionSheet::addButtonWithTitle(const QString& title)
{
    // Only the title is stored; the views are made from m_titles when the sheet is presented. A
    // title added after cancel gets the higher index, yet layoutSubviews still puts cancel at the
    // bottom.
    m_titles << title;
    return int(m_titles.size()) - 1;
}

QString ActionSheet::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < m_titles.size() ? m_titles[index] : QString();
}

void ActionSheet::setCancelButtonIndex(int i)
{
    // An index outside the titles means no cancel button, so the title has to be added before its
    // index is set here.
    m_cancelIndex = i >= 0 && i < m_titles.size() ? i : -1;
}

void ActionSheet::setDestructiveButtonIndex(int i)
{
    m_destructiveIndex = i >= 0 && i < m_titles.size() ? i : -1;
}

// Skips both special indexes: with destructive at 0 and cancel at 2 of three titles it gives 1,
// and -1 when no ordinary button is left.
int ActionSheet::firstOtherButtonIndex() const
{
    for (int i = 0; i < m_titles.size(); ++i)
        if (i != m_cancelIndex && i != m_destructiveIndex)
            return i;
    return -1;
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleActionSheets()
{
    // Returns a copy, so a caller may dismiss sheets while walking through it.
    return shownSheets();
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const
{
    return index >= 0 && index < int(m_buttons.size()) ? m_buttons[size_t(index)] : nullptr;
}

void ActionSheet::buildButtons(bool withCancel)
{
    for (auto& b : m_buttons)
        if (b)
            b->removeFromSuperview();
    // One slot per title, so a button and its title share an index. A cancel button left out on
    // tablets stays a null slot, which code using m_buttons has to check for.
    m_buttons.assign(size_t(m_titles.size()), nullptr);
    for (int i = 0; i < m_titles.size(); ++i) {
        if (i == m_cancelIndex && !withCancel)
            continue;
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setTitle(m_titles[i], ControlStateNormal);
        b->setTitleColor(i == m_destructiveIndex ? kRed : kBlue, ControlStateNormal);
        b->setTitleColor((i == m_destructiveIndex ? kRed : kBlue).withAlpha(0.3), ControlStateHighlighted);
        b->titleLabel()->setFont(i == m_cancelIndex ? Font::boldSystemFont(19) : Font::systemFont(19));
        b->setBackgroundColor(Color::white(0.98));
        if (!m_tablet)
            b->layer().setCornerRadius(6);
        // The sheet owns its buttons, so a strong reference in the tap closure would form a cycle.
        std::weak_ptr<ActionSheet> weak = sharedAs<ActionSheet>();
        b->addTarget(this, QStringLiteral("buttonTapped"), ControlEventTouchUpInside, [weak, i](Control&, const Event*) {
            if (auto self = weak.lock())
                self->buttonTapped(i);
        });
        addSubview(b);
        m_buttons[size_t(i)] = b;
    }
    if (!m_title.isEmpty() && !m_titleLabel->superview())
        addSubview(m_titleLabel);
    setNeedsLayout();
}

// Counts titles, not views, so it does not depend on buildButtons. On a tablet with no sheet title
// and two buttons besides cancel: 2 * 44 + 0.5 = 88.5, rounded up to 89.
double ActionSheet::contentHeight(double width, bool withCancel) const
{
    const double gap = m_tablet ? 0.5 : kButtonGap;
    double h = m_tablet ? 0 : kSheetPadding;
    if (!m_title.isEmpty())
        h += m_titleLabel->font().sizeOfText(m_title, width - 2 * kSheetPadding).height +
             (m_tablet ? 2 * kSheetPadding : kSheetPadding);
    int n = 0;
    for (int i = 0; i < m_titles.size(); ++i)
        if (i != m_cancelIndex || withCancel)
            ++n;
    h += n * kSheetButtonHeight + std::max(0, n - 1) * gap;
    if (withCancel && m_cancelIndex >= 0)
        h += kSheetPadding; // the cancel button sits apart
    h += m_tablet ? 0 : kSheetPadding;
    return std::ceil(h);
}

void ActionSheet::layoutSubviews()
{
    const Rect b = bounds();
    const double inset = m_tablet ? 0 : kSheetPadding;
    const double gap = m_tablet ? 0.5 : kButtonGap;
    double y = m_tablet ? 0 : kSheetPadding;
    m_titleLabel->setText(m_title);
    if (!m_title.isEmpty()) {
        double h = m_titleLabel->font().sizeOfText(m_title, b.width() - 2 * kSheetPadding).height;
        if (m_tablet)
            y += kSheetPadding;
        m_titleLabel->setFrame(Rect(kSheetPadding, y, b.width() - 2 * kSheetPadding, h));
        y += h + kSheetPadding;
    }
    // Works on y by reference, so each placed button pushes the next one down; an empty slot takes
    // no space.
    auto place = [&](int i) {
        if (auto& button = m_buttons[size_t(i)]) {
            button->setFrame(Rect(inset, y, b.width() - 2 * inset, kSheetButtonHeight));
            y += kSheetButtonHeight + gap;
        }
    };
    for (int i = 0; i < int(m_buttons.size()); ++i)
        if (i != m_cancelIndex)
            place(i);
    if (m_cancelIndex >= 0 && m_cancelIndex < int(m_buttons.size()) && m_buttons[size_t(m_cancelIndex)]) {
        // After another button y already includes gap, so only the difference is added: on a phone
        // 8 + (10 - 8) leaves 10 points above cancel.
        y += kSheetPadding - gap;
        place(m_cancelIndex);
    }
}

void ActionSheet::presentOnPhone(bool animated)
{
    // Set first because buildButtons and contentHeight both read m_tablet.
    m_tablet = false;
    buildButtons(true);
    m_window = std::make_shared<Window>(Screen::main().bounds());
    m_window->setWindowLevel(WindowLevelNormal + 1.5); // above the keyboard
    m_window->setBackgroundColor(Color::clear());
    m_window->setOpaque(false);
    const double w = m_window->bounds().width();
    setFrame(Rect(0, 0, w, contentHeight(w, true)));
    m_sheet = std::make_shared<BottomSheet>(sharedAs<View>());
    m_sheet->setHidesWhenShadeTapped(false);
    // m_sheet belongs to this object and stores the callback, so the callback must not own the
    // sheet in turn.
    std::weak_ptr<ActionSheet> weak = sharedAs<ActionSheet>();
    m_sheet->onShown = [weak] {
        if (auto self = weak.lock())
            self->presented();
    };
    m_window->setHidden(false);
    m_sheet->showInView(m_window.get(), animated);
    layoutIfNeeded();
    if (!animated)
        presented();
}

void ActionSheet::presentInPopover(const Rect& rect, View* view, unsigned arrows, bool animated)
{
    m_tablet = true;
    buildButtons(false);
    setFrame(Rect(0, 0, kTabletWidth, contentHeight(kTabletWidth, false)));
    layoutIfNeeded();
    m_popover = std::make_shared<Popover>(sharedAs<View>());
    m_popoverDelegate = std::make_shared<ActionSheetPopoverDelegate>(this);
    m_popover->setDelegate(m_popoverDelegate);
    m_popover->presentPopoverFromRect(rect, view, arrows, animated);
    // finishDismissal is called directly, so the delegate hears did dismiss with the cancel index
    // (-1 if there is none) but no will dismiss, and the handler is not run.
    if (!m_popover->isPopoverVisible()) {
        // Nowhere to point (a view in no window): the sheet goes away as cancelled.
        finishDismissal(m_cancelIndex);
        return;
    }
    presented();
}

void ActionSheet::presented()
{
    // A sheet whose dismissal has already begun is not reported as presented.
    if (m_visible && !m_dismissing)
        if (auto d = delegate())
            d->didPresentActionSheet(this);
}

void ActionSheet::showInView(View* view)
{
    if (m_visible || !view)
        return;
    auto self = sharedAs<ActionSheet>();
    shownSheets().push_back(self);
    // Set before the delegate call, so a show call made from inside willPresentActionSheet returns
    // at the top. The buttons are built after that call, so titles the delegate adds there are
    // included.
    m_visible = true;
    m_dismissing = false;
    if (auto d = delegate())
        d->willPresentActionSheet(this);
    if (Device::current().isTablet()) {
        Rect b = view->bounds();
        // A 1 by 1 rectangle at the middle of the view gives the popover a point to aim at.
        presentInPopover(Rect(b.midX(), b.midY(), 1, 1), view, PopoverArrowDirectionAny, true);
    } else {
        presentOnPhone(true);
    }
}

void ActionSheet::showFromToolbar(Toolbar* toolbar)
{
    if (!toolbar)
        return;
    if (!Device::current().isTablet()) {
        showInView(toolbar);
        return;
    }
    if (m_visible || !toolbar->superview())
        return;
    // A frame is in the superview's coordinates, so the superview is passed along with it.
    showFromRect(toolbar->frame(), toolbar->superview().get(), true);
}

void ActionSheet::showFromRect(const Rect& rect, View* view, bool animated)
{
    if (m_visible || !view)
        return;
    auto self = sharedAs<ActionSheet>();
    shownSheets().push_back(self);
    m_visible = true;
    m_dismissing = false;
    if (auto d = delegate())
        d->willPresentActionSheet(this);
    if (Device::current().isTablet())
        presentInPopover(rect, view, PopoverArrowDirectionAny, animated);
    else
        presentOnPhone(animated);
}

void ActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated)
{
    // For a space, or an item whose view has no superview, nothing is shown and no delegate call
    // is made.
    ViewPtr v = item.isSpace() ? nullptr : item.view();
    if (!v || !v->superview()) {
        return;
    }
    showFromRect(v->frame(), v->superview().get(), animated);
}

// Reports the click first, then dismisses. If the delegate has already started a dismissal from
// that call, the guard in dismissWithClickedButtonIndex ignores this second one.
void ActionSheet::buttonTapped(int index)
{
    if (!m_visible || m_dismissing)
        return;
    auto keep = sharedAs<ActionSheet>();
    if (auto d = delegate())
        d->clickedButtonAtIndex(this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::cancelFromOutside()
{
    if (!m_visible || m_dismissing)
        return;
    auto keep = sharedAs<ActionSheet>();
    // With a cancel button, a touch outside counts as a tap on it, clicked call included. Without
    // one the delegate gets actionSheetCancel and the dismissal carries -1.
    if (m_cancelIndex >= 0) {
        buttonTapped(m_cancelIndex);
        return;
    }
    if (auto d = delegate())
        d->actionSheetCancel(this);
    dismissWithClickedButtonIndex(-1, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_visible || m_dismissing)
        return;
    auto self = sharedAs<ActionSheet>();
    // Raised before the callbacks, so a delegate or handler that dismisses again from inside them
    // is ignored.
    m_dismissing = true;
    if (auto d = delegate())
        d->willDismissWithButtonIndex(this, index);
    if (handler)
        handler(index);
    if (m_sheet) {
        m_sheet->dismiss(animated, [self, index] { self->finishDismissal(index); });
    } else if (m_popover) {
        // finishDismissal resets m_popover, possibly while the call below is still running; the
        // local copy keeps the popover alive until it returns.
        auto popover = m_popover;
        popover->dismissPopoverAnimated(animated, [self, index] { self->finishDismissal(index); });
    } else {
        finishDismissal(index);
    }
}

void ActionSheet::finishDismissal(int index)
{
    if (!m_visible)
        return;
    // Erasing the list entry below may drop the last other reference, and the delegate call after
    // it still needs this object.
    auto self = sharedAs<ActionSheet>();
    // Both flags are cleared before didDismissWithButtonIndex, so the delegate may show the sheet
    // again from that call.
    m_visible = false;
    m_dismissing = false;
    removeFromSuperview();
    if (m_window) {
        m_window->setHidden(true);
        m_window.reset();
    }
    m_sheet.reset();
    m_popover.reset();
    auto& shown = shownSheets();
    shown.erase(std::remove(shown.begin(), shown.end(), self), shown.end());
    if (auto d = delegate())
        d->didDismissWithButtonIndex(this, index);
}

} // namespace ui
