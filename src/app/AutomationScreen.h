#pragma once
// What the automation server's commands share (see `STWAutomationServer`): their answers, and what the screen
// shows as a person sees it: the front-most view that matches, a view's text and where it lies in screen points,
// the front web page and the scripts run in it. Main thread.
#include "platform/ui/View.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace automation {

// Answers a request, once.
using Reply = std::function<void(const QJsonObject& answer)>;

QJsonObject answerOk(const QJsonValue& result = QJsonValue());
QJsonObject answerError(const QString& error);
// The text field `name` of a request; none, after answering that `command` needs it, when it is missing.
std::optional<QString> requiredText(const QJsonObject& request, const char* name, const char* command, const Reply& reply);

// Of the shown windows' views, the front-most that `match` accepts (later windows and later subviews are in front).
ui::ViewPtr findFrontMost(const std::function<bool(const ui::ViewPtr&)>& match);
ui::ViewPtr viewLabelled(const QString& label);
// The labels of the views showing, front-most first (a few), for an error that names what is there instead.
QString labelsShowing();
// What a view shows as text: a label's or a field's text, a button's title, else its accessibility value.
QString textOf(const ui::View& view);
// A view named for an error: its label, else its kind.
QString describe(const ui::ViewPtr& view);
// A rectangle of a view (its bounds when none is given) in screen points.
ui::Rect screenRect(const ui::ViewPtr& view, const std::optional<ui::Rect>& part = std::nullopt);
ui::Point screenCentre(const ui::ViewPtr& view, const std::optional<ui::Rect>& part = std::nullopt);
// The engine's widget of the web page a touch at a screen point reaches; none when something else takes it.
QWidget* pageWidgetAt(const ui::Point& point);
// A view's centre lies on the screen and inside every enclosing view that clips (so not scrolled out of sight).
bool centreIsInSight(const ui::ViewPtr& view);
// The front-most web view showing; none when no page shows.
ui::ViewPtr frontWebView();
// A script literal for `text`: JSON string escaping plus the two line separators JSON leaves raw.
QString scriptLiteral(const QString& text);
// Runs `script` in the front web page and hands {"value": ...} or {"error": ...} to `done`, on main.
void evaluateInFrontPage(const QString& script, std::function<void(const QJsonObject&)> done, bool pageRefusesEval = false);

} // namespace automation
