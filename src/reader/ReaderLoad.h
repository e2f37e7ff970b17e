#pragma once
// One load of the reader, from the call that opens an item or a link to the page's word that it is laid out:
// what it opens (the view, the item, the page's address, whether it comes over the network), what it waits for
// (the article download asked for it, the live article's folder) and how far it has come (its template in, the
// article file read for it, the article handed to the template).
//
// `ReaderLoading` makes a new one for every load and lets the one before go. Everything that answers later (a
// look-up in the list, the item read again, the article file, the saved page's asset domains, a delayed end)
// holds its load weakly and is dropped when that load is no longer the reader's: "from an earlier load" is a
// matter of identity, not of numbers compared. A load that has ended stays the reader's until the next one
// begins (a template committed once more still gets its article).
//
// Main thread; made, changed and let go by `ReaderLoading` alone.
#include "data/list/Item.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class ReaderLoad {
public:
    using ItemPtr = std::shared_ptr<Item>;

    // The article file read for the template of this load (on the article-file queue). A read of another path
    // replaces it; a read that is no longer the load's is dropped when it ends.
    struct ArticleRead {
        QString path;               // as the template is handed it
        bool done = false;
        QString text;               // null: the file could not be read
        bool templateWaits = false; // the template is in and starts once the text is here
    };

    // The load that follows this one: until it sets its own, it shows as loading what this one did, and it still
    // waits for the article download this one asked for and still wants a fresh live article when this one did.
    std::shared_ptr<ReaderLoad> next() const;

    // What is loading (a view type of 1 to 3, 0 before any), and over the network.
    int viewType() const { return m_carried.viewType; }
    ItemPtr item() const { return m_carried.item; }
    void setItem(const ItemPtr& item) { m_carried.item = item; }
    QUrl url() const { return m_carried.url; }
    void setUrl(const QUrl& url) { m_carried.url = url; }
    bool remote() const { return m_carried.remote; }
    void setRemote(bool remote) { m_carried.remote = remote; }

    // A view starts loading: what a template of the view loaded before had (its article) no longer counts.
    void startView(int viewType);
    // The load has ended: nothing shows as loading and nothing is waited for any more; an article handed over
    // stays (the engine may commit the template once more).
    void end();

    // The article download of an item the load waits for; the live article download of a bare link.
    std::optional<qint64> uniqueIdWaitingForText() const { return m_carried.uniqueIdWaitingForText; }
    void setUniqueIdWaitingForText(std::optional<qint64> uniqueId) { m_carried.uniqueIdWaitingForText = uniqueId; }
    QUrl urlWaitingForText() const { return m_carried.urlWaitingForText; }
    void setUrlWaitingForText(const QUrl& url) { m_carried.urlWaitingForText = url; }
    // The folder of a live article download the template loads; empty: the item's saved article.
    QString liveTextPath() const { return m_liveTextPath; }
    void setLiveTextPath(const QString& path) { m_liveTextPath = path; }
    // The live article is downloaded again rather than taken from an earlier download.
    bool refreshLiveText() const { return m_carried.refreshLiveText; }
    void setRefreshLiveText(bool refresh) { m_carried.refreshLiveText = refresh; }

    // The request the page of this load was asked with (for the history entry once it shows).
    struct Request {
        QString method = QStringLiteral("GET");
        QByteArray body;
        QString contentType;
    };
    const Request& request() const { return m_request; }
    void setRequest(Request request) { m_request = std::move(request); }

    // The article template of this load is in (committed or loaded).
    bool templateLoaded() const { return m_templateLoaded; }
    void setTemplateLoaded(bool loaded) { m_templateLoaded = loaded; }
    std::shared_ptr<ArticleRead> articleRead() const { return m_articleRead; }
    void setArticleRead(std::shared_ptr<ArticleRead> read) { m_articleRead = std::move(read); }
    // The number of the start last handed to the template (the page keeps it in `window.articleHandedOver`);
    // 0: none yet in this view.
    int handOver() const { return m_handOver; }
    void setHandOver(int number) { m_handOver = number; }

private:
    // What the next load takes over from this one (see `next`).
    struct Carried {
        int viewType = 0;
        ItemPtr item;
        QUrl url;
        bool remote = false;
        std::optional<qint64> uniqueIdWaitingForText;
        QUrl urlWaitingForText;
        bool refreshLiveText = false;
    };
    Carried m_carried;
    QString m_liveTextPath;
    Request m_request;
    bool m_templateLoaded = false;
    std::shared_ptr<ArticleRead> m_articleRead;
    int m_handOver = 0;
};
