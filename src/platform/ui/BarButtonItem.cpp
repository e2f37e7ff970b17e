/*
 * Turns one toolbar slot's description into a view. Setters store title, image, style, width and
 * tint and then call updateButton(), which does nothing until view() has made the button; that
 * first call builds it lazily and pushes the stored values in. A custom view replaces the button,
 * and a space has neither. Taps come back through performAction(), which relies on the item being
 * owned by a shared_ptr.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/Control.h"

#include <cmath>

namespace ui {

namespace {

// The switch has no default, so a compiler can warn when a new enum value lacks a title. The two
// spaces fall through to a null string, since they never show a button.
QString systemItemTitle(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Done: return QStringLiteral("Done");
    case BarButtonSystemItem::Cancel: return QStringLiteral("Cancel");
    case BarButtonSystemItem::Edit: return QStringLiteral("Edit");
    case BarButtonSystemItem::Save: return QStringLiteral("Save");
    case BarButtonSystemItem::Add: return QStringLiteral("+");
    case BarButtonSystemItem::Compose: return QStringLiteral("Compose");
    case BarButtonSystemItem::Reply: return QStringLiteral("Reply");
    case BarButtonSystemItem::Action: return QStringLiteral("Share");
    case BarButtonSystemItem::Organize: return QStringLiteral("Organize");
    case BarButtonSystemItem::Bookmarks: return QStringLiteral("Bookmarks");
    case BarButtonSystemItem::Search: return QStringLiteral("Search");
    case BarButtonSystemItem::Refresh: return QStringLiteral("Refresh");
    case BarButtonSystemItem::Stop: return QStringLiteral("Stop");
    case BarButtonSystemItem::Camera: return QStringLiteral("Camera");
    case BarButtonSystemItem::Trash: return QStringLiteral("Trash");
    case BarButtonSystemItem::Play: return QStringLiteral("Play");
    case BarButtonSystemItem::Pause: return QStringLiteral("Pause");
    case BarButtonSystemItem::Rewind: return QStringLiteral("Rewind");
    case BarButtonSystemItem::FastForward: return QStringLiteral("Forward");
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace:
        break;
    }
    return QString();
}

// Exact height of a bar button, except that a plain item with an image may grow taller.
constexpr double kBarButtonHeight = 30;

} // namespace

BarButtonItem::BarButtonItem(const QString& title, BarButtonItemStyle style, Action action)
    : m_title(title), m_style(style), m_action(std::move(action))
{
}

BarButtonItem::BarButtonItem(ImagePtr image, BarButtonItemStyle style, Action action)
    : m_image(std::move(image)), m_style(style), m_action(std::move(action))
{
}

// Only the Done item gets the Done style, which updateButton() draws in bold; the other system
// items are bordered.
BarButtonItem::BarButtonItem(BarButtonSystemItem systemItem, Action action)
    : m_style(systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered),
      m_hasSystemItem(true), m_systemItem(systemItem), m_action(std::move(action))
{
    m_title = systemItemTitle(systemItem);
}

// The style stays Plain and there is no action, because the view handles its own touches.
BarButtonItem::BarButtonItem(ViewPtr customView) : m_customView(std::move(customView)) {}

BarButtonItem::~BarButtonItem() = default;

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace()
{
    return std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace);
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width)
{
    auto item = std::make_shared<BarButtonItem>(BarButtonSystemItem::FixedSpace);
    item->setWidth(width);
    return item;
}

void BarButtonItem::setTitle(const QString& t)
{
    m_title = t;
    updateButton();
}

void BarButtonItem::setImage(ImagePtr image)
{
    m_image = std::move(image);
    updateButton();
}

void BarButtonItem::setStyle(BarButtonItemStyle s)
{
    m_style = s;
    updateButton();
}

void BarButtonItem::setWidth(double w)
{
    // NaN and infinity become 0. Negative widths are kept because a fixed space may use them; a
    // button treats them like 0 and sizes to its content.
    m_width = std::isfinite(w) ? w : 0;
    // A custom view keeps its own frame, so only an existing button is resized here.
    if (auto sv = m_customView ? nullptr : m_button; sv && !isSpace())
        updateButton();
}

void BarButtonItem::setCustomView(ViewPtr v)
{
    m_customView = std::move(v);
    // Brings a newly set control in line with the item's enabled state. A null view or one that is
    // not a Control fails the cast and is left alone.
    if (auto* control = dynamic_cast<Control*>(m_customView.get()))
        control->setEnabled(m_enabled);
}

void BarButtonItem::setEnabled(bool e)
{
    m_enabled = e;
    if (auto* control = dynamic_cast<Control*>(m_customView.get()))
        control->setEnabled(e);
    if (m_button)
        m_button->setEnabled(e);
}

void BarButtonItem::setTarget(const void* target, const QString& actionName, Action action)
{
    // The pointer is only stored for callers to read; this class neither owns nor dereferences it.
    m_target = target;
    m_actionName = actionName;
    m_action = std::move(action);
}

void BarButtonItem::performAction()
{
    if (!m_enabled || !m_action)
        return;
    // Holds the item for the whole call, since the action may drop the last outside reference to
    // it.
    auto keep = weak_from_this().lock();
    Action action = m_action; // the action may replace itself
    action(*this);
}

void BarButtonItem::setBarTint(const Color& tint, bool dark)
{
    m_tint = tint;
    m_dark = dark;
    updateButton();
}

ViewPtr BarButtonItem::view()
{
    if (m_customView)
        return m_customView;
    if (isSpace())
        return nullptr;
    if (!m_button) {
        m_button = Button::buttonWithType(ButtonType::Custom);
        // The item owns the button and the button keeps this handler, so a strong capture would
        // form a cycle and neither would be freed.
        std::weak_ptr<BarButtonItem> weak = weak_from_this();
        m_button->addTarget(this, QStringLiteral("performAction"), ControlEventTouchUpInside,
                            [weak](Control&, const Event*) {
                                if (auto self = weak.lock())
                                    self->performAction();
                            });
        // Earlier setter calls returned without effect because there was no button, so their
        // values are applied now.
        updateButton();
    }
    return m_button;
}

void BarButtonItem::updateButton()
{
    if (!m_button)
        return;
    // A clear tint means none was given: white on a dark bar, blue otherwise.
    Color tint = m_tint.isClear() ? (m_dark ? Color::whiteColor() : Color::rgb255(0, 122, 255)) : m_tint;
    m_button->setTitle(m_title, ControlStateNormal);
    m_button->setTitleColor(tint, ControlStateNormal);
    m_button->setTitleColor(tint.withAlpha(0.3), ControlStateHighlighted);
    m_button->setTitleColor(tint.withAlpha(0.35), ControlStateDisabled);
    m_button->titleLabel()->setFont(m_style == BarButtonItemStyle::Done ? Font::boldSystemFont(15)
                                                                        : Font::systemFont(15));
    m_button->setImage(m_image, ControlStateNormal);
    m_button->setEnabled(m_enabled);
    m_button->setAccessibilityLabel(m_accessibilityLabel.isEmpty() ? m_title : m_accessibilityLabel);
    const bool bordered = m_style != BarButtonItemStyle::Plain;
    m_button->layer().setCornerRadius(bordered ? 5 : 0);
    m_button->layer().setBorderWidth(bordered ? 1 : 0);
    m_button->layer().setBorderColor(tint.withAlpha(0.6));
    m_button->setContentEdgeInsets(EdgeInsets(0, 8, 0, 8));
    // Measured last, because the result depends on the title, font, image and insets set above.
    Size s = m_button->sizeThatFits(Size());
    // An explicit width wins over content and minimum. Otherwise a bordered item whose content
    // measures 40.2 gets 48, and one measuring 56.2 gets 57.
    double w = m_width > 0 ? m_width : std::max(bordered ? 48.0 : 30.0, std::ceil(s.width));
    double h = m_image && !bordered ? std::max(kBarButtonHeight, std::ceil(s.height)) : kBarButtonHeight;
    // Keeps the origin, so a restyled button stays where the bar placed it.
    m_button->setFrame(Rect(m_button->frame().origin, Size(w, h)));
}

// A flexible space reports 0 because its share depends on the free width, which the toolbar knows.
// For other non-space items this call may create the button, as it goes through view().
double BarButtonItem::layoutWidth()
{
    if (isFlexibleSpace())
        return 0;
    if (isFixedSpace())
        return m_width;
    ViewPtr v = view();
    return v ? v->frame().width() : 0;
}

} // namespace ui
