#pragma once
// The responder chain and touches: a touch has a phase, a location that can be read in any view's
// coordinates, a tap count and the view it began in; touch events go to the hit-tested view and, by default,
// up the responder chain (view -> its controller -> superview ... -> window).
#include "platform/foundation/ObjectRuntime.h"
#include "platform/ui/Geometry.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    TouchPhase phase() const { return m_phase; }
    double timestamp() const { return m_timestamp; } // seconds, monotonic
    int tapCount() const { return m_tapCount; }
    std::shared_ptr<View> view() const { return m_view.lock(); }
    std::shared_ptr<Window> window() const;
    // The location in `view`'s coordinates (the window's when null).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInWindow() const { return m_location; }
    const std::vector<std::weak_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }
    int identifier() const { return m_id; }

private:
    friend class Window;
    friend class Screen;
    int m_id = 0;
    TouchPhase m_phase = TouchPhase::Began;
    double m_timestamp = 0;
    int m_tapCount = 1;
    std::weak_ptr<View> m_view;
    std::weak_ptr<View> m_window; // the window, held as a view
    Point m_location;             // window coordinates
    Point m_previous;
    std::vector<std::weak_ptr<GestureRecognizer>> m_recognizers;
    bool m_cancelledForView = false; // a recognizer took it: the view got touchesCancelled
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

class Event {
public:
    double timestamp() const { return m_timestamp; }
    const TouchSet& allTouches() const { return m_touches; }
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForGestureRecognizer(const GestureRecognizer* recognizer) const;

private:
    friend class Window;
    friend class Screen;
    double m_timestamp = 0;
    TouchSet m_touches;
};

// Every responder (view, control, sheet, view controller) also has values attached by key and observable
// properties (platform/foundation/ObjectRuntime.h), and operations called by name (below).
class Responder : public std::enable_shared_from_this<Responder>,
                  public rt::AssociatedValues,
                  public rt::KeyValueObserving {
public:
    ~Responder() override = default;

    // The next responder in the chain; null at the end.
    virtual Responder* nextResponder() const { return nullptr; }

    // Touch handling; the default passes the touches on to the next responder.
    virtual void touchesBegan(const TouchSet& touches, const Event* event);
    virtual void touchesMoved(const TouchSet& touches, const Event* event);
    virtual void touchesEnded(const TouchSet& touches, const Event* event);
    virtual void touchesCancelled(const TouchSet& touches, const Event* event);

    // First responder: one at a time, application-wide.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<Responder> firstResponder();

    // Operations called by name: the platform's selectors formed at run time, such as a toolbar item's
    // "action_<selector>:" that a screen has or lacks. A screen registers the ones it has when it is set up;
    // callers ask and call by name:
    //     setAction("action_archive", [this](const QVariant& item) { archive(item.toMap()); });   // the screen
    //     const QString name = "action_" + settings["selector"].toString();                      // the caller
    //     if (screen->respondsToAction(name)) screen->performAction(name, item);
    // An empty handler removes the name.
    using ActionHandler = std::function<void(const QVariant& argument)>;
    void setAction(const QString& name, ActionHandler handler);
    bool respondsToAction(const QString& name) const { return m_actions.count(name) != 0; }
    // Runs the operation; false when this responder has none of that name.
    bool performAction(const QString& name, const QVariant& argument = {});

    // Walks the chain from this responder for one that handles `action`; returns whether one did. The default
    // runs the responder's operation of that name (without an argument); override for other answers.
    virtual bool handleAction(const QString& action, Responder* sender);
    bool sendActionUpChain(const QString& action, Responder* sender);

private:
    std::map<QString, ActionHandler> m_actions;
};

} // namespace ui
