/*
 * Shows a message box in its own alert-level window, with optional text fields, and reports which
 * button closed it. show registers the alert, tells the delegate, builds the buttons, sizes the
 * box and fades it in. A tap or a call from code goes through dismissWithClickedButtonIndex, whose
 * finish step hides the window and unregisters the alert. contentHeight and layoutSubviews walk
 * the same stack of title, message, fields and buttons and must be changed together. The alert
 * must be owned by a shared_ptr before show.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace ui {

namespace {
// Keeps shown alerts alive without help from the caller, oldest first; the finish step of the
// dismissal removes them.
std::vector<std::shared_ptr<AlertView>>& shownAlerts()
{
    static std::vector<std::shared_ptr<AlertView>> alerts;
    return alerts;
}
constexpr double kAlertPadding = 16;
constexpr double kAlertButtonHeight = 44;
} // namespace

AlertView::AlertView(const QString& title, const QString& message, std::shared_ptr<AlertViewDelegate> delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : View(Rect(0, 0, kWidth, 100)), m_title(title), m_message(message), m_delegate(delegate)
{
    setBackgroundColor(Color::white(0.97));
    layer().setCornerRadius(7);
    setClipsToBounds(true);
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(Font::boldSystemFont(17));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setNumberOfLines(0);
    m_messageLabel = std::make_shared<Label>();
    m_messageLabel->setFont(Font::systemFont(14));
    m_messageLabel->setTextAlignment(TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    // Cancel comes first here: Cancel with OK and Help gives 0, 1 and 2. Without a cancel title
    // the others start at 0.
    if (!cancelButtonTitle.isEmpty()) {
        m_buttonTitles << cancelButtonTitle;
        m_cancelIndex = 0;
    }
    for (const QString& t : otherButtonTitles)
        m_buttonTitles << t;
}

AlertView::~AlertView() = default;

void AlertView::setTitle(const QString& t)
{
    m_title = t;
    setNeedsLayout();
}

void AlertView::setMessage(const QString& m)
{
    m_message = m;
    setNeedsLayout();
}

int AlertView::addButtonWithTitle(const QString& title)
{
    m_buttonTitles << title;
    // A shown alert has its views rebuilt at once, so that m_buttons keeps matching m_buttonTitles
    // by index. Otherwise show builds them.
    if (m_visible)
        buildButtons();
    return int(m_buttonTitles.size()) - 1;
}

QString AlertView::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < m_buttonTitles.size() ? m_buttonTitles[index] : QString();
}

void AlertView::setCancelButtonIndex(int i)
{
    // An index outside the titles means no cancel button, so the title has to be added first.
    m_cancelIndex = i >= 0 && i < m_buttonTitles.size() ? i : -1;
}

// With cancel at 0 and one more title this gives 1. A lone cancel button gives -1, which
// updateFirstOtherButton takes as nothing to enable or disable.
int AlertView::firstOtherButtonIndex() const
{
    for (int i = 0; i < m_buttonTitles.size(); ++i)
        if (i != m_cancelIndex)
            return i;
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle style)
{
    // Setting the same style again keeps the fields and what was typed in them; a different style
    // discards both.
    if (style == m_style)
        return;
    m_style = style;
    for (auto& f : m_fields)
        f->removeFromSuperview();
    m_fields.clear();
    auto makeField = [this](bool secure, const QString& placeholder) {
        auto f = std::make_shared<TextField>(Rect(0, 0, kWidth - 2 * kAlertPadding, kTextFieldHeight));
        f->setBorderStyle(TextBorderStyle::Line);
        f->setFont(Font::systemFont(13));
        f->setBackgroundColor(Color::white(1));
        f->setSecureTextEntry(secure);
        f->setPlaceholder(placeholder);
        f->setAutocorrectionType(TextAutocorrectionType::No);
        // The alert owns its fields, so the closure refers to it weakly to avoid a cycle. The
        // alert must already belong to a shared_ptr here: otherwise the pointer stays empty and
        // edits do not reach updateFirstOtherButton.
        std::weak_ptr<AlertView> weak = std::dynamic_pointer_cast<AlertView>(weak_from_this().lock());
        f->addTarget(this, QStringLiteral("textChanged"), ControlEventEditingChanged, [weak](Control&, const Event*) {
            if (auto self = weak.lock())
                self->updateFirstOtherButton();
        });
        m_fields.push_back(f);
    };
    switch (style) {
    case AlertViewStyle::Default:
        break;
    case AlertViewStyle::SecureTextInput:
        makeField(true, {});
        break;
    case AlertViewStyle::PlainTextInput:
        makeField(false, {});
        break;
    case AlertViewStyle::LoginAndPasswordInput:
        makeField(false, QStringLiteral("Login"));
        makeField(true, QStringLiteral("Password"));
        break;
    }
    // Before show the fields only wait in m_fields. On an alert already up they are added now, and
    // the box is resized around its present centre.
    if (m_visible) {
        for (auto& f : m_fields)
            addSubview(f);
        Rect fr = frame();
        double h = contentHeight();
        setFrame(Rect(fr.midX() - kWidth / 2, fr.midY() - h / 2, kWidth, h));
        updateFirstOtherButton();
    }
    setNeedsLayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const
{
    return index >= 0 && index < int(m_fields.size()) ? m_fields[size_t(index)] : nullptr;
}

// Lets the delegate decide whether the first button other than cancel can be tapped, for example
// only once some text is typed. It runs after text edits, button rebuilds and style changes;
// without a delegate the button is enabled.
void AlertView::updateFirstOtherButton()
{
    if (!m_visible)
        return;
    int first = firstOtherButtonIndex();
    // m_buttons can be shorter than the titles until buildButtons has run, so the index is checked
    // against the views.
    if (first < 0 || first >= int(m_buttons.size()))
        return;
    auto d = delegate();
    m_buttons[size_t(first)]->setEnabled(!d || d->alertViewShouldEnableFirstOtherButton(this));
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts()
{
    return shownAlerts();
}

void AlertView::buildButtons()
{
    for (auto& b : m_buttons)
        b->removeFromSuperview();
    m_buttons.clear();
    for (int i = 0; i < m_buttonTitles.size(); ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setTitle(m_buttonTitles[i], ControlStateNormal);
        b->setAccessibilityLabel(m_buttonTitles[i]);
        b->setTitleColor(Color::rgb255(0, 122, 255), ControlStateNormal);
        b->setTitleColor(Color::white(0.6), ControlStateDisabled); // a gated first other button shows greyed
        b->titleLabel()->setFont(i == m_cancelIndex ? Font::boldSystemFont(17) : Font::systemFont(17));
        // The buttons belong to the alert, so their closures must not own it in turn.
        std::weak_ptr<AlertView> weak = sharedAs<AlertView>();
        b->addTarget(this, QStringLiteral("buttonTapped"), ControlEventTouchUpInside, [weak, i](Control&, const Event*) {
            if (auto self = weak.lock())
                self->buttonTapped(i);
        });
        addSubview(b);
        m_buttons.push_back(b);
    }
    updateFirstOtherButton();
    setNeedsLayout();
}

double AlertView::contentHeight() const
{
    double h = kAlertPadding;
    double w = kWidth - 2 * kAlertPadding;
    // The fonts and the 4 points have to match the labels set up in the constructor and the steps
    // in layoutSubviews, or the box no longer fits its text.
    if (!m_title.isEmpty())
        h += Font::boldSystemFont(17).sizeOfText(m_title, w).height + 4;
    if (!m_message.isEmpty())
        h += Font::systemFont(14).sizeOfText(m_message, w).height;
    // The 12 points of space come once, before the first field, so two fields take 12 + 2 *
    // kTextFieldHeight.
    for (size_t i = 0; i < m_fields.size(); ++i)
        h += (i == 0 ? 12 : 0) + kTextFieldHeight;
    h += kAlertPadding;
    int n = int(m_buttonTitles.size());
    // Two buttons share one row: the height is 44 for one button, 44 for two and 132 for three.
    h += n == 2 ? kAlertButtonHeight : n * kAlertButtonHeight;
    return h;
}

void AlertView::layoutSubviews()
{
    double w = kWidth - 2 * kAlertPadding;
    double y = kAlertPadding;
    m_titleLabel->setText(m_title);
    m_messageLabel->setText(m_message);
    if (!m_title.isEmpty()) {
        double h = m_titleLabel->font().sizeOfText(m_title, w).height;
        m_titleLabel->setFrame(Rect(kAlertPadding, y, w, h));
        // Added on first use, so an alert without a title does not carry an empty label.
        if (!m_titleLabel->superview())
            addSubview(m_titleLabel);
        y += h + 4;
    }
    if (!m_message.isEmpty()) {
        double h = m_messageLabel->font().sizeOfText(m_message, w).height;
        m_messageLabel->setFrame(Rect(kAlertPadding, y, w, h));
        if (!m_messageLabel->superview())
            addSubview(m_messageLabel);
        y += h;
    }
    if (!m_fields.empty())
        y += 12;
    for (auto& f : m_fields) {
        f->setFrame(Rect(kAlertPadding, y, w, kTextFieldHeight));
        y += kTextFieldHeight; // login and password stacked, sharing a hairline
    }
    y += kAlertPadding;
    int n = int(m_buttons.size());
    if (n == 2) {
        // Side by side, the cancel button on the left.
        int left = m_cancelIndex == 1 ? 1 : 0;
        // left is 1 only when cancel has index 1; with no cancel button the two keep their index
        // order. 1 - left is the other button.
        m_buttons[size_t(left)]->setFrame(Rect(0, y, kWidth / 2, kAlertButtonHeight));
        m_buttons[size_t(1 - left)]->setFrame(Rect(kWidth / 2, y, kWidth / 2, kAlertButtonHeight));
    } else {
        // Stacked, the cancel button last.
        for (int i = 0; i < n; ++i)
            if (i != m_cancelIndex) {
                m_buttons[size_t(i)]->setFrame(Rect(0, y, kWidth, kAlertButtonHeight));
                y += kAlertButtonHeight;
            }
        // By now y lies below the other buttons. The test also covers -1, when there is no cancel
        // button to place.
        if (m_cancelIndex >= 0 && m_cancelIndex < n)
            m_buttons[size_t(m_cancelIndex)]->setFrame(Rect(0, y, kWidth, kAlertButtonHeight));
    }
}

void AlertView::drawRect(GraphicsContext& ctx, const Rect&)
{
    // Hairlines above and between the buttons.
    ctx.setFillColor(Color::white(0.8));
    for (auto& b : m_buttons) {
        Rect f = b->frame();
        ctx.fillRect(Rect(f.minX(), f.minY(), f.width(), 0.5));
        // Stacked buttons start at x = 0, so only the right one of a side-by-side pair gets a
        // vertical line.
        if (f.minX() > 0)
            ctx.fillRect(Rect(f.minX(), f.minY(), 0.5, f.height()));
    }
}

void AlertView::show()
{
    if (m_visible)
        return;
    auto self = sharedAs<AlertView>();
    shownAlerts().push_back(self);
    // Set before the delegate call, so a nested show returns early, and before buildButtons,
    // because updateFirstOtherButton does nothing while m_visible is false.
    m_visible = true;
    m_dismissing = false;
    // Titles the delegate adds during this call still count, as the buttons and the height are
    // worked out after it.
    if (auto d = delegate())
        d->willPresentAlertView(this);
    buildButtons();
    m_window = std::make_shared<Window>(Screen::main().bounds());
    m_window->setWindowLevel(WindowLevelAlert);
    m_window->setBackgroundColor(Color::white(0, 0.4));
    Rect sb = m_window->bounds();
    double h = contentHeight();
    setFrame(Rect(sb.midX() - kWidth / 2, sb.midY() - h / 2, kWidth, h));
    // With all four margins flexible the box stays centred if the window changes size.
    setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin);
    for (auto& f : m_fields)
        addSubview(f);
    m_window->addSubview(self);
    m_window->setHidden(false);
    layoutIfNeeded();
    // buildButtons asked the delegate before the fields were in the view tree; this asks again now
    // that they are.
    updateFirstOtherButton();
    if (!m_fields.empty())
        m_fields.front()->becomeFirstResponder();
    // The alert may be answered before the fade ends, so the completion checks that it still
    // exists, is up and is not closing before it reports it as presented.
    std::weak_ptr<AlertView> weak = self;
    setAlpha(0);
    View::animate(0.2, [self] { self->setAlpha(1); }, [weak](bool) {
        if (auto a = weak.lock())
            if (a->m_visible && !a->m_dismissing)
                if (auto d = a->delegate())
                    d->didPresentAlertView(a.get());
    });
}

void AlertView::buttonTapped(int index)
{
    if (!m_visible || m_dismissing)
        return;
    // Drops a tap on a disabled button. dismissWithClickedButtonIndex has no such test, so code
    // can still dismiss with that index.
    if (index >= 0 && index < int(m_buttons.size()) && !m_buttons[size_t(index)]->isEnabled())
        return;
    // Holds the alert through a delegate call that may dismiss it and drop the other references.
    auto keep = sharedAs<AlertView>();
    if (auto d = delegate())
        d->clickedButtonAtIndex(this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_visible || m_dismissing)
        return;
    auto self = sharedAs<AlertView>();
    // Raised before the callbacks, so a second dismissal from the delegate or the handler is
    // ignored.
    m_dismissing = true;
    if (auto d = delegate())
        d->willDismissWithButtonIndex(this, index);
    if (handler)
        handler(index);
    // The field gives up the focus while its window still exists.
    for (auto& f : m_fields)
        if (f->isFirstResponder())
            f->resignFirstResponder();
    // Answered, the alert takes no more touches: while it fades, and in the turn after the fade before its window
    // is hidden, a touch reaches the screen under it instead of an alert that is (nearly) gone.
    if (m_window)
        m_window->setUserInteractionEnabled(false);
    // Runs at once, or after the 0.2 second fade. The captured self keeps the alert alive past its
    // removal from the list, up to the last delegate call. The flags are cleared before that call,
    // so the delegate can show the alert again from there.
    auto finish = [self, index] {
        self->m_visible = false;
        self->m_dismissing = false;
        self->removeFromSuperview();
        if (self->m_window) {
            self->m_window->setHidden(true);
            self->m_window.reset();
        }
        auto& alerts = shownAlerts();
        alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
        if (auto d = self->delegate())
            d->didDismissWithButtonIndex(self.get(), index);
    };
    if (!animated) {
        finish();
        return;
    }
    View::animate(0.2, [self] { self->setAlpha(0); }, [finish](bool) { finish(); });
}

} // namespace ui
