#pragma once
// The native side of one web-app page. It loads a page file of the web-app folder (through the app cache, or
// the copy shipped with the application) into its web view and takes the page's queued commands, a batch at a
// time, in one of two ways: as a message the page posts to the web view (the batch as JSON, where the web view
// takes messages), or after the page's signal through "x-mgn-cmd" ("signal"; "boot" asks for the page's start)
// by draining the queue with "app._drainQueue();". A batch is a JSON array of commands ({"method": text,
// "args": [...]}); one of any other shape is refused whole. Each command goes to the handler registered under its
// name (or under the name without its last dotted parts), with callback descriptors in the arguments turned into
// `WebFunction`s. Scripts asked for before the page first booted wait for its boot.
//
// Trust: the page's main frame stays inside the web-app folder the page was loaded from (any other navigation is
// refused; a link the user taps to a web page opens in the in-app browser, `openLinkOutsideFolder`), and only
// the document of the host's own load of its page reaches the bridge: a signal or a message counts when that
// document holds the main frame as it arrives, a drained batch when it still does as the batch is handed over,
// and the host's scripts go into no other document. Another page of the folder that a script moved to, or
// anything of a document that has since been replaced, gets nothing.
//
// Threads: the engine's navigation hook only refuses the signal and schedules the work for the next main-loop
// turn; no script is ever evaluated inside an engine callback. Handlers run on the main thread; `loadFileNamed`
// and `bootstrap` may be called from any thread (they hop to main and wait); `registerWebFunction` and
// `webFunctionForCommand` are safe from any thread.
//
// It knows no command itself: `MGNAppController` registers the list web app's command table.
#include "webapp/WebFunction.h"
#include "webapp/WebToolbarController.h"

#include "data/services/WebAppHostServices.h"

#include <QHash>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ui {
class AlertView;
}

class WebAppController : public WebToolbarController, public WebScriptTarget {
public:
    // A command handler: the command's arguments (converted; empty when the command had none).
    using Handler = std::function<void(const QVariantList& arguments)>;
    using Receiver = std::function<void(const QString& result)>;

    WebAppController();
    ~WebAppController() override;
    void load() override;

    // Loading.
    virtual void loadFileNamed(const QString& name);
    virtual void loadFailedForFile(const QString& name);
    QString fileName() const;
    bool webViewIsLoading() const { return m_webViewIsLoading; }
    // Whether the main frame holds the page of the host's own latest load (the document that bridge talks to).
    bool showsOwnPage() const;

    // The bridge.
    virtual void bootstrap();
    // Takes the page's queued commands and runs them, in order, once the page has handed them over; `then` runs
    // after them (also when there was nothing to take).
    void processCommands(std::function<void()> then = {});
    // A batch of the page's queued commands: the parsed array, or nothing when it is not a JSON array of
    // commands (objects whose "method" is text).
    static std::optional<QVariantList> parseQueuedCommands(const QString& json);
    void registerWebFunction(const QString& command, Handler handler);
    void ignoreWebCommandWithName(const QString& command);
    Handler webFunctionForCommand(const QString& command) const;
    bool bootstrapFinished() const { return m_bootstrapFinished; }
    void setPostBootstrapFunction(Handler fn) { m_postBootstrap = std::move(fn); }

    // Scripts. `evaluateJavaScriptCommand` waits for the first boot; the others run in whatever the web view
    // holds now.
    void evaluateJavaScriptCommand(const QString& script, Receiver receiver = {});
    QString stringByEvaluatingJavaScriptFromString(const QString& script) override;
    void evaluateJavaScriptFromString(const QString& script, double delay);

    // Page notifications: "app.postNotification('name','object');" evaluated on the main thread; with
    // `delayed` on the next turn.
    virtual bool shouldQueueNotifications() const;
    virtual void postNotification(const QString& name, const QVariant& object, bool delayed);

    // Links between pages.
    std::shared_ptr<WebAppController> previousController() const { return m_previous.lock(); }
    std::shared_ptr<WebAppController> nextController() const { return m_next.lock(); }
    void setPreviousController(const std::shared_ptr<WebAppController>& previous);

    // The items the page shows (unique id as text -> 1).
    QVariantMap watchedItems() const;
    void setWatchedItems(const QVariantMap& items);

    // Screen.
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void toolbarButtonTapped(MGNBarButtonItem& item, const QString& value) override;
    bool needsReload() const { return m_needsReload; }

    // Web view.
    bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type) override;
    void didFailLoadWithError(ui::WebView*, const UrlError& error) override;
    // A batch of the page's commands posted as a message.
    void webViewDidReceiveMessage(ui::WebView*, const QString& message) override;

    // The converted arguments of a command (callbacks made against this page).
    QVariantList convertArguments(const QVariant& arguments);

    // The load-failure alert on screen, if any (kept for tests).
    std::shared_ptr<ui::AlertView> loadFailureAlert() const { return m_loadFailureAlert; }

protected:
    std::weak_ptr<WebAppController> weakSelf() { return sharedAs<WebAppController>(); }
    // The end of a boot, once the commands the page queued while booting have run: the scripts asked for before
    // the first boot run in the order they were asked, and the page is no longer loading. Overrides add their
    // steps after the base's.
    virtual void bootstrapDidFinish();
    // The user tapped a link of the page to a web page outside the folder (refused in the page itself); called on
    // a later turn. Nothing opens here.
    virtual void openLinkOutsideFolder(const QUrl& url) { (void)url; }

private:
    // Runs a batch of commands, in order; `channel` names how it came for the log line of a refused one.
    void runCommands(const QString& json, const char* channel);
    void runScriptWithoutWaiting(const QString& script);
    bool isOwnPage(const ui::WebView::Document& document) const;
    bool isInsideFolder(const QUrl& url) const;
    struct DeferredEvaluation {
        QString script;
        Receiver receiver;
    };
    void signalReceived(WebSignal signal);

    mutable std::mutex m_mutex; // fileName, handler table, watched items
    QString m_fileName;
    QUrl m_pageURL;       // the page file the host loads (main thread)
    QString m_pageFolder; // the web-app folder it lies in, with a trailing "/" (main thread)
    QHash<QString, Handler> m_webFunctions;
    QVariantMap m_itemsToWatch;
    Handler m_postBootstrap;
    bool m_bootstrapFinished = false;
    std::vector<DeferredEvaluation> m_commandQueue;
    bool m_needsReload = false;
    bool m_webViewIsLoading = false;
    std::weak_ptr<WebAppController> m_previous, m_next;
    std::shared_ptr<ui::AlertView> m_loadFailureAlert;
};
