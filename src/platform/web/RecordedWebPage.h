#pragma once
// A recorded fake of the web engine, for fast tests of screens that drive a web view: no page runs; scripts
// get scripted answers, and every evaluation and navigation is logged. Loads go through the same navigation
// hook and load events as with the real engine: a load that the hook allows starts at once, its document
// commits and it ends on the next main-queue turn (a file URL whose file is missing fails with -1100 and
// leaves the engine's error page), unless automatic finishing is off, in which case the test commits its
// document with `commitLoad()` and ends the load with `finishLoad()` (which commits first) or `failLoad()`.
// Until a load's document commits, the document before it holds the frame: what the test navigates to then
// comes from that one.
//
//   auto fake = ui::RecordedWebPage::install();   // every new WebView gets a fake, until `uninstall()`
//   fake->answer("app._drainQueue();", "[]");      // the next web view made uses answers set on `fake`
//   auto web = std::make_shared<ui::WebView>(frame);
//   ui::RecordedWebPage& page = ui::RecordedWebPage::of(*web);
//   page.navigate(QUrl("x-mgn-cmd:boot"));          // as if the page navigated
#include "platform/web/WebPageBackend.h"

#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class WebView;

class RecordedWebPage : public WebPageBackend {
public:
    struct Navigation {
        UrlRequest request;
        WebViewNavigationType type;
        bool mainFrame;
        bool allowed;
    };

    // Answers and settings shared by the fakes made while installed (set them before making the web view,
    // or on the page itself).
    struct Script {
        std::map<QString, std::vector<QVariant>> answers; // consumed in order; the last one stays
        std::function<std::optional<QVariant>(const QString&)> handler;
    };

    // Makes every new web view use a fake; returns the prototype whose answers new fakes start with.
    static std::shared_ptr<RecordedWebPage> install();
    static void uninstall();
    // The fake behind a web view made while installed.
    static RecordedWebPage& of(WebView& webView);

    RecordedWebPage();
    ~RecordedWebPage() override;

    // Script answers: `answer` for a script text exactly (several calls queue answers used one after another,
    // the last one repeating); `setScriptHandler` for any other text (nothing from it: undefined).
    void answer(const QString& script, const QVariant& value);
    // Replaces the answers queued for `script` with this one.
    void setAnswer(const QString& script, const QVariant& value);
    void setScriptHandler(std::function<std::optional<QVariant>(const QString&)> handler);
    // Every script run, in order.
    const QStringList& evaluations() const { return m_evaluations; }
    // Every navigation put to the hook, with its answer.
    const std::vector<Navigation>& navigations() const { return m_navigations; }
    void clearLog();

    // The page navigates (a link, a script, a form): put to the hook, and loaded when a main frame is allowed.
    bool navigate(const UrlRequest& request, WebViewNavigationType type = WebViewNavigationType::LinkClicked,
                  bool mainFrame = true);
    bool navigate(const QUrl& url, WebViewNavigationType type = WebViewNavigationType::LinkClicked,
                  bool mainFrame = true);
    // A server redirect of the load under way.
    bool redirect(const QUrl& url);

    void setAutoFinishLoads(bool on) { m_autoFinish = on; }
    // The document of the load under way commits (once).
    void commitLoad();
    // A second document of the load under way commits in place of the first (as when the engine went on with
    // two navigations of one load).
    void commitLoadAgain();
    void finishLoad();
    void failLoad(int code, const QString& text = QString());
    bool isLoadOpen() const { return m_loadOpen; }
    QUrl url() const { return m_url; }

    // The page's scroll and size, as if it scrolled itself or grew.
    void pageScrollsTo(Point offset);
    void setPageContentSize(Size size);
    void setSelectedText(const QString& text) { m_selection = text; }
    const Color& pageBackground() const { return m_background; }
    bool scalesPageToFit() const { return m_fit; }

    // WebPageBackend.
    void setHost(Host* host) override { m_host = host; }
    void load(const UrlRequest& request) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void loadData(const QByteArray& data, const QString& mimeType, const QString& encoding,
                  const QUrl& baseUrl) override;
    void goToFragment(const QUrl& url) override { m_url = url; }
    // The subframe navigation is put to the hook again as the frame's own (type other), and logged.
    void loadInSubframe(const QUrl& url) override;
    // Touches the web view passed to the page: id, phase (0 press, 1 move, 2 release, 3 cancel), point.
    struct PageTouch {
        int id;
        int phase;
        Point point;
    };
    void sendTouchToPage(int id, int phase, Point point) override { m_pageTouches.push_back({id, phase, point}); }
    const std::vector<PageTouch>& pageTouches() const { return m_pageTouches; }
    // Subframe navigations issued again, in order.
    const std::vector<QUrl>& subframeLoads() const { return m_subframeLoads; }
    void stop() override;
    void reload() override;
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override { return m_historyIndex > 0; }
    bool canGoForward() const override { return m_historyIndex + 1 < int(m_history.size()); }
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override;
    void scrollTo(Point offset) override;
    Point scrollPosition() const override { return m_scroll; }
    Size contentSize() const override { return m_contentSize; }
    void setViewportSize(Size size, double scale) override;
    void setScalesPageToFit(bool fit) override { m_fit = fit; }
    void setPageBackground(const Color& color) override { m_background = color; }
    QWidget* widget() override { return nullptr; }
    // A page of the background colour (white when clear) at the viewport's size.
    QImage grabPage(double scale) override;
    QString selectedText() const override { return m_selection; }

    // What the last loads gave the page (for checking what a screen loaded).
    const QString& lastHtml() const { return m_lastHtml; }
    const QByteArray& lastData() const { return m_lastData; }
    const QUrl& lastBaseUrl() const { return m_lastBaseUrl; }

private:
    bool decide(const UrlRequest& request, WebViewNavigationType type, bool mainFrame, bool redirect);
    // `requested`: a load the host asked for, not the page's own navigation.
    bool navigate(const UrlRequest& request, WebViewNavigationType type, bool mainFrame, bool requested);
    void startLoad(const QUrl& url, bool addToHistory, bool fromFile, bool requested);

    Host* m_host = nullptr;
    Script m_script;
    QStringList m_evaluations;
    std::vector<Navigation> m_navigations;
    bool m_autoFinish = true;
    bool m_loadOpen = false;
    bool m_loadCommitted = false;
    bool m_loadRequested = false;
    int m_loadSerial = 0;
    QUrl m_url;
    std::vector<QUrl> m_history;
    int m_historyIndex = -1;
    Point m_scroll;
    Size m_contentSize;
    Size m_viewport;
    double m_scale = 1;
    bool m_fit = false;
    Color m_background = Color::whiteColor();
    QString m_selection;
    QString m_lastHtml;
    QByteArray m_lastData;
    QUrl m_lastBaseUrl;
    std::vector<PageTouch> m_pageTouches;
    std::vector<QUrl> m_subframeLoads;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ui
