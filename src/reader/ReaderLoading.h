#pragma once
// How the reader loads what it shows: a link looked up in the list (the item it belongs to, or the bare page),
// an item in the view chosen for it online or offline, the article and video templates, the saved copy of a
// page (served from the item's folder only), the live page; the web view's load events; the error page over the
// web view; and the downloads an article load waits for.
//
// Every answer that arrives later (a list look-up, a download, the saved page's asset domains, the article file
// read while its template loads) is dropped when a newer load has begun meanwhile. Main thread; one to a reader, which it never outlives.
#include "data/list/Item.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/View.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class ErrorView;
class OperationQueue;
class Reader;
struct UrlError;

class ReaderLoading {
public:
    using ItemPtr = std::shared_ptr<Item>;

    explicit ReaderLoading(Reader& reader);
    ~ReaderLoading();

    // ---- opening ----------------------------------------------------------------------------------------------
    // Looks the link up in the list, then opens its item or the bare page; `direction` 1 goes forward (the
    // shown page enters the history), -1 back, 0 in place.
    void loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction);
    // Opens the item in the state its list row holds now.
    void loadItem(const ItemPtr& item);
    void loadLiveWebView(const QUrl& url, const std::optional<UrlRequest>& request);
    void loadOfflineWebView(const ItemPtr& item);
    void loadLiveVideoView(const ItemPtr& item);
    void loadOfflineTextView(const ItemPtr& item);
    void fetchAndLoadOfflineTextView(const ItemPtr& item);
    void loadLiveTextView(const QUrl& url);
    // The next live article is downloaded again rather than taken from an earlier download.
    void setRefreshNextLiveText(bool refresh);

    // ---- load state -------------------------------------------------------------------------------------------
    // A load of another view or page begins: answers of earlier loads are dropped from now on.
    void newLoad();
    // The page being left goes: the template must load again, and a saved page is dropped unless the load is of
    // the web view (2), which serves its own.
    void leavePage(int viewTypeLoading);
    // The load has ended: nothing is waited for any more.
    void loadEnded();
    // No article download is waited for any more.
    void stopWaitingForText();
    // The base URL the shown saved page is served under (empty when none).
    QUrl savedPageBase() const;

    // ---- the web view's load events ---------------------------------------------------------------------------
    void webViewDidStartLoad();
    void webViewDidCommitLoad();
    void webViewDidFinishLoad();
    void didFailLoadWithError(const UrlError& error);
    void aboutToLoad();
    void clearWebView();
    void loadingCompleted();
    // The article of the load under way went to its template.
    bool articleHandedOver() const;

    // ---- error page -------------------------------------------------------------------------------------------
    // The description may break lines with "<br>"; every text is shown as text.
    std::shared_ptr<ErrorView> showError(const QString& title, const QString& description, const QString& button,
                                         std::function<void()> callback);
    // "Page Not Available" with a "Go Back" button.
    void showErrorGoBack();
    // An error whose button tries the load again, fresh from the site when `live`.
    void showTryAgainError(const QString& title, const QString& message, bool live);
    // The error view was set (or taken away, null) on the reader.
    void errorViewChanged(const ui::ViewPtr& view);
    void repositionErrorView();
    void openTrayAnimated(bool animated);

    // The queue article files are read on while their templates load (tests hold it to order the reads).
    static OperationQueue& articleFileQueue();

    // ---- downloads an article load waits for ------------------------------------------------------------------
    void queueItemIsDone(const QVariantMap& info);
    void textURLIsDone(const QVariantMap& info);
    void offlineWasCancelled();

private:
    void lookupStep(const QString& decodedUrl, const QUrl& url, const std::optional<UrlRequest>& request,
                    int direction, const ItemPtr& found, bool prepared);
    void prepareLoad(const QUrl& url, int direction);
    // Opens an item as given (its list row as read): the view chosen for it online or offline, and its load.
    void openItem(const ItemPtr& item);
    void loadTemplate();
    // The path the article template is handed: a live article's download folder, else the item's saved file.
    QString articlePath() const;
    // Reads the article file off the main thread; its text is kept for the template of the load under way.
    void readArticle(const QString& path);
    // The template of the load under way is in: the article read for it goes to it as soon as both are there.
    void templateArrived();
    // Hands the template the article read for it (once both are there).
    void startArticle();
    // Once the template has loaded: hands the article over again if the page did not get the newest start.
    void confirmHandOver();
    // The player's height for the video view of `item` (0: the page's own).
    double videoHeight(const ItemPtr& item) const;

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
