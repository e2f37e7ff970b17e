// A small program for proving the end-to-end driver: one phone screen with a greeting label, a name field, a
// "Greet" button, a strip of two labels scrolled sideways and a web view. Greet puts "Hello, <name>" in the label and (as text) in the page's heading;
// the page's own field, sent with Return, puts "Sent: <text>" there. "Cover" lays a view labelled "Cover" over the
// page for a second, as a loading overlay does.
// Coming back from the background, the label greets whatever the pasteboard holds ("Welcome back, <text>"); the
// label "Network" says "online" or "offline" after each change of the network.
// It listens on the automation socket only when started with --automation-socket <path>.
// Prints "ready" once the screen shows.
#include "app/STWAutomationServer.h"

#include "platform/app/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>

using namespace ui;

namespace {

// Greets the pasteboard's text on every return to the foreground.
class DemoDelegate : public ApplicationDelegate {
public:
    explicit DemoDelegate(std::shared_ptr<Label> greeting) : m_greeting(std::move(greeting)) {}
    void applicationWillEnterForeground() override
    {
        m_greeting->setText(QStringLiteral("Welcome back, %1").arg(Pasteboard::generalPasteboard().string()));
    }

private:
    std::shared_ptr<Label> m_greeting;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Device::configure(QApplication::arguments());

    auto controller = std::make_shared<ViewController>();
    ViewPtr root = controller->view();
    root->setBackgroundColor(Color::whiteColor());

    auto greeting = std::make_shared<Label>(Rect(20, 40, 200, 30));
    greeting->setText(QStringLiteral("Hello"));
    greeting->setFont(Font::boldSystemFont(20));
    greeting->setAccessibilityLabel(QStringLiteral("Greeting"));
    root->addSubview(greeting);

    auto name = std::make_shared<TextField>(Rect(20, 85, 180, 32));
    name->setPlaceholder(QStringLiteral("Your name"));
    name->setBorderStyle(TextBorderStyle::RoundedRect);
    name->setAccessibilityLabel(QStringLiteral("Name"));
    root->addSubview(name);

    auto greet = std::make_shared<Button>(Rect(210, 85, 90, 32));
    greet->setTitle(QStringLiteral("Greet"), ControlStateNormal);
    greet->setTitleColor(Color::rgb255(0, 90, 200), ControlStateNormal);
    greet->setBackgroundColor(Color::white(0.92));
    greet->setAccessibilityLabel(QStringLiteral("Greet"));
    root->addSubview(greet);

    // A strip scrolled sideways to its second half: "In sight" shows, "Scrolled away" is scrolled out of it.
    auto strip = std::make_shared<ScrollView>(Rect(20, 118, 280, 20));
    strip->setContentSize(Size(560, 20));
    strip->setContentOffset(Point(280, 0));
    for (const auto& [text, x] : {std::pair{"Scrolled away", 0}, std::pair{"In sight", 300}}) {
        auto label = std::make_shared<Label>(Rect(x, 0, 200, 20));
        label->setText(QString::fromLatin1(text));
        strip->addSubview(label);
    }
    root->addSubview(strip);

    auto web = std::make_shared<WebView>(Rect(0, 140, 320, 320));
    web->setAccessibilityLabel(QStringLiteral("Page"));
    web->loadHTMLString(QStringLiteral("<!doctype html><html><head><title>Automation demo</title>"
                                       "<style>body{font-family:sans-serif;margin:16px}</style></head>"
                                       "<body><h1 id=\"heading\">Web part</h1><p>Greetings show here.</p>"
                                       "<form id=\"form\" onsubmit=\"event.preventDefault(); "
                                       "document.getElementById('heading').textContent = 'Sent: ' + this.field.value;\">"
                                       "<input id=\"field\" name=\"field\" style=\"position:absolute;left:16px;top:40px;"
                                       "width:200px;height:30px\"></form></body></html>"),
                        QUrl(QStringLiteral("about:blank")));
    root->addSubview(web);

    greet->addTarget(nullptr, QStringLiteral("greet"), ControlEventTouchUpInside, [greeting, name, web](Control&, const Event*) {
        const QString text = QStringLiteral("Hello, %1").arg(name->text());
        greeting->setText(text);
        // The text goes into the page as a JSON value and is set as text, never as markup.
        const QString value = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
        web->evaluateJavaScript(QStringLiteral("document.getElementById('heading').textContent = %1[0];").arg(value));
    });

    auto cover = std::make_shared<Button>(Rect(230, 40, 70, 30));
    cover->setTitle(QStringLiteral("Cover"), ControlStateNormal);
    cover->setTitleColor(Color::rgb255(0, 90, 200), ControlStateNormal);
    cover->setAccessibilityLabel(QStringLiteral("Cover the page"));
    root->addSubview(cover);
    cover->addTarget(nullptr, QStringLiteral("cover"), ControlEventTouchUpInside, [root, web](Control&, const Event*) {
        auto over = std::make_shared<View>(web->frame());
        over->setBackgroundColor(Color::rgb255(0, 0, 0, 0.5));
        over->setAccessibilityLabel(QStringLiteral("Cover"));
        root->addSubview(over);
        QTimer::singleShot(1000, [over] { over->removeFromSuperview(); });
    });

    auto network = std::make_shared<Label>(Rect(20, 460, 200, 20));
    network->setText(QStringLiteral("unchanged"));
    network->setAccessibilityLabel(QStringLiteral("Network"));
    root->addSubview(network);
    NotificationCenter::defaultCenter().addObserverForName(kReachabilityChangedNotification, nullptr, [network](const Notification&) {
        network->setText(Reachability::reachabilityForInternetConnection()->isReachable() ? QStringLiteral("online")
                                                                                             : QStringLiteral("offline"));
    });

    auto window = std::make_shared<Window>(Screen::main().bounds());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    Screen::main().widget()->show();

    if (!installAutomationServer(STWAutomationServer::socketPathFromArguments(QApplication::arguments())))
        return 2;
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    Application& application = Application::sharedApplication();
    application.setDelegate(std::make_shared<DemoDelegate>(greeting));
    return application.run();
}
