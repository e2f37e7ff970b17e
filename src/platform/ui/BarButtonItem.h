#pragma once
// A bar button item: what a toolbar shows in one slot. A title, an image, a system item, a custom view, or a
// space: a fixed space of a width (which may be negative, pulling its neighbours together) or a flexible space
// that shares the toolbar's free width with the other flexible spaces. A tap on a title, image or system item
// runs its action; a custom view handles its own touches.
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

#include <QString>

#include <functional>
#include <memory>

namespace ui {

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem { Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5,
                                 FixedSpace = 6, Compose = 7, Reply = 8, Action = 9, Organize = 10,
                                 Bookmarks = 11, Search = 12, Refresh = 13, Stop = 14, Camera = 15, Trash = 16,
                                 Play = 17, Pause = 18, Rewind = 19, FastForward = 20 };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem& item)>;

    BarButtonItem(const QString& title, BarButtonItemStyle style, Action action = {});
    BarButtonItem(ImagePtr image, BarButtonItemStyle style, Action action = {});
    explicit BarButtonItem(BarButtonSystemItem systemItem, Action action = {});
    explicit BarButtonItem(ViewPtr customView);
    virtual ~BarButtonItem();

    static std::shared_ptr<BarButtonItem> flexibleSpace();
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    QString title() const { return m_title; }
    void setTitle(const QString& t);
    ImagePtr image() const { return m_image; }
    void setImage(ImagePtr image);
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle s);
    // The slot's width: a fixed space's width; for other items 0 means "as wide as the content".
    double width() const { return m_width; }
    void setWidth(double w);
    ViewPtr customView() const { return m_customView; }
    void setCustomView(ViewPtr v);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    QString accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(const QString& l) { m_accessibilityLabel = l; }

    // The action, with the target and action name it was given (for callers that read them).
    void setTarget(const void* target, const QString& actionName, Action action);
    void setAction(Action action) { m_action = std::move(action); }
    const void* target() const { return m_target; }
    QString actionName() const { return m_actionName; }
    bool hasAction() const { return static_cast<bool>(m_action); }
    // Runs the action as a tap would.
    void performAction();

    bool isSystemItem() const { return m_hasSystemItem; }
    BarButtonSystemItem systemItem() const { return m_systemItem; }
    bool isFlexibleSpace() const { return m_hasSystemItem && m_systemItem == BarButtonSystemItem::FlexibleSpace; }
    bool isFixedSpace() const { return m_hasSystemItem && m_systemItem == BarButtonSystemItem::FixedSpace; }
    bool isSpace() const { return isFlexibleSpace() || isFixedSpace(); }

    // The view shown in the bar: the custom view, or a button made for the item (none for spaces).
    ViewPtr view();
    // The width the item takes in a bar (its view's width, or the fixed width).
    double layoutWidth();
    // The bar's tint and style, given by the toolbar that shows the item.
    void setBarTint(const Color& tint, bool dark);

private:
    void updateButton();

    QString m_title;
    ImagePtr m_image;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    bool m_hasSystemItem = false;
    BarButtonSystemItem m_systemItem = BarButtonSystemItem::Done;
    double m_width = 0;
    ViewPtr m_customView;
    std::shared_ptr<Button> m_button;
    bool m_enabled = true;
    int m_tag = 0;
    QString m_accessibilityLabel;
    const void* m_target = nullptr;
    QString m_actionName;
    Action m_action;
    Color m_tint = Color::rgb255(0, 122, 255);
    bool m_dark = false;
};

using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

} // namespace ui
