#pragma once
// Controls: enabled/selected/highlighted state and target-action for control events. Touches are tracked
// the platform's way: touch down, drag inside/outside with enter/exit, up inside or outside (a touch counts
// as inside within 70 points around the bounds), cancel.
#include "platform/ui/View.h"

#include <QString>

namespace ui {

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1 << 0,
    ControlEventTouchDownRepeat = 1 << 1,
    ControlEventTouchDragInside = 1 << 2,
    ControlEventTouchDragOutside = 1 << 3,
    ControlEventTouchDragEnter = 1 << 4,
    ControlEventTouchDragExit = 1 << 5,
    ControlEventTouchUpInside = 1 << 6,
    ControlEventTouchUpOutside = 1 << 7,
    ControlEventTouchCancel = 1 << 8,
    ControlEventValueChanged = 1 << 12,
    ControlEventEditingDidBegin = 1 << 16,
    ControlEventEditingChanged = 1 << 17,
    ControlEventEditingDidEnd = 1 << 18,
    ControlEventEditingDidEndOnExit = 1 << 19,
    ControlEventAllTouchEvents = 0x00000FFF,
    ControlEventAllEditingEvents = 0x000F0000,
    ControlEventApplicationReserved = 0x0F000000,
    ControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1 << 0,
    ControlStateDisabled = 1 << 1,
    ControlStateSelected = 1 << 2,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender, const Event* event)>;

    explicit Control(const Rect& frame = Rect());

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return m_tracking; }
    bool isTouchInside() const { return m_touchInside; }

    ContentHorizontalAlignment contentHorizontalAlignment() const { return m_hAlign; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return m_vAlign; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);

    // Target-action: `target` identifies the receiver (for reading and removing), `action` names the call.
    void addTarget(const void* target, const QString& action, unsigned events, Action fn);
    // Removes matching entries; a null target or empty action matches any.
    void removeTarget(const void* target, const QString& action, unsigned events);
    std::vector<const void*> allTargets() const;
    unsigned allControlEvents() const;
    std::vector<QString> actionsForTarget(const void* target, unsigned event) const;
    void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);

    // Tracking hooks for subclasses (return false from begin/continue to stop tracking).
    virtual bool beginTracking(const Touch& touch, const Event* event);
    virtual bool continueTracking(const Touch& touch, const Event* event);
    virtual void endTracking(const Touch* touch, const Event* event);
    virtual void cancelTracking(const Event* event);

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;

    // The area around the bounds where a touch still counts as inside.
    static constexpr double kTouchSlop = 70;

protected:
    // Called when enabled/selected/highlighted change.
    virtual void stateChanged() { setNeedsDisplay(); }
    bool touchIsInside(const Touch& touch) const;

private:
    struct Target {
        const void* target;
        QString action;
        unsigned events;
        Action fn;
    };
    std::vector<Target> m_targets;
    bool m_enabled = true, m_selected = false, m_highlighted = false;
    bool m_tracking = false, m_touchInside = false;
    ContentHorizontalAlignment m_hAlign = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment m_vAlign = ContentVerticalAlignment::Center;
};

} // namespace ui
