#include "app/STWAutomationServer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Reachability.h"
#include "platform/app/Application.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/UrlHandoff.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace {

constexpr qint64 kMaxRequestLine = 1024 * 1024;
constexpr int kDefaultWaitMs = 10000;
constexpr int kEvalTimeoutMs = 15000;
constexpr int kConditionCheckMs = 50;
constexpr int kScreenshotFrameMs = 100;
constexpr int kScreenshotSettleMs = 1500;
constexpr int kScreenshotDrawnMs = 5000;

using Reply = std::function<void(const QJsonObject& answer)>;

QJsonObject answerOk(const QJsonValue& result = QJsonValue())
{
    QJsonObject o{{QStringLiteral("ok"), true}};
    if (!result.isUndefined())
        o.insert(QStringLiteral("result"), result);
    return o;
}

QJsonObject answerError(const QString& error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// The text field `name` of a request; none, after answering that `command` needs it, when it is missing.
std::optional<QString> requiredText(const QJsonObject& request, const char* name, const char* command, const Reply& reply)
{
    const QJsonValue value = request.value(QLatin1String(name));
    if (!value.isString()) {
        reply(answerError(QStringLiteral("%1 needs \"%2\"").arg(QLatin1String(command), QLatin1String(name))));
        return std::nullopt;
    }
    return value.toString();
}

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
    return visit(view);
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

// The labels of the views showing, front-most first (a few), for an error that names what is there instead.
QString labelsShowing()
{
    QStringList labels;
    findFrontMost([&](const ui::ViewPtr& v) {
        if (!v->accessibilityLabel().isEmpty() && !labels.contains(v->accessibilityLabel()))
            labels << QLatin1Char('"') + v->accessibilityLabel().left(40) + QLatin1Char('"');
        return labels.size() >= 24;
    });
    return labels.isEmpty() ? QStringLiteral("none") : labels.join(QStringLiteral(", "));
}

// What a view shows as text: a label's or a field's text, a button's title, else its accessibility value.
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

// A view named for an error: its label, else its kind.
QString describe(const ui::ViewPtr& view)
{
    if (!view)
        return QStringLiteral("nothing that takes touches");
    if (!view->accessibilityLabel().isEmpty())
        return QStringLiteral("a view labelled \"%1\"").arg(view->accessibilityLabel());
    return QStringLiteral("an unlabelled view");
}

// A rectangle of a view (its bounds when none is given) in screen points.
ui::Rect screenRect(const ui::ViewPtr& view, const std::optional<ui::Rect>& part = std::nullopt)
{
    const ui::Rect r = view->convertRectToView(part.value_or(view->bounds()), nullptr);
    const auto window = view->window();
    const ui::Point origin = window ? window->frame().origin : ui::Point();
    return ui::Rect(r.minX() + origin.x, r.minY() + origin.y, r.width(), r.height());
}

ui::Point screenCentre(const ui::ViewPtr& view, const std::optional<ui::Rect>& part = std::nullopt)
{
    return screenRect(view, part).center();
}

// The engine's widget of the web page a touch at a screen point reaches; none when something else takes it.
QWidget* pageWidgetAt(const ui::Point& point)
{
    for (ui::ViewPtr v = ui::Screen::main().viewAt(point).first; v; v = v->superview()) {
        if (auto* web = dynamic_cast<ui::WebView*>(v.get()))
            return screenRect(v, web->pageRect()).contains(point) ? web->backend().widget() : nullptr;
    }
    return nullptr;
}

// A view's centre lies on the screen and inside every enclosing view that clips (so not scrolled out of sight).
bool centreIsInSight(const ui::ViewPtr& view)
{
    const ui::Point centre = screenCentre(view);
    if (!ui::Screen::main().bounds().contains(centre))
        return false;
    for (ui::ViewPtr v = view->superview(); v; v = v->superview())
        if (v->clipsToBounds() && !screenRect(v).contains(centre))
            return false;
    return true;
}

// The front-most web view showing; none when no page shows.
ui::ViewPtr frontWebView()
{
    return findFrontMost([](const ui::ViewPtr& v) { return dynamic_cast<ui::WebView*>(v.get()) != nullptr; });
}

// A script literal for `text`: JSON string escaping plus the two line separators JSON leaves raw.
QString scriptLiteral(const QString& text)
{
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

// The script as one expression in the page: handed to eval as a string literal (a syntax error is answered as an
// error), or, for a page whose content policy refuses eval (the reader's), written into the wrapper itself.
QString wrappedScript(const QString& script, bool pageRefusesEval)
{
    return QStringLiteral("(function(){try{var v=%1;return JSON.stringify({value:v===undefined?null:v});}"
                          "catch(e){return JSON.stringify({error:String(e)});}})()")
        .arg(pageRefusesEval ? QStringLiteral("(%1\n)").arg(script) : QStringLiteral("(0,eval)(%1)").arg(scriptLiteral(script)));
}

// Runs `script` in the front web page and hands {"value": ...} or {"error": ...} to `done`, on main.
void evaluateInFrontPage(const QString& script, std::function<void(const QJsonObject&)> done, bool pageRefusesEval = false)
{
    const auto view = frontWebView();
    auto* web = dynamic_cast<ui::WebView*>(view.get());
    if (!web) {
        done(QJsonObject{{QStringLiteral("error"), QStringLiteral("no web page is showing")}});
        return;
    }
    const QString wrapped = wrappedScript(script, pageRefusesEval);
    auto answered = std::make_shared<bool>(false);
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

} // namespace

struct STWAutomationServer::Impl {
    QLocalServer* server = nullptr;
};

STWAutomationServer::STWAutomationServer() : d(std::make_unique<Impl>()) {}

STWAutomationServer::~STWAutomationServer()
{
    close();
}

QString STWAutomationServer::socketPathFromArguments(const QStringList& arguments)
{
    const QString option = QString::fromLatin1(kOption);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].startsWith(option + u'='))
            return arguments[i].mid(option.size() + 1);
    }
    return {};
}

bool STWAutomationServer::isListening() const
{
    return d->server && d->server->isListening();
}

void STWAutomationServer::close()
{
    if (d->server) {
        const QString path = d->server->fullServerName();
        d->server->close();
        delete d->server;
        d->server = nullptr;
        QFile::remove(path);
    }
}

namespace {

// One client: reads request lines and answers them one at a time, in order.
class AutomationSession : public QObject {
public:
    explicit AutomationSession(QLocalSocket* socket) : m_socket(socket)
    {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this] { readLines(); });
        connect(socket, &QLocalSocket::disconnected, this, [this] { deleteLater(); });
    }

private:
    void readLines()
    {
        m_buffer += m_socket->readAll();
        qsizetype newline;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            m_pending.push_back(m_buffer.left(newline));
            m_buffer.remove(0, newline + 1);
        }
        if (m_buffer.size() > kMaxRequestLine) {
            m_buffer.clear();
            m_pending.push_back(QByteArray()); // answered as a bad request
        }
        runNext();
    }

    void runNext()
    {
        if (m_busy || m_pending.empty())
            return;
        m_busy = true;
        const QByteArray line = m_pending.front();
        m_pending.pop_front();
        QPointer<AutomationSession> self(this);
        // A later turn: the request never runs inside whatever callback delivered the bytes.
        nextTurn([self, line] {
            if (!self)
                return;
            self->handle(line, [self](const QJsonObject& answer) {
                if (!self)
                    return;
                self->m_socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
                self->m_socket->flush();
                self->m_busy = false;
                self->runNext();
            });
        });
    }

    void handle(const QByteArray& line, const Reply& reply)
    {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        if (!doc.isObject()) {
            reply(answerError(QStringLiteral("a request is one JSON object on one line (at most 1 MiB)")));
            return;
        }
        const QJsonObject request = doc.object();
        const QString command = request.value(QStringLiteral("command")).toString();
        if (command == QLatin1String("tap"))
            whenSettled([request, reply] { tap(request, reply); });
        else if (command == QLatin1String("type"))
            type(request, reply);
        else if (command == QLatin1String("eval"))
            whenSettled([request, reply] { eval(request, reply); }); // a script acts like a touch: on a still screen
        else if (command == QLatin1String("wait"))
            wait(request, reply);
        else if (command == QLatin1String("screenshot"))
            screenshot(reply);
        else if (command == QLatin1String("swipe"))
            whenSettled([request, reply] { swipe(request, reply); });
        else if (command == QLatin1String("paste"))
            paste(request, reply);
        else if (command == QLatin1String("minimise") || command == QLatin1String("restore"))
            setMinimised(command == QLatin1String("minimise"), reply);
        else if (command == QLatin1String("state"))
            reply(answerOk(stateName()));
        else if (command == QLatin1String("pick"))
            whenSettled([request, reply] { pick(request, reply); });
        else if (command == QLatin1String("menu"))
            whenSettled([request, reply] { selectionMenu(request, reply); });
        else if (command == QLatin1String("pasteboard"))
            reply(answerOk(Pasteboard::generalPasteboard().string()));
        else if (command == QLatin1String("network"))
            setNetwork(request, reply);
        else
            reply(answerError(QStringLiteral("unknown command \"%1\" (tap, type, eval, wait, screenshot, swipe, paste, "
                                             "pasteboard, minimise, restore, state, network, pick, menu)").arg(command.left(40))));
    }

    // Runs `then` once no view showing animates (a sliding screen or keyboard moves its controls, a touch on a
    // moving control misses it, and a screen presented while another is still being dismissed is refused) and no
    // scroll view showing still glides to its rest (a touch there only stops it, as a paging container settling on
    // a page), or after a few seconds: a screen that always animates is tapped as it is. Animations out of sight
    // (a loading bar's pass while the bar is off, a closed screen's) are not waited for.
    static void whenSettled(std::function<void()> then, int turnsLeft = 200)
    {
        const auto gliding = [](const ui::ViewPtr& v) {
            auto* scroll = dynamic_cast<ui::ScrollView*>(v.get());
            return scroll && scroll->isDecelerating();
        };
        if ((ui::Animations::inSightCount() == 0 && !findFrontMost(gliding)) || turnsLeft <= 0) {
            then();
            return;
        }
        QTimer::singleShot(16, [then = std::move(then), turnsLeft]() mutable { whenSettled(std::move(then), turnsLeft - 1); });
    }

    static void tap(const QJsonObject& request, const Reply& reply)
    {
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

    // A touch where the front page's first element matching "selector" shows now: its centre, as a fraction of the
    // page's viewport, placed on the page's rect on the screen (so wherever bars or a keyboard put the page). While
    // a view lies over that point (a page's loading overlay, which goes only when the engine reports the load done,
    // after the page itself says complete) the touch waits for it to go, as a person would, for a few seconds; so
    // it does for an element out of the page's viewport.
    static void tapPageElement(const QJsonObject& request, const Reply& reply, int turnsLeft = 150)
    {
        const std::optional<QString> selector = requiredText(request, "selector", "tap", reply);
        if (!selector)
            return;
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
            const double fx = fraction[0].toDouble(-1), fy = fraction[1].toDouble(-1);
            const auto view = frontWebView();
            auto* web = dynamic_cast<ui::WebView*>(view.get());
            const bool inSight = fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1;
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
            const ui::Rect page = screenRect(view, web->pageRect());
            const ui::Point at(page.origin.x + fx * page.size.width, page.origin.y + fy * page.size.height);
            const ui::ViewPtr covering = ui::Screen::main().viewAt(at).first;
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

    // A touch on the row titled "title" of the front-most picker's first column, where that row shows now (a
    // picker turns to a row touched above or below its band, and chooses it).
    static void pick(const QJsonObject& request, const Reply& reply)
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
        while (row < rows && !(delegate && delegate->titleForRow(picker, row, 0) == title))
            ++row;
        if (row >= rows) {
            reply(answerError(QStringLiteral("the picker has no row titled \"%1\"").arg(title)));
            return;
        }
        const ui::Point point = screenCentre(view, picker->rectForRow(row, 0));
        const ui::Rect bounds = ui::Screen::main().bounds();
        if (point.x < 0 || point.y < 0 || point.x > bounds.width() || point.y > bounds.height()) {
            reply(answerError(QStringLiteral("the row \"%1\" is off the screen").arg(title)));
            return;
        }
        ui::Screen::main().tap(point);
        reply(answerOk(QJsonObject{{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}}));
    }

    // The front page's menu for its selected text, and a touch on its item titled "title". The menu is the page's
    // own, brought up as the engine brings it up: a secondary click inside the selection (the engine swallows a
    // bare context-menu event and asks for the menu itself). No selection, no menu.
    static void selectionMenu(const QJsonObject& request, const Reply& reply)
    {
        const std::optional<QString> title = requiredText(request, "title", "menu", reply);
        if (!title)
            return;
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
                auto* web = dynamic_cast<ui::WebView*>(frontWebView().get());
                QWidget* widget = web ? web->backend().widget() : nullptr;
                if (!widget || fx < 0 || fx > 1 || fy < 0 || fy > 1) {
                    reply(answerError(QStringLiteral("the selection is not in sight on the front page")));
                    return;
                }
                QWidget* target = widget->focusProxy() ? widget->focusProxy() : widget;
                const QPointF at(fx * target->width(), fy * target->height());
                const QPointF global = target->mapToGlobal(at);
                QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
                QApplication::sendEvent(target, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(target, &release);
                chooseInMenu(title, reply);
            });
        });
    }

    // A touch on the item titled "title" of the menu that comes up within 2 s.
    static void chooseInMenu(const QString& title, const Reply& reply, int triesLeft = 40)
    {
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
            if (action->text() == title && !chosen)
                chosen = action;
        }
        if (!chosen) {
            menu->close();
            reply(answerError(QStringLiteral("the menu has no item \"%1\" (it has: %2)").arg(title, titles.join(QStringLiteral(", ")))));
            return;
        }
        chosen->trigger();
        menu->close();
        reply(answerOk());
    }

    static void type(const QJsonObject& request, const Reply& reply)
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
        const QStringList lines = text.toString().split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QApplication::sendEvent(focus, &press);
                QApplication::sendEvent(focus, &release);
                focus = QApplication::focusWidget();
                if (!focus)
                    break;
            }
            if (!lines[i].isEmpty()) {
                QInputMethodEvent input;
                input.setCommitString(lines[i]);
                QApplication::sendEvent(focus, &input);
            }
        }
        reply(answerOk());
    }

    static void eval(const QJsonObject& request, const Reply& reply)
    {
        const std::optional<QString> script = requiredText(request, "script", "eval", reply);
        if (!script)
            return;
        evaluateInFrontPage(*script, [reply](const QJsonObject& answer) {
            if (answer.contains(QStringLiteral("error")))
                reply(answerError(answer.value(QStringLiteral("error")).toString()));
            else
                reply(answerOk(answer.value(QStringLiteral("value"))));
        });
    }

    // Checks the condition now and on a timer until it holds or the deadline passes.
    static void wait(const QJsonObject& request, const Reply& reply)
    {
        const bool byLabel = request.value(QStringLiteral("label")).isString();
        const bool byScript = request.value(QStringLiteral("script")).isString();
        const bool byShown = request.value(QStringLiteral("shown")).isString();
        if (int(byLabel) + int(byScript) + int(byShown) != 1) {
            reply(answerError(QStringLiteral("wait needs one of \"label\" (and optional \"text\" or \"gone\"), \"script\" "
                                             "or \"shown\"")));
            return;
        }
        const int timeout = request.value(QStringLiteral("timeout")).toInt(kDefaultWaitMs);
        auto deadline = std::make_shared<QDeadlineTimer>(qBound(0, timeout, 600000));
        auto check = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakCheck = check;
        auto again = [weakCheck] {
            QTimer::singleShot(kConditionCheckMs, qApp, [weakCheck] {
                if (auto c = weakCheck.lock())
                    (*c)();
            });
        };
        auto timedOut = [check, reply](const QString& what) {
            reply(answerError(QStringLiteral("timed out waiting for %1").arg(what)));
            *check = nullptr; // ends the cycle
        };
        if (byShown) {
            const QString shown = request.value(QStringLiteral("shown")).toString();
            *check = [check, deadline, shown, reply, again, timedOut] {
                if (findFrontMost([&](const ui::ViewPtr& v) { return textOf(*v) == shown && centreIsInSight(v); })) {
                    reply(answerOk());
                    *check = nullptr;
                } else if (deadline->hasExpired()) {
                    timedOut(QStringLiteral("\"%1\" to show in sight").arg(shown));
                } else {
                    again();
                }
            };
        } else if (byLabel) {
            const QString label = request.value(QStringLiteral("label")).toString();
            const QJsonValue text = request.value(QStringLiteral("text"));
            const bool gone = request.value(QStringLiteral("gone")).toBool(); // until no such view shows
            *check = [check, deadline, label, text, gone, reply, again, timedOut] {
                const auto view = viewLabelled(label);
                if (gone && !view) {
                    reply(answerOk());
                    *check = nullptr;
                    return;
                }
                if (!gone && view && (!text.isString() || textOf(*view) == text.toString())) {
                    reply(answerOk(textOf(*view)));
                    *check = nullptr;
                    return;
                }
                if (deadline->hasExpired()) {
                    const QString what = gone ? QStringLiteral("the view labelled \"%1\" to go").arg(label)
                                         : text.isString() ? QStringLiteral("\"%1\" to show \"%2\"").arg(label, text.toString())
                                                           : QStringLiteral("a view labelled \"%1\"").arg(label);
                    timedOut(what + (view ? QStringLiteral(" (it shows \"%1\")").arg(textOf(*view)) : QString()));
                    return;
                }
                again();
            };
        } else {
            const QString script = request.value(QStringLiteral("script")).toString();
            *check = [check, deadline, script, reply, again, timedOut] {
                evaluateInFrontPage(script, [check, deadline, script, reply, again, timedOut](const QJsonObject& answer) {
                    const QJsonValue value = answer.value(QStringLiteral("value"));
                    const bool holds = !answer.contains(QStringLiteral("error")) && !value.isNull()
                                       && value != QJsonValue(false) && value != QJsonValue(0)
                                       && value != QJsonValue(QString());
                    if (holds) {
                        reply(answerOk(value));
                        *check = nullptr;
                    } else if (deadline->hasExpired()) {
                        timedOut(QStringLiteral("the script to hold: %1").arg(script.left(200)));
                    } else {
                        again();
                    }
                });
            };
        }
        // The cycle keeps itself alive through `check` until it ends.
        (*check)();
    }

    // A finger drawn slowly from one screen point to another and lifted after a pause, so a scroll view follows it
    // and does not fling on.
    static void swipe(const QJsonObject& request, const Reply& reply)
    {
        const QJsonArray from = request.value(QStringLiteral("from")).toArray();
        const QJsonArray to = request.value(QStringLiteral("to")).toArray();
        const ui::Rect bounds = ui::Screen::main().bounds();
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
        const double t0 = ui::Animations::now();
        ui::Screen& screen = ui::Screen::main();
        const int id = screen.touchDown(start, t0);
        for (int i = 1; i <= kSteps; ++i) {
            const double f = double(i) / kSteps;
            screen.touchMove(id, ui::Point(start.x + (end.x - start.x) * f, start.y + (end.y - start.y) * f), t0 + i * kStepSeconds);
        }
        screen.touchMove(id, end, t0 + (kSteps + 6) * kStepSeconds);
        screen.touchUp(id, end, t0 + (kSteps + 8) * kStepSeconds);
        reply(answerOk());
    }

    // Text on the general pasteboard, as if the user copied it in another program.
    static void paste(const QJsonObject& request, const Reply& reply)
    {
        const std::optional<QString> text = requiredText(request, "text", "paste", reply);
        if (!text)
            return;
        Pasteboard::generalPasteboard().setString(*text);
        reply(answerOk());
    }

    // The program's network as the device reports it: "none", "wifi" or "wwan" fixes it (the change is posted as a
    // real one would be, so the program reacts as on a device losing or finding its connection); "system" gives
    // it back to the desktop's own network state. Answers the status in force afterwards.
    static void setNetwork(const QJsonObject& request, const Reply& reply)
    {
        const std::optional<QString> status = requiredText(request, "status", "network", reply);
        if (!status)
            return;
        Reachability* reachability = Reachability::reachabilityForInternetConnection();
        if (*status == QLatin1String("none"))
            reachability->setStatusForTesting(NotReachable);
        else if (*status == QLatin1String("wifi"))
            reachability->setStatusForTesting(ReachableViaWiFi);
        else if (*status == QLatin1String("wwan"))
            reachability->setStatusForTesting(ReachableViaWWAN);
        else if (*status == QLatin1String("system"))
            reachability->clearStatusForTesting();
        else {
            reply(answerError(QStringLiteral("network needs \"status\": none, wifi, wwan or system")));
            return;
        }
        // The desktop's state is read back on a later main turn: answer after it.
        QTimer::singleShot(0, qApp, [reply, reachability] {
            const NetworkStatus now = reachability->currentReachabilityStatus();
            reply(answerOk(now == NotReachable       ? QStringLiteral("none")
                           : now == ReachableViaWiFi ? QStringLiteral("wifi")
                                                     : QStringLiteral("wwan")));
        });
    }

    // The application's state: "active", "inactive" or "background".
    static QString stateName()
    {
        const ApplicationState state = ui::Application::sharedApplication().applicationState();
        return state == ApplicationState::Background ? QStringLiteral("background")
               : state == ApplicationState::Active   ? QStringLiteral("active")
                                                     : QStringLiteral("inactive");
    }

    // Minimises or restores the screen's window, as the user does; the application goes to the background or
    // comes back through its window's events. Answers the state it is in then.
    static void setMinimised(bool minimised, const Reply& reply)
    {
        QWidget* window = ui::Screen::main().widget();
        if (minimised)
            window->showMinimized();
        else
            window->showNormal();
        const ApplicationState state = ui::Application::sharedApplication().applicationState();
        const bool reached = minimised ? state == ApplicationState::Background : state == ApplicationState::Active;
        const QString name = stateName();
        if (reached)
            reply(answerOk(name));
        else
            reply(answerError(QStringLiteral("the application is %1 after the window was %2").arg(name, minimised ? "minimised" : "restored")));
    }

    // The web engine paints a page change a few frames later, later still on a busy machine: the front page is
    // asked for two animation frames and the capture waits until it has drawn them (5 s at most; a hidden page
    // draws none), then the screen is captured until two captures a frame apart agree (a second at most), so a
    // screenshot after a change shows it.
    static void screenshot(const Reply& reply)
    {
        const auto view = frontWebView();
        auto* web = dynamic_cast<ui::WebView*>(view.get());
        if (!web || web->isPageHidden()) {
            captureSettled(reply);
            return;
        }
        // Asked and checked without waiting on the page: a busy page never holds the main thread here.
        std::weak_ptr<ui::View> weak = view;
        evaluateInFrontPage(QStringLiteral("window.__stwDrawn = false; requestAnimationFrame(function () {"
                                           " requestAnimationFrame(function () { window.__stwDrawn = true; }); }); 0"),
                            [weak, reply](const QJsonObject&) {
                                waitUntilDrawn(weak, std::make_shared<QDeadlineTimer>(kScreenshotDrawnMs), reply);
                            });
    }

    static void waitUntilDrawn(const std::weak_ptr<ui::View>& weak, std::shared_ptr<QDeadlineTimer> deadline,
                               const Reply& reply)
    {
        QTimer::singleShot(kConditionCheckMs, qApp, [weak, deadline, reply] {
            if (!weak.lock() || deadline->hasExpired() || frontWebView() != weak.lock()) {
                captureSettled(reply);
                return;
            }
            evaluateInFrontPage(QStringLiteral("window.__stwDrawn === true"), [weak, deadline, reply](const QJsonObject& answer) {
                if (answer.value(QStringLiteral("value")).toBool())
                    nextTurn([reply] { captureSettled(reply); });
                else
                    waitUntilDrawn(weak, deadline, reply);
            });
        });
    }

    static void captureSettled(const Reply& reply)
    {
        auto previous = std::make_shared<QImage>(ui::Screen::main().snapshot());
        auto deadline = std::make_shared<QDeadlineTimer>(kScreenshotSettleMs);
        auto step = std::make_shared<std::function<void()>>();
        std::weak_ptr<std::function<void()>> weakStep = step;
        *step = [step, previous, deadline, reply, weakStep] {
            QTimer::singleShot(kScreenshotFrameMs, qApp, [previous, deadline, reply, weakStep] {
                auto self = weakStep.lock();
                const QImage image = ui::Screen::main().snapshot();
                if (image != *previous && !deadline->hasExpired()) {
                    *previous = image;
                    if (self)
                        (*self)();
                    return;
                }
                if (self)
                    *self = nullptr; // ends the cycle
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                if (image.isNull() || !image.save(&buffer, "PNG"))
                    reply(answerError(QStringLiteral("the screen could not be captured")));
                else
                    reply(answerOk(QString::fromLatin1(png.toBase64())));
            });
        };
        (*step)();
    }

    QLocalSocket* m_socket;
    QByteArray m_buffer;
    std::deque<QByteArray> m_pending;
    bool m_busy = false;
};

} // namespace

bool STWAutomationServer::listen(const QString& socketPath, QString* error)
{
    close();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (socketPath.isEmpty())
        return fail(QStringLiteral("no socket path was given"));
    const QString path = QFileInfo(socketPath).absoluteFilePath();
    QString folderError;
    if (!UrlHandoff::prepareSocketFolder(QFileInfo(path).absolutePath(), &folderError))
        return fail(QStringLiteral("the automation socket's folder cannot be used: %1").arg(folderError));
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(300))
            return fail(QStringLiteral("another program already listens at %1").arg(path));
    }
    QLocalServer::removeServer(path);
    d->server = new QLocalServer(this);
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!d->server->listen(path)) {
        const QString why = d->server->errorString();
        delete d->server;
        d->server = nullptr;
        return fail(QStringLiteral("cannot listen at %1: %2").arg(path, why));
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(d->server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = d->server->nextPendingConnection()) {
            if (!UrlHandoff::peerIsSameUser(socket)) {
                qCWarning(lcApp) << "automation: refusing a peer of another user";
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new AutomationSession(socket);
        }
    });
    qCInfo(lcApp) << "automation: listening at" << path;
    return true;
}

bool installAutomationServer(const QString& socketPath)
{
    if (socketPath.isEmpty())
        return true;
    static STWAutomationServer* server = nullptr;
    if (!server)
        server = new STWAutomationServer; // for the program's life
    QString error;
    if (!server->listen(socketPath, &error)) {
        fprintf(stderr, "stowly: automation: %s\n", qPrintable(error));
        return false;
    }
    return true;
}
