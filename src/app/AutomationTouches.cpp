/*
 * Turns automation requests into touches, mouse clicks, key presses and committed text, and
 * answers each through its reply. Targets given by label, page element or picker row are first
 * resolved to a screen point, which is checked against the screen's bounds before the touch. Page
 * elements and selections are measured by a script that returns fractions of the viewport, and
 * acting on them is put off to a later turn. Where something may still be moving or on its way, a
 * function reschedules itself with one turn fewer until it succeeds or the count runs out.
 */
#include "app/AutomationTouches.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/web/WebView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

namespace automation {

// A touch where the front page's first element matching "selector" shows now: its centre, as a fraction of the
// page's viewport, placed on the page's rect on the screen (so wherever bars or a keyboard put the page). While
// a view lies over that point (a page's loading overlay, which goes only when the engine reports the load done,
// after the page itself says complete) the touch waits for it to go, as a person would, for a few seconds; so
// it does for an element out of the page's viewport.
void tapPageElement(const QJsonObject& request, const Reply& reply, int turnsLeft = 150);

// A touch on the item titled "title" of the menu that comes up within 2 s.
void chooseInMenu(const QString& title, const Reply& reply, int triesLeft = 40);

void whenSettled(std::function<void()> then, int turnsLeft)
{
    const auto gliding = [](const ui::ViewPtr& v) {
        auto* scroll = dynamic_cast<ui::ScrollView*>(v.get());
        return scroll && scroll->isDecelerating();
    };
    // When all is at rest, `then` runs inside this call. Otherwise it is moved from timer to
    // timer, and 200 turns of 16 ms make at least 3.2 s before it runs regardless. The view
    // search, which forces a layout, is made only once the animation count is zero.
    if ((ui::Animations::inSightCount() == 0 && !findFrontMost(gliding)) || turnsLeft <= 0) {
        then();
        return;
    }
    QTimer::singleShot(16, [then = std::move(then), turnsLeft]() mutable { whenSettled(std::move(then), turnsLeft - 1); });
}

void tap(const QJsonObject& request, const Reply& reply)
{
    // The first field present wins: "selector", then "label", then "x" and "y". tapPageElement
    // comes back here with only x and y, so it cannot loop into this branch.
    if (request.contains(QStringLiteral("selector"))) {
        tapPageElement(request, reply);
        return;
    }
    ui::Point point;
    if (request.contains(QStringLiteral("label"))) {
        const QString label = request.value(QStringLiteral("label")).toString();
        const auto view = viewLabelled(label);
        if (!view) {
            reply(answerError(QStringLiteral("no visible view is labelled \"%1\" (labels showing: %2)")
                                  .arg(label, labelsShowing())));
            return;
        }
        point = screenCentre(view);
    } else {
        const QJsonValue x = request.value(QStringLiteral("x"));
        const QJsonValue y = request.value(QStringLiteral("y"));
        // Only JSON numbers pass; "10" as a string is refused instead of being read as 0.
        if (!x.isDouble() || !y.isDouble()) {
            reply(answerError(QStringLiteral("tap needs a \"label\", a page \"selector\" or numbers \"x\" and \"y\" (screen points)")));
            return;
        }
        point = ui::Point(x.toDouble(), y.toDouble());
    }
    const ui::Rect bounds = ui::Screen::main().bounds();
    if (point.x < 0 || point.y < 0 || point.x > bounds.width() || point.y > bounds.height()) {
        reply(answerError(QStringLiteral("the point is off the screen")));
        return;
    }
    // A touch on a page gives the page's engine the keyboard focus, as a click on it does on a desktop
    // (touches are handed to the engine directly, which moves no focus), so a field touched there takes text.
    if (QWidget* page = pageWidgetAt(point))
        (page->focusProxy() ? page->focusProxy() : page)->setFocus(Qt::MouseFocusReason);
    ui::Screen::main().tap(point);
    reply(answerOk(QJsonObject{{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}}));
}

// Each retry runs the script again, so an element that moved is measured afresh. Both kinds of
// waiting draw on the same count: 150 turns of 20 ms, about 3 s plus the time the scripts take.
void tapPageElement(const QJsonObject& request, const Reply& reply, int turnsLeft)
{
    const std::optional<QString> selector = requiredText(request, "selector", "tap", reply);
    if (!selector)
        return;
    // An element 50 wide at left 100 in a viewport 500 wide gives (100 + 25) / 500 = 0.25. No
    // match gives null, which reads below as an empty array and so fails the size check.
    const QString script = QStringLiteral(
        "(function(){var e=document.querySelector(%1);if(!e)return null;var r=e.getBoundingClientRect();"
        "return [(r.left+r.width/2)/innerWidth,(r.top+r.height/2)/innerHeight];})()").arg(scriptLiteral(*selector));
    evaluateInFrontPage(script, [request, reply, turnsLeft, selector = *selector](const QJsonObject& answer) {
        const QJsonArray fraction = answer.value(QStringLiteral("value")).toArray();
        if (answer.contains(QStringLiteral("error")) || fraction.size() != 2) {
            reply(answerError(answer.contains(QStringLiteral("error"))
                                  ? answer.value(QStringLiteral("error")).toString()
                                  : QStringLiteral("no element of the front page matches \"%1\"").arg(selector)));
            return;
        }
        // JSON turns NaN and infinity, as from a viewport of zero width, into null. The default of
        // -1 then makes the element count as out of sight, so it is tried again.
        const double fx = fraction[0].toDouble(-1), fy = fraction[1].toDouble(-1);
        const auto view = frontWebView();
        auto* web = dynamic_cast<ui::WebView*>(view.get());
        const bool inSight = fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1;
        // The page is looked up again after the script, as it may have closed in between. That
        // fails at once, while an element out of sight fails only when the turns are used up.
        if (!web || (!inSight && turnsLeft <= 0)) {
            reply(answerError(QStringLiteral("\"%1\" is not in sight on the front page").arg(selector)));
            return;
        }
        if (!inSight) {
            // The page may still be settling: its viewport catches up with its view a moment after a
            // keyboard leaves.
            QTimer::singleShot(20, [request, reply, turnsLeft] { tapPageElement(request, reply, turnsLeft - 1); });
            return;
        }
        // The fraction is scaled by the page's rect on the screen, not by CSS pixels, so the
        // page's zoom does not matter: 0.25 of a page 400 wide starting at x 0 is x 100.
        const ui::Rect page = screenRect(view, web->pageRect());
        const ui::Point at(page.origin.x + fx * page.size.width, page.origin.y + fy * page.size.height);
        const ui::ViewPtr covering = ui::Screen::main().viewAt(at).first;
        // The touch may land on the web view itself or on a view inside it; anything else, or no
        // view at all, counts as covering.
        if (covering != view && !(covering && covering->isDescendantOf(view.get()))) {
            if (turnsLeft <= 0) {
                reply(answerError(QStringLiteral("\"%1\" is covered by %2").arg(selector, describe(covering))));
                return;
            }
            QTimer::singleShot(20, [request, reply, turnsLeft] { tapPageElement(request, reply, turnsLeft - 1); });
            return;
        }
        // Touched on a later turn: this answer may come inside the engine's callback.
        QJsonObject point{{QStringLiteral("x"), at.x}, {QStringLiteral("y"), at.y}};
        nextTurn([point, reply] { tap(point, reply); });
    });
}

void pick(const QJsonObject& request, const Reply& reply)
{
    const QString title = request.value(QStringLiteral("title")).toString();
    const auto view = findFrontMost([](const ui::ViewPtr& v) { return dynamic_cast<ui::PickerView*>(v.get()) != nullptr; });
    auto* picker = dynamic_cast<ui::PickerView*>(view.get());
    if (!picker) {
        reply(answerError(QStringLiteral("no picker is showing")));
        return;
    }
    const auto delegate = picker->delegate();
    const int rows = picker->numberOfRowsInComponent(0);
    int row = 0;
    // Compares titles exactly and stops at the first match, so of two rows with the same title the
    // upper one is taken. Without a delegate no row matches, and the count running out leads to
    // the error below.
    while (row < rows && !(delegate && delegate->titleForRow(picker, row, 0) == title))
        ++row;
    if (row >= rows) {
        reply(answerError(QStringLiteral("the picker has no row titled \"%1\"").arg(title)));
        return;
    }
    const ui::Point point = screenCentre(view, picker->rectForRow(row, 0));
    // A row far from the picker's band can have a rect beyond the screen, where no touch could
    // reach it.
    const ui::Rect bounds = ui::Screen::main().bounds();
    if (point.x < 0 || point.y < 0 || point.x > bounds.width() || point.y > bounds.height()) {
        reply(answerError(QStringLiteral("the row \"%1\" is off the screen").arg(title)));
        return;
    }
    ui::Screen::main().tap(point);
    reply(answerOk(QJsonObject{{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}}));
}

void selectionMenu(const QJsonObject& request, const Reply& reply)
{
    const std::optional<QString> title = requiredText(request, "title", "menu", reply);
    if (!title)
        return;
    // Takes the first rect of the range, because the middle of a box around several lines could
    // lie outside the selected text. The point is at most 20 pixels in: a rect 100 wide gives 20,
    // one 10 wide gives 5.
    const QString script = QStringLiteral(
        "(function(){var s=getSelection();if(!s.rangeCount||s.isCollapsed)return null;"
        "var r=s.getRangeAt(0).getClientRects()[0];if(!r)return null;"
        "return [(r.left+Math.min(r.width/2,20))/innerWidth,(r.top+r.height/2)/innerHeight];})()");
    evaluateInFrontPage(script, [title = *title, reply](const QJsonObject& answer) {
        const QJsonArray fraction = answer.value(QStringLiteral("value")).toArray();
        if (fraction.size() != 2) {
            reply(answerError(answer.contains(QStringLiteral("error")) ? answer.value(QStringLiteral("error")).toString()
                                                                       : QStringLiteral("no text is selected on the front page")));
            return;
        }
        const double fx = fraction[0].toDouble(-1), fy = fraction[1].toDouble(-1);
        // Clicked on a later turn: this answer may come inside the engine's callback.
        nextTurn([title, reply, fx, fy] {
            // Looked up now instead of being captured, since the web view may have gone since the
            // script ran.
            auto* web = dynamic_cast<ui::WebView*>(frontWebView().get());
            QWidget* widget = web ? web->backend().widget() : nullptr;
            if (!widget || fx < 0 || fx > 1 || fy < 0 || fy > 1) {
                reply(answerError(QStringLiteral("the selection is not in sight on the front page")));
                return;
            }
            // The focus proxy, when there is one, is the widget that takes the engine's input. The
            // fractions are scaled by that same widget's size, because the event's position is
            // local to it.
            QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
            const QPointF at(fx * target->width(), fy * target->height());
            const QPointF global = target->mapToGlobal(at);
            QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            // The held buttons differ between the two events: the press includes the right button,
            // while the release no longer does.
            QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
            chooseInMenu(title, reply);
        });
    });
}

void chooseInMenu(const QString& title, const Reply& reply, int triesLeft)
{
    // A popup that is not a QMenu counts as no menu yet and is waited out like none at all.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu && triesLeft > 0) {
        QTimer::singleShot(50, qApp, [title, reply, triesLeft] { chooseInMenu(title, reply, triesLeft - 1); });
        return;
    }
    if (!menu) {
        reply(answerError(QStringLiteral("no menu came up (is text selected on the front page?)")));
        return;
    }
    QStringList titles;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        // The text is compared as the action holds it, so an & marking a shortcut letter is part
        // of the title. The first of equal titles wins.
        if (action->text() == title && !chosen)
            chosen = action;
    }
    if (!chosen) {
        // Closed on failure as well, so that the popup does not stay up and take the input of the
        // next command.
        menu->close();
        reply(answerError(QStringLiteral("the menu has no item \"%1\" (it has: %2)").arg(title, titles.join(QStringLiteral(", ")))));
        return;
    }
    chosen->trigger();
    // trigger() runs the action without dismissing the popup, so it is closed here.
    menu->close();
    reply(answerOk());
}

void type(const QJsonObject& request, const Reply& reply)
{
    const QJsonValue text = request.value(QStringLiteral("text"));
    if (!text.isString()) {
        reply(answerError(QStringLiteral("type needs \"text\"")));
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        reply(answerError(QStringLiteral("nothing has the keyboard focus (tap a text field first)")));
        return;
    }
    // Splitting leaves one piece more than there are newlines, and Return is pressed before each
    // piece but the first: "ab\ncd" commits ab, presses Return and commits cd.
    const QStringList lines = text.toString().split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(focus, &press);
            QApplication::sendEvent(focus, &release);
            // Return may move the focus or end the editing, so the next piece goes to whichever
            // widget holds the focus now.
            focus = QApplication::focusWidget();
            if (!focus)
                break;
        }
        // An empty piece has nothing to commit, but its Return has been sent: "a\n\nb" presses
        // Return twice.
        if (!lines[i].isEmpty()) {
            QInputMethodEvent input;
            // A commit string delivers the whole piece at once, as an input method does, so
            // characters without a key of their own get through as well.
            input.setCommitString(lines[i]);
            QApplication::sendEvent(focus, &input);
        }
    }
    reply(answerOk());
}

void swipe(const QJsonObject& request, const Reply& reply)
{
    const QJsonArray from = request.value(QStringLiteral("from")).toArray();
    const QJsonArray to = request.value(QStringLiteral("to")).toArray();
    const ui::Rect bounds = ui::Screen::main().bounds();
    // Checks the shape before it stores anything, and lets points on the screen's edge pass. A
    // field that is missing or not an array reads as an empty one and fails on its size.
    auto point = [&](const QJsonArray& xy, ui::Point* out) {
        if (xy.size() != 2 || !xy[0].isDouble() || !xy[1].isDouble())
            return false;
        *out = ui::Point(xy[0].toDouble(), xy[1].toDouble());
        return out->x >= 0 && out->y >= 0 && out->x <= bounds.width() && out->y <= bounds.height();
    };
    ui::Point start, end;
    if (!point(from, &start) || !point(to, &end)) {
        reply(answerError(QStringLiteral("swipe needs \"from\" and \"to\": [x, y] screen points on the screen")));
        return;
    }
    constexpr int kSteps = 20;
    constexpr double kStepSeconds = 0.05;
    // The times are only stamped on the events: the whole gesture is sent within this call, with
    // stamps running up to 1.4 s past t0. A swipe from y 400 to y 200 moves 10 points per step, or
    // 200 points a second.
    const double t0 = ui::Animations::now();
    ui::Screen& screen = ui::Screen::main();
    const int id = screen.touchDown(start, t0);
    for (int i = 1; i <= kSteps; ++i) {
        const double f = double(i) / kSteps;
        screen.touchMove(id, ui::Point(start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f), t0 + i * kStepSeconds);
    }
    // The last step was stamped at 1.0 s. This move to the same point at 1.3 s, with the lift at
    // 1.4 s, makes the finger's final speed zero.
    screen.touchMove(id, end, t0 + (kSteps + 6) * kStepSeconds);
    screen.touchUp(id, end, t0 + (kSteps + 8) * kStepSeconds);
    reply(answerOk());
}

} // namespace automation
