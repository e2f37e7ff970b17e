#pragma once
// The one app-wide error page: a web view showing the web-app folder's "content/error.html" (a title, a
// description, one button, a day and a night look over a transparent background) that reports a tap on its
// button to the code that showed it.
//
// Values reach the page as JSON and the page sets them as text, so no title or message (a server's error text,
// a domain name) can turn into markup or script. The page may load only itself: the navigation the page view
// issues for its own load (or reload) passes, every other one (a link, a script's navigation) is refused.
// The latest texts are filled in after every finished load (a reload shows them again). When error.html is
// missing or fails to load, a built-in page with the same fields shows instead. The button's navigation and
// the callback never run page scripts inside the engine's navigation hook: the callback runs on the next
// main-queue turn. Main thread only.
#include "screens/MGNWebView.h"

#include <functional>
#include <memory>

class ErrorView : public MGNWebView {
public:
    using Callback = std::function<void()>;

    explicit ErrorView(const ui::Rect& frame = ui::Rect());
    ~ErrorView() override;

    // The shared page, made (and its page loading) on first use; dropped when it leaves its parent view.
    static std::shared_ptr<ErrorView> mainView();
    // Drops the shared page when it is not in a view (memory warnings).
    static void releaseIfNotInUse();
    // The shared page when one exists (no new one made).
    static std::shared_ptr<ErrorView> existingMainView();

    // Fills the page (now when it has loaded, else once it has) and keeps the callback for the button.
    void setTitle(const QString& title, const QString& description, const QString& button, bool night,
                  Callback callback);

    bool loaded() const { return m_loaded; }
    // The texts last given.
    const QString& title() const { return m_title; }
    const QString& description() const { return m_description; }
    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // Whether the built-in page shows (error.html could not be loaded).
    bool showsBuiltInPage() const { return m_builtIn; }

    // The page's script for the four values (exposed for tests).
    static QString fillScript(const QString& title, const QString& description, const QString& button, bool night);
    // The page shown when error.html cannot load.
    static QString builtInPage();

    void reload() override;
    void willMoveToSuperview(ui::View* newSuperview) override;
    QString className() const override { return QStringLiteral("ErrorView"); }

private:
    class PageDelegate;
    friend class PageDelegate;

    void startLoading();
    void loadBuiltInPage();
    void runFill();
    bool shouldStartLoad(const UrlRequest& request);
    void didFinishLoad();
    void didFailLoad(const UrlError& error);

    std::shared_ptr<PageDelegate> m_pageDelegate;
    bool m_loaded = false;
    QString m_title;
    QString m_description;
    QString m_postLoadFill; // the fill run after every finished load
    Callback m_callback;
    bool m_ownLoadPending = false; // the next navigation is the page's own load
    bool m_builtIn = false;
};

namespace mgn {

// Puts the shared error page, filled, over `view` at its size (on top, or just above `baseView`).
std::shared_ptr<ErrorView> showError(ui::View& view, const QString& title, const QString& description,
                                     const QString& button, bool night, ErrorView::Callback callback);
std::shared_ptr<ErrorView> showError(ui::View& view, const QString& title, const QString& description,
                                     const QString& button, bool night, ErrorView::Callback callback,
                                     const ui::ViewPtr& baseView);

} // namespace mgn
