#pragma once
// How the reader loads what it shows: a link looked up in the list (the item it belongs to, or the bare page),
// an item in the view chosen for it online or offline, the article and video templates, the saved copy of a
// page (served from the item's folder only), the live page; the web view's load events; the opening action of
// every load call; the error page over the web view; and the downloads an article load waits for.
//
// Each load is a `ReaderLoad` of its own, made as the load is asked for and replacing the one before: every
// answer that arrives later (a list look-up, the item read again, a download, the saved page's asset domains,
// the article file read while its template loads) holds its load weakly and is dropped once that load is no
// longer the reader's. What is loading is the current load's; the view loading stays the last one asked for.
//
// Main thread; one to a reader, which it never outlives.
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
class ReaderLoad;
struct UrlError;

class ReaderLoading {
public:
    using ItemPtr = std::shared_ptr<Item>;

    explicit ReaderLoading(Reader& reader);
    ~ReaderLoading();

    // ---- what is loading ----------------------------------------------------------------------------------------
    int viewTypeLoading() const;
    ItemPtr itemLoading() const;
    QUrl URLloading() const;
    bool isLoadingRemotely() const;
    // Over the network: the reader's network-activity key runs meanwhile, and the offline downloads wait while a
    // live web page loads.
    void setIsLoadingRemotely(bool remote);
    // The item of the load under way (opened, or the list's own copy read again).
    void setItemLoading(const ItemPtr& item);
    // A page turn's load is under way: the page being left stays as it is until the turn's animation ends.
    bool pageTransitionLoading() const;
    // The base URL the shown saved page is served under (empty when none).
    QUrl savedPageBase() const;

    // ---- opening ------------------------------------------------------------------------------------------------
    // Looks the link up in the list, then opens its item or the bare page; `direction` 1 goes forward (the
    // shown page enters the history), -1 back, 0 in place.
    void loadURL(const QUrl& url, const std::optional<UrlRequest>& request, int direction);
    // Opens the item in the state its list row holds now.
    void loadItem(const ItemPtr& item);
    // What opens once the screen shows (the reader was not visible when asked), and its opening then.
    void loadWhenShown(const ItemPtr& item);
    void loadWhenShown(const QUrl& url);
    void screenAppears();
    // The next live article is downloaded again rather than taken from an earlier download.
    void setRefreshNextLiveText(bool refresh);
    // The interface part of the next opening action ("link", "form", "long_press"...), or its whole context.
    void setPendingUIContextForOpen(const QString& context);
    void setPendingContextForOpen(const QVariantMap& context);
    // A load call of the web view: the opening action of what the reader shows is committed (once).
    void justLoadedWebView();

    // ---- the end of a load --------------------------------------------------------------------------------------
    // The load has ended (its view, item and address are the loaded ones now).
    void loadEnded();
    // The article of the load under way went to its template.
    bool articleHandedOver() const;

    // ---- the web view's load events -----------------------------------------------------------------------------
    void webViewDidStartLoad();
    void webViewDidCommitLoad();
    void webViewDidFinishLoad();
    void didFailLoadWithError(const UrlError& error);
    void clearWebView();
    void loadingCompleted();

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

    // The queue article files are read on while their templates load (tests hold it to order the reads).
    static OperationQueue& articleFileQueue();

    // ---- downloads an article load waits for ------------------------------------------------------------------
    void queueItemIsDone(const QVariantMap& info);
    void textURLIsDone(const QVariantMap& info);
    void offlineWasCancelled();

private:
    // A new load replaces the one before (what it shows as loading and waits for goes on into it).
    std::shared_ptr<ReaderLoad> beginLoad();
    bool isCurrent(const std::shared_ptr<ReaderLoad>& load) const;
    // A view starts loading: the screen gets ready for it.
    void setViewTypeLoading(int viewType);
    void aboutToLoad();
    // The link's look-up in the list answered: its item opens, else the bare page (or, offline, a sheet offers
    // what can be done with the link).
    void lookupStep(const QUrl& url, const std::optional<UrlRequest>& request, int direction, const ItemPtr& found,
                    bool prepared);
    void prepareLoad(const QUrl& url, int direction);
    // Opens an item as given (its list row as read): the view chosen for it online or offline, and its load.
    void openItem(const ItemPtr& item);
    void loadLiveWebView(const QUrl& url, const std::optional<UrlRequest>& request);
    void loadOfflineWebView(const ItemPtr& item);
    void loadLiveVideoView();
    void loadOfflineTextView();
    void fetchAndLoadOfflineTextView(const ItemPtr& item);
    void loadLiveTextView(const QUrl& url);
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
    void commitOpenedAction();
    void repositionErrorView();

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
