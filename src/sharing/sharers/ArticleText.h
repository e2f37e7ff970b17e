#pragma once
// The article of a shared link as one self-contained HTML document that can travel with a share (the full
// text of an Evernote note). It finds the item in the list by its URL, has the article view downloaded first
// when it is missing (asked by the item's unique id, so an item not yet synced is found too; at most
// `kDownloadWait` seconds), and turns the stored article into plain markup:
// - only the article's own content: the header (title, byline, site) stays out;
// - image markers become images of the record's source URL, video markers links to the video's page;
// - every image the download pointed at a file of the offline store points at its source URL again (an image
//   whose file has no known source is left out), so nothing names a file of this machine;
// - the text keeps a small set of plain tags without attributes (links keep an http(s) address, images their
//   source and alternative text); text is escaped once, whatever the page held;
// then the link-back footer. The result is stored on the shared item as its custom value "body" and the
// delegate hears `receivedArticle`. A stored file that is not UTF-8 or is cut short is no article: the
// delegate hears `articleFailed` with a text for people instead.
//
// Main thread only: the list lookup's callback, the offline queue's notifications and the bound.
#include "data/services/RLYItem.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class ArticleText;

class ArticleTextDelegate {
public:
    virtual ~ArticleTextDelegate() = default;
    virtual void receivedArticle(ArticleText& articleText) = 0;
    virtual void articleFailed(ArticleText& articleText, const QString& message) = 0;
};

class ArticleText : public std::enable_shared_from_this<ArticleText> {
public:
    // What a stored article gives: the document, or why there is none.
    struct Result {
        QString body;
        QString error;  // empty when `body` is the document
    };

    // The delegate is not held; it outlives the object or clears it first.
    static std::shared_ptr<ArticleText> initWithItem(const std::shared_ptr<RLYItem>& item, ArticleTextDelegate* delegate);
    ~ArticleText();
    ArticleText(const ArticleText&) = delete;
    ArticleText& operator=(const ArticleText&) = delete;

    // Runs the steps: ends by asking for a download (coming back here when it ends or the bound passes) or by
    // writing "body" and telling the delegate.
    void tryToGetArticle();
    void setDelegate(ArticleTextDelegate* delegate) { delegate_ = delegate; }

    std::shared_ptr<RLYItem> item() const { return item_; }
    // The unique id of the item whose article download was asked for.
    std::optional<qint64> pendingTextUniqueId() const { return pendingTextUniqueId_; }
    QString URLWaitingForText() const { return URLWaitingForText_; }

    // The document for stored article bytes, with the item's image and video records, the page's address
    // and the product web site's address for the footer. Pure: no files, no list.
    static Result articleBody(const QByteArray& stored, const QVariantMap& images, const QVariantMap& videos,
                              const QString& pageURL, const QString& siteURL);
    // The document that says the article could not be had.
    static QString failureBody();
    // The link of a video record: its page on the video service for types 1 to 5 with an id, else its source.
    static QString videoLink(const QVariantMap& video);

    static constexpr double kDownloadWait = 60.0;
    static const QString kFailureText;

private:
    ArticleText(const std::shared_ptr<RLYItem>& item, ArticleTextDelegate* delegate);
    void lookedUp(const QVariant& found);
    void waitForDownload(const QString& notification);
    void downloadEnded();
    void downloadTimedOut(quint64 generation);
    void stopObserving();
    void finishWithFile(const QString& path, const QVariantMap& images, const QVariantMap& videos);

    std::shared_ptr<RLYItem> item_;
    ArticleTextDelegate* delegate_ = nullptr;
    QString URLWaitingForText_;
    std::optional<qint64> pendingTextUniqueId_;
    bool timedOut_ = false;
    bool observing_ = false;
    quint64 generation_ = 0;
};
