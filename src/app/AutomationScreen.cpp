/*
 * Finds what is showing on the screen and runs scripts in the front web page, as the common ground
 * for automation commands. Searches lay out the screen, then walk the windows front to back and
 * stop at the first view the caller's matcher accepts; labels, web views and error texts all build
 * on that walk. Positions are turned into screen points so that they can be compared with touches
 * and with the screen's bounds. A script is wrapped so that its value or its exception comes back
 * as a JSON object, and a shared flag lets only the first outcome reach the caller.
 */
#include "app/AutomationScreen.h"

#include "platform/foundation/MainQueue.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int kEvalTimeoutMs = 15000;

// Looks at the view's own state only. Ancestors are covered by the walk, which does not enter a
// hidden or nearly clear parent.
bool isShowing(const ui::View& view)
{
    return !view.isHidden() && view.alpha() >= 0.01;
}

// Depth-first over the shown windows, front-most first (later windows and later subviews are in front).
bool visitFrontToBack(const ui::ViewPtr& view, const std::function<bool(const ui::ViewPtr&)>& visit)
{
    if (!view || !isShowing(*view))
        return false;
    const auto& children = view->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (visitFrontToBack(*it, visit))
            return true;
    // The view comes after its subviews, since they are drawn over it: a container is matched only
    // when nothing showing inside it was. True ends the whole walk.
    return visit(view);
}

// The script as one expression in the page: handed to eval as a string literal (a syntax error is answered as an
// error), or, for a page whose content policy refuses eval (the reader's), written into the wrapper itself.
QString wrappedScript(const QString& script, bool pageRefusesEval)
{
    // `1+1` comes back as {"value":2}. Undefined becomes null because JSON.stringify would drop
    // the key. The indirect (0,eval) runs the script in global scope, away from the wrapper's own
    // variables. In the written-in form the script must be an expression, and the newline before
    // the closing bracket ends a trailing // comment that would swallow it.
    return QStringLiteral("(function(){try{var v=%1;return JSON.stringify({value:v===undefined?null:v});}"
                          "catch(e){return JSON.stringify({error:String(e)});}})()")
        .arg(pageRefusesEval ? QStringLiteral("(%1\n)").arg(script) : QStringLiteral("(0,eval)(%1)").arg(automation::scriptLiteral(script)));
}

} // namespace

namespace automation {

QJsonObject answerOk(const QJsonValue& result)
{
    QJsonObject o{{QStringLiteral("ok"), true}};
    // A default-constructed QJsonValue is null, not undefined, so answerOk() without an argument
    // still carries "result": null.
    if (!result.isUndefined())
        o.insert(QStringLiteral("result"), result);
    return o;
}

QJsonObject answerError(const QString& error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

std::optional<QString> requiredText(const QJsonObject& request, const char* name, const char* command, const Reply& reply)
{
    const QJsonValue value = request.value(QLatin1String(name));
    // A number or a boolean counts as missing too, while an empty string passes. On nullopt the
    // reply is already spent, so the caller has to return without answering again.
    if (!value.isString()) {
        reply(answerError(QStringLiteral("%1 needs \"%2\"").arg(QLatin1String(command), QLatin1String(name))));
        return std::nullopt;
    }
    return value.toString();
}

ui::ViewPtr findFrontMost(const std::function<bool(const ui::ViewPtr&)>& match)
{
    // Looked for in the laid-out screen, as a touch finds it: a table reloaded on this turn has let go of its
    // cells and shows the new ones only after its layout.
    ui::View::runLayoutPass();
    const auto windows = ui::Screen::main().windows();
    ui::ViewPtr found;
    for (auto it = windows.rbegin(); it != windows.rend() && !found; ++it)
        visitFrontToBack(*it, [&](const ui::ViewPtr& v) {
            if (!match(v))
                return false;
            found = v;
            return true;
        });
    return found;
}

ui::ViewPtr viewLabelled(const QString& label)
{
    return findFrontMost([&](const ui::ViewPtr& v) { return v->accessibilityLabel() == label; });
}

QString labelsShowing()
{
    QStringList labels;
    // The matcher is used to collect: it refuses views while gathering their labels and accepts
    // one only when 24 entries are in, which stops the walk. The view found is of no interest.
    findFrontMost([&](const ui::ViewPtr& v) {
        if (!v->accessibilityLabel().isEmpty() && !labels.contains(v->accessibilityLabel()))
            labels << QLatin1Char('"') + v->accessibilityLabel().left(40) + QLatin1Char('"');
        return labels.size() >= 24;
    });
    return labels.isEmpty() ? QStringLiteral("none") : labels.join(QStringLiteral(", "));
}

QString textOf(const ui::View& view)
{
    if (auto* label = dynamic_cast<const ui::Label*>(&view))
        return label->text();
    if (auto* field = dynamic_cast<const ui::TextField*>(&view))
        return field->text();
    if (auto* button = dynamic_cast<const ui::Button*>(&view))
        return button->currentTitle();
    return view.accessibilityValue();
}

QString describe(const ui::ViewPtr& view)
{
    if (!view)
        return QStringLiteral("nothing that takes touches");
    if (!view->accessibilityLabel().isEmpty())
        return QStringLiteral("a view labelled \"%1\"").arg(view->accessibilityLabel());
    return QStringLiteral("an unlabelled view");
}

ui::Rect screenRect(const ui::ViewPtr& view, const std::optional<ui::Rect>& part)
{
    // Converting to no view gives window coordinates, so the window's origin is added: x 10 in a
    // window placed at 100 becomes 110. A view outside any window gets a zero origin.
    const ui::Rect r = view->convertRectToView(part.value_or(view->bounds()), nullptr);
    const auto window = view->window();
    const ui::Point origin = window ? window->frame().origin : ui::Point();
    return ui::Rect(r.minX() + origin.x, r.minY() + origin.y, r.width(), r.height());
}

ui::Point screenCentre(const ui::ViewPtr& view, const std::optional<ui::Rect>& part)
{
    return screenRect(view, part).center();
}

QWidget* pageWidgetAt(const ui::Point& point)
{
    // The touch may land on a view inside the web view, so the search climbs from there. The first
    // web view met decides, and a point on it but outside its page rect gives null.
    for (ui::ViewPtr v = ui::Screen::main().viewAt(point).first; v; v = v->superview()) {
        if (auto* web = dynamic_cast<ui::WebView*>(v.get()))
            return screenRect(v, web->pageRect()).contains(point) ? web->backend().widget() : nullptr;
    }
    return nullptr;
}

bool centreIsInSight(const ui::ViewPtr& view)
{
    const ui::Point centre = screenCentre(view);
    if (!ui::Screen::main().bounds().contains(centre))
        return false;
    // Starts at the superview, as a view's own clipping cannot hide its centre. One clipping
    // ancestor that misses the centre is enough to fail.
    for (ui::ViewPtr v = view->superview(); v; v = v->superview())
        if (v->clipsToBounds() && !screenRect(v).contains(centre))
            return false;
    return true;
}

ui::ViewPtr frontWebView()
{
    return findFrontMost([](const ui::ViewPtr& v) { return dynamic_cast<ui::WebView*>(v.get()) != nullptr; });
}

QString scriptLiteral(const QString& text)
{
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The text is encoded as a one-element array, so the brackets have to come off: a"b gives
    // ["a\"b"] and then "a\"b", quotes included.
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

void evaluateInFrontPage(const QString& script, std::function<void(const QJsonObject&)> done, bool pageRefusesEval)
{
    const auto view = frontWebView();
    auto* web = dynamic_cast<ui::WebView*>(view.get());
    if (!web) {
        done(QJsonObject{{QStringLiteral("error"), QStringLiteral("no web page is showing")}});
        return;
    }
    const QString wrapped = wrappedScript(script, pageRefusesEval);
    auto answered = std::make_shared<bool>(false);
    // Shared by the timer, the answer and the retry. The timer is not cancelled after an answer;
    // it fires later, finds the flag set and does nothing.
    auto finish = [answered, done](const QJsonObject& o) {
        if (*answered)
            return;
        *answered = true;
        done(o);
    };
    QTimer::singleShot(kEvalTimeoutMs, qApp, [finish] {
        finish(QJsonObject{{QStringLiteral("error"), QStringLiteral("the page did not answer")}});
    });
    std::weak_ptr<ui::View> weak = view;
    // The retry passes `finish` on as its own `done`, so the first call's 15 seconds still bound
    // the whole exchange. It passes true for pageRefusesEval, which rules out a second retry, and
    // it is skipped if the timer has answered meanwhile.
    web->evaluateJavaScript(wrapped, [finish, weak, script, pageRefusesEval, answered](const QString& text) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!weak.lock() || !doc.isObject()) {
            finish(QJsonObject{{QStringLiteral("error"), QStringLiteral("the page gave no answer (it may have been left)")}});
        } else if (!pageRefusesEval && doc.object().value(QStringLiteral("error")).toString().startsWith(QLatin1String("EvalError"))) {
            // Refused before it ran: asked again in the written-in form, on a later turn (never inside the engine's
            // callback).
            nextTurn([finish, script, answered] {
                if (!*answered)
                    evaluateInFrontPage(script, finish, true);
            });
        } else {
            finish(doc.object());
        }
    });
}

} // namespace automation
