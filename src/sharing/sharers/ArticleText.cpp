/*
 * Turns the stored article of a shared link into an HTML document and puts it on the item as
 * "body". `tryToGetArticle` starts a list lookup whose answer reaches `lookedUp` on the main
 * queue; that either asks the offline queue for a download and waits, or goes on to
 * `finishWithFile`, which reads the file and has `articleBody` rebuild it. When the download ends,
 * the whole pass runs again, and the remembered id or address keeps it from asking twice.
 * `generation_` and `observing_` decide whether a late timer or notice still counts.
 */
#include "sharing/sharers/ArticleText.h"

#include "data/DataOperationQueue.h"
#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "data/list/GetItemOperation.h"
#include "data/list/Item.h"
#include "data/services/STWSharedDelegate.h"
#include "offline/Asset.h"
#include "offline/AssetManager.h"
#include "offline/HtmlDocument.h"
#include "offline/OfflineQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "sharing/core/RLYClock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

const QString ArticleText::kFailureText = QStringLiteral("The article view could not be downloaded.");

namespace {

const QString kFetchingArticle = QStringLiteral("Fetching Article...");
const QString kUnreadableArticle = QStringLiteral("The saved article could not be read.");

// Text for an element's content or a quoted attribute: every markup character escaped once.
QString escapedArticleText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        // The attributes of the document are written in single quotes, so a bare apostrophe in an
        // address or alternative text would end the attribute early.
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

// The tags the note keeps, written without attributes (links and images are written on their own).
const QSet<QString>& plainArticleTags()
{
    static const QSet<QString> tags{
        QStringLiteral("p"),      QStringLiteral("h1"),         QStringLiteral("h2"),    QStringLiteral("h3"),
        QStringLiteral("h4"),     QStringLiteral("h5"),         QStringLiteral("h6"),    QStringLiteral("blockquote"),
        QStringLiteral("ul"),     QStringLiteral("ol"),         QStringLiteral("li"),    QStringLiteral("pre"),
        QStringLiteral("code"),   QStringLiteral("em"),         QStringLiteral("strong"), QStringLiteral("b"),
        QStringLiteral("i"),      QStringLiteral("u"),          QStringLiteral("figure"), QStringLiteral("figcaption"),
        QStringLiteral("table"),  QStringLiteral("thead"),      QStringLiteral("tbody"), QStringLiteral("tr"),
        QStringLiteral("td"),     QStringLiteral("th"),         QStringLiteral("sup"),   QStringLiteral("sub"),
        QStringLiteral("section")};
    return tags;
}

// Elements whose content is no text of the article.
bool isArticleContentlessTag(const QString& name)
{
    return name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("template")
           || name == QLatin1String("noscript") || name == QLatin1String("head");
}

// Articles nest their elements a few dozen deep. The parser's work grows with the square of the depth (each
// element looks through the open ones: 20,000 nested elements took it 38 s), so a file nested deeper than this
// is refused as unreadable instead of holding up the main thread.
constexpr int kDeepestArticleNesting = 1000;

// The elements the file holds open at its deepest, counted from its tags: elements without content and those
// that close themselves when the next one starts (paragraphs, list items, cells) are not counted.
bool articleNestedTooDeep(QStringView text)
{
    static const QSet<QString> flat{
        QStringLiteral("area"), QStringLiteral("base"), QStringLiteral("br"),     QStringLiteral("col"),
        QStringLiteral("embed"), QStringLiteral("hr"),  QStringLiteral("img"),    QStringLiteral("input"),
        QStringLiteral("link"), QStringLiteral("meta"), QStringLiteral("source"), QStringLiteral("track"),
        QStringLiteral("wbr"),  QStringLiteral("p"),    QStringLiteral("li"),     QStringLiteral("dt"),
        QStringLiteral("dd"),   QStringLiteral("tr"),   QStringLiteral("td"),     QStringLiteral("th"),
        QStringLiteral("option")};
    // An opening div and section followed by one closing section count 1, 2, 1.
    int depth = 0;
    const qsizetype n = text.size();
    for (qsizetype open = text.indexOf(QLatin1Char('<')); open >= 0; open = text.indexOf(QLatin1Char('<'), open + 1)) {
        const bool closing = open + 1 < n && text[open + 1] == QLatin1Char('/');
        const qsizetype start = open + (closing ? 2 : 1);
        qsizetype end = start;
        while (end < n && text[end].isLetterOrNumber())
            ++end;
        // A "<" with no letter or digit after it (or after its "/") gives an empty name and is
        // passed over; that covers doctypes, comments and a "<" followed by a blank.
        if (end == start || flat.contains(text.mid(start, end - start).toString().toLower()))
            continue;
        // The floor of zero matters: stray closing tags would otherwise push the count below zero
        // and hide the same number of levels opened later.
        depth = closing ? std::max(0, depth - 1) : depth + 1;
        // A depth of exactly 1000 still passes; 1001 is refused, and the scan stops there.
        if (depth > kDeepestArticleNesting)
            return true;
    }
    return false;
}

// The file ends inside a tag: the last "<" that opens one has no ">" after it.
bool endsInsideATag(const QString& text)
{
    // The step back is guarded because `lastIndexOf` takes a start of -1 as the last character: a
    // "<" at position 0 would send the search round again without end.
    for (qsizetype open = text.lastIndexOf(QLatin1Char('<')); open >= 0;
         open = open > 0 ? text.lastIndexOf(QLatin1Char('<'), open - 1) : -1) {
        const QChar next = open + 1 < text.size() ? text.at(open + 1) : QChar();
        // Any other next character makes the "<" plain text, as in "1 < 2", and the search moves
        // to the one before. The first real tag start found decides: "text <p" ends inside a tag,
        // "<p>1 < 2" does not.
        if (next.isLetter() || next == QLatin1Char('/') || next == QLatin1Char('!'))
            return !text.mid(open).contains(QLatin1Char('>'));
    }
    return false;
}

// Accepts only http and https addresses with a host, so `file:` paths, `javascript:` links and
// relative addresses do not reach the document through the callers that test with it.
bool isWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

// The record of `records` whose `key` holds `id`.
QVariantMap articleRecordWithId(const QVariantMap& records, const QString& key, int id)
{
    // The records are usually quick to find under the id's decimal text, such as "3" for 3, but
    // the record's own field must agree. Otherwise all are searched, and the first match in key
    // order is taken.
    const QVariant direct = records.value(QString::number(id));
    if (direct.toMap().value(key).toInt() == id)
        return direct.toMap();
    for (const QVariant& record : records) {
        if (record.toMap().value(key).toInt() == id)
            return record.toMap();
    }
    return {};
}

QString documentWithContent(const QString& content)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><body>") + content + QStringLiteral("</body></html>");
}

} // namespace

QString ArticleText::failureBody()
{
    return documentWithContent(kFailureText);
}

QString ArticleText::videoLink(const QVariantMap& video)
{
    const int type = video.value(QStringLiteral("type")).toInt();
    const QString vid = video.value(QStringLiteral("vid")).toString().trimmed();
    // These characters would mean a path, query or fragment rather than an id; such a record falls
    // through to its "src" below.
    const bool plainId = !vid.isEmpty() && !vid.contains(QLatin1Char('/')) && !vid.contains(QLatin1Char('?'))
                         && !vid.contains(QLatin1Char('#'));
    if (type == 1 && plainId) {
        QUrl url(QStringLiteral("https://www.youtube.com/watch"));
        url.setQuery(QStringLiteral("v=") + QString::fromLatin1(QUrl::toPercentEncoding(vid)));
        return url.toString(QUrl::FullyEncoded);
    }
    // Type 2 with the id " 123 " gives the page "123", as the blanks were trimmed above.
    if (type >= 2 && type <= 5 && plainId)
        return QStringLiteral("https://vimeo.com/") + QString::fromLatin1(QUrl::toPercentEncoding(vid));
    // Reached for a missing type (read as 0), a type outside 1 to 5, or an unusable id. When the
    // source is no web address either, the result is empty and the caller writes no link.
    const QString src = video.value(QStringLiteral("src")).toString();
    return isWebAddress(src) ? src : QString();
}

ArticleText::Result ArticleText::articleBody(const QByteArray& stored, const QVariantMap& images,
                                             const QVariantMap& videos, const QString& pageURL, const QString& siteURL)
{
    Result result;
    // Stateless makes a character cut off at the end of the bytes an error instead of something
    // kept for a next call. The decoding happens when the result becomes the `QString`, so
    // `hasError` must be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(stored);
    if (decoder.hasError() || text.contains(QChar(0))) {
        result.error = kUnreadableArticle;
        return result;
    }
    // The stored article closes its text's element last: one that does not was cut short, and so was a file
    // that stops inside a tag.
    const bool storedArticle = text.contains(QLatin1String("id=\"MGN_article\""));
    // These tests must come before the parser is built: it would repair a cut file without
    // complaint and could take very long on a deeply nested one. Trimming lets a line break follow
    // the last closing tag, and text without the article id skips the ending test.
    if ((storedArticle && !text.trimmed().endsWith(QLatin1String("</div>"))) || endsInsideATag(text)
        || articleNestedTooDeep(text)) {
        result.error = kUnreadableArticle;
        return result;
    }

    // Files of the offline store back to the addresses they were downloaded from.
    QHash<QString, QString> sourceOfFile;
    // Maps the exact local path of each downloaded image to its web address; the `img` branch
    // below looks its "src" up here. Images without a web address or a local file get no entry.
    for (const QVariant& v : images) {
        const QString src = v.toMap().value(QStringLiteral("src")).toString();
        if (!isWebAddress(src))
            continue;
        if (AssetPtr asset = Asset::assetFromUrl(src); asset && !asset->localPath().isEmpty())
            sourceOfFile.insert(asset->localPath(), src);
    }

    // The stored markup read as a browser reads it; then its tree written out in the few plain tags the note
    // keeps, text escaped once (the parser has decoded every character reference).
    const HtmlDocument document{QByteArrayView(stored)};
    QString content;
    content.reserve(text.size());
    // The visitor sees an element on the way in and again on the way out, which is how opening and
    // closing tags are paired. `Into` goes on to the children, `Over` passes them by.
    document.forEach([&](const GumboNode* node, HtmlDocument::Step step) {
        using Walk = HtmlDocument::Walk;
        const QString name = HtmlDocument::tagName(node);
        if (name.isEmpty()) {
            content += escapedArticleText(HtmlDocument::text(node)); // comments give no text
            return Walk::Over;
        }
        const bool leaving = step == HtmlDocument::Step::Leave;
        // The whole subtree is passed over, since going into it would bring script or style source
        // out as article text.
        if (isArticleContentlessTag(name))
            return Walk::Over;
        // A div is never written itself, only what it holds, so there is nothing to close on
        // leaving.
        if (name == QLatin1String("div")) {
            if (leaving)
                return Walk::Into;
            if (HtmlDocument::attribute(node, "id") == QLatin1String("MGN_header"))
                return Walk::Over; // title, byline and site are the reader's header, not the note's text
            // Split into whole names, so "MGN_img wide" matches while "MGN_img2" does not.
            const QStringList classes =
                HtmlDocument::attribute(node, "class").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (classes.contains(QLatin1String("MGN_img"))) {
                const QVariantMap record = articleRecordWithId(
                    images, QStringLiteral("image_id"), HtmlDocument::attribute(node, "data-image-id").toInt());
                const QString src = record.value(QStringLiteral("src")).toString();
                // A marker with no record, or with a record whose source is no web address, leaves
                // nothing in the note.
                if (isWebAddress(src))
                    content += QStringLiteral("<img src='") + escapedArticleText(src) + QStringLiteral("' />");
                return Walk::Over;
            }
            if (classes.contains(QLatin1String("MGN_video"))) {
                const QVariantMap record = articleRecordWithId(
                    videos, QStringLiteral("video_id"), HtmlDocument::attribute(node, "data-video-id").toInt());
                // Escaped once here because the link is used twice below, as the address and as
                // the visible text.
                const QString link = escapedArticleText(videoLink(record));
                if (!link.isEmpty())
                    content += QStringLiteral("<p>See Video: <a href='") + link + QStringLiteral("'>") + link
                               + QStringLiteral("</a></p>");
                return Walk::Over;
            }
            return Walk::Into;
        }
        if (name == QLatin1String("img")) {
            const QString given = HtmlDocument::attribute(node, "src");
            // The lookup needs the same path text as `localPath` gave. Only when it finds nothing
            // is the given address itself considered, and then only as a web address.
            QString src = sourceOfFile.value(given);
            if (src.isEmpty() && isWebAddress(given))
                src = given;
            if (src.isEmpty())
                return Walk::Over; // a file of this machine with no known source, or no address at all
            content += QStringLiteral("<img src='") + escapedArticleText(src) + QLatin1Char('\'');
            const QString alt = HtmlDocument::attribute(node, "alt");
            // Tests for null, not empty: an alternative text that is present but empty is still
            // written as an empty attribute.
            if (!alt.isNull())
                content += QStringLiteral(" alt='") + escapedArticleText(alt) + QLatin1Char('\'');
            content += QStringLiteral(" />");
            return Walk::Over;
        }
        if (name == QLatin1String("a")) {
            if (leaving) {
                content += QStringLiteral("</a>");
                return Walk::Into;
            }
            const QString href = HtmlDocument::attribute(node, "href");
            // With an unusable address the tag is still opened, without one, so that the closing
            // tag written on leaving has its partner and the link's text stays.
            content += isWebAddress(href) ? QStringLiteral("<a href='") + escapedArticleText(href) + QStringLiteral("'>")
                                          : QStringLiteral("<a>");
            return Walk::Into;
        }
        if (name == QLatin1String("br") || name == QLatin1String("hr")) {
            // These elements have no content and no end tag, so they are written whole on the way
            // in.
            content += QLatin1Char('<') + name + QStringLiteral(" />");
            return Walk::Over;
        }
        // An element not in the set, such as a span, loses its tags only: the walk still goes into
        // it and keeps its text.
        if (plainArticleTags().contains(name))
            content += leaving ? QStringLiteral("</") + name + QLatin1Char('>') : QLatin1Char('<') + name + QLatin1Char('>');
        return Walk::Into;
    });

    // An address holding "a=1&b=2" must have its "&" escaped both in the attribute and in the
    // visible text; this one escaped copy serves both.
    const QString page = escapedArticleText(pageURL);
    content += QStringLiteral("<hr /><p>Original Page: <a href='") + page + QStringLiteral("'>") + page
               + QStringLiteral("</a></p><p>Shared from <a href='") + escapedArticleText(siteURL)
               + QStringLiteral("'>Stowly</a></p>");
    result.body = documentWithContent(content);
    return result;
}

// ---- the steps ----

std::shared_ptr<ArticleText> ArticleText::initWithItem(const std::shared_ptr<RLYItem>& item, ArticleTextDelegate* delegate)
{
    // The constructor is private, so `make_shared` cannot call it. A shared owner is needed from
    // the start, because the steps rely on `weak_from_this`.
    return std::shared_ptr<ArticleText>(new ArticleText(item, delegate));
}

// A null item is replaced by an empty one, so the steps can use `item_` without testing it.
ArticleText::ArticleText(const std::shared_ptr<RLYItem>& item, ArticleTextDelegate* delegate)
    : item_(item ? item : std::make_shared<RLYItem>()), delegate_(delegate)
{
}

ArticleText::~ArticleText()
{
    // The observers are registered under this object's address and must not outlast it.
    stopObserving();
}

void ArticleText::stopObserving()
{
    if (!observing_)
        return;
    observing_ = false;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Only one of the two was registered, depending on which kind of download was asked for; both
    // are removed so that the kind need not be remembered.
    center.removeObserver(this, QString::fromLatin1(kItemIsDoneNotification));
    center.removeObserver(this, QString::fromLatin1(kTextURLIsDoneNotification));
}

void ArticleText::tryToGetArticle()
{
    stopObserving();
    // Makes the timer of any earlier wait out of date; `downloadTimedOut` compares the number it
    // was given with this one.
    ++generation_;
    auto lookup = std::make_shared<GetItemOperation>();
    lookup->arguments().insert(QStringLiteral("url"), decoded(item_->URL()));
    // The callbacks hold the object weakly, so someone else must keep it alive until the delegate
    // is told. If it is released earlier, the answer is dropped.
    std::weak_ptr<ArticleText> weak = weak_from_this();
    lookup->setCallback([weak](const DataOperationPtr& done) {
        const QVariant found = done->response().value(QStringLiteral("item"));
        // Only the found value is carried over; the object itself is locked and used on the main
        // queue.
        dispatchMain([weak, found] {
            if (auto self = weak.lock())
                self->lookedUp(found);
        });
    });
    DataOperationQueue::mainQueue()->addOperation(lookup);
}

void ArticleText::lookedUp(const QVariant& found)
{
    // Null when the response held no item, which leads to the path for a bare URL below.
    const ItemPtr listItem = found.value<ItemPtr>();
    auto manager = AssetManager::initAndCheckForOfflinePath(false);
    if (listItem) {
        const QString path = manager->pathForText(listItem->uniqueId());
        // A download is asked for at most once: `pendingTextUniqueId_` is never cleared, so the
        // pass after the download goes on to the file whatever the item's status says. After a
        // timeout no download is asked for either.
        if (listItem->offlineText() != OfflineQueue::StatusSaved && !pendingTextUniqueId_ && !timedOut_
            && listItem->uniqueIdIfSet()) {
            // The id and the observer must be in place before `refreshItem`, or a notice posted at
            // once would be missed or not recognised. The queue is also released from suspension
            // first, so the request can run.
            pendingTextUniqueId_ = listItem->uniqueId();
            waitForDownload(QString::fromLatin1(kItemIsDoneNotification));
            OfflineQueue::mainQueue()->setSuspended(false);
            OfflineQueue::mainQueue()->refreshItem(*listItem, 1, true);
            return;
        }
        finishWithFile(path, listItem->images(), listItem->videos());
        return;
    }
    // The bare URL's article file (kept as "text.html" inside that place by some writers).
    QString path = manager->folderPathForTempURL(item_->URL());
    if (!path.isEmpty() && QFileInfo(path).isDir())
        path += QStringLiteral("/text.html");
    // The same once-only rule as for a listed item, with `URLWaitingForText_` as the mark. Without
    // a valid URL there is nothing to ask for, and the missing file ends in the failure document.
    if ((path.isEmpty() || !QFileInfo(path).isFile()) && URLWaitingForText_.isEmpty() && !timedOut_
        && item_->URL().isValid()) {
        URLWaitingForText_ = item_->URL().absoluteString();
        waitForDownload(QString::fromLatin1(kTextURLIsDoneNotification));
        OfflineQueue::mainQueue()->setSuspended(false);
        OfflineQueue::mainQueue()->downloadTextURL(item_->URL(), false);
        return;
    }
    // With no list item to supply them, the image and video records come from the queue's
    // temporary maps, keyed by the decoded URL; a missing entry gives an empty map.
    const QString key = decoded(item_->URL());
    finishWithFile(path, OfflineQueue::mainQueue()->tempImages().value(key).toMap(),
                   OfflineQueue::mainQueue()->tempVideos().value(key).toMap());
}

void ArticleText::waitForDownload(const QString& notification)
{
    // Each display is matched by a hide in `downloadEnded` or `downloadTimedOut`, whichever ends
    // the wait.
    STWSharedDelegate::mainDelegate()->displayActivity(kFetchingArticle);
    observing_ = true;
    std::weak_ptr<ArticleText> weak = weak_from_this();
    const bool byItem = notification == QLatin1String(kItemIsDoneNotification);
    NotificationCenter::defaultCenter().addObserver(this, notification, nullptr, [weak, byItem](const Notification& note) {
        auto self = weak.lock();
        if (!self)
            return;
        // The observer is not tied to one sender, so notices for other downloads arrive here as
        // well and must be sorted out.
        bool ours = false;
        if (byItem) {
            bool ok = false;
            const qint64 uniqueId = note.userInfo.value(QStringLiteral("unique_id")).toLongLong(&ok);
            // `ok` keeps a notice with a missing or unreadable id from counting as id 0.
            ours = ok && self->pendingTextUniqueId_ && uniqueId == *self->pendingTextUniqueId_;
        } else {
            const QString url = note.userInfo.value(QStringLiteral("url")).toString();
            // The texts may differ for the same address; comparing them as `QUrl` lets a different
            // letter case in the host pass.
            ours = !url.isEmpty() && (url == self->URLWaitingForText_ || QUrl(url) == QUrl(self->URLWaitingForText_));
        }
        if (!ours)
            return;
        // Posted from the queue's thread or the main one: the rest runs on a later main-queue turn.
        dispatchMain([weak] {
            // Tested again because the wait may have ended in between. Of two matching notices
            // queued together, the first clears `observing_` through `tryToGetArticle` and the
            // second does nothing.
            if (auto again = weak.lock(); again && again->observing_)
                again->downloadEnded();
        });
    });
    // The timer is not cancelled when the download ends, so it carries the number of the attempt
    // it belongs to.
    const quint64 generation = generation_;
    RLYClock::shared()->after(kDownloadWait, [weak, generation] {
        if (auto self = weak.lock())
            self->downloadTimedOut(generation);
    });
}

void ArticleText::downloadEnded()
{
    STWSharedDelegate::mainDelegate()->hideActivity();
    // Starts again from the lookup instead of reading the file directly, so that the path and the
    // image and video records are those found after the download.
    tryToGetArticle();
}

void ArticleText::downloadTimedOut(quint64 generation)
{
    // A wait begun at generation 1 whose download ended has moved on to generation 2, so its
    // timer, still carrying 1, returns here.
    if (generation != generation_ || !observing_)
        return;
    qCInfo(lcSharing) << "The article download did not end in" << kDownloadWait << "seconds";
    stopObserving();
    // Stays set for the life of the object: a later `tryToGetArticle` uses the file if there is
    // one and does not wait again.
    timedOut_ = true;
    STWSharedDelegate::mainDelegate()->hideActivity();
    // A timeout counts as received, not as failed: the delegate finds the failure document in
    // "body".
    item_->setCustomValue(failureBody(), QStringLiteral("body"));
    if (delegate_)
        delegate_->receivedArticle(*this);
}

void ArticleText::finishWithFile(const QString& path, const QVariantMap& images, const QVariantMap& videos)
{
    QByteArray stored;
    bool readable = false;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            stored = file.readAll();
            // `readAll` can return part of a file when reading breaks off, so the error state is
            // asked before the bytes are used.
            readable = file.error() == QFileDevice::NoError;
        }
    }
    // No file, a failed read and an empty file all end like a timeout, with the failure document
    // and `receivedArticle`.
    if (!readable || stored.isEmpty()) {
        item_->setCustomValue(failureBody(), QStringLiteral("body"));
        if (delegate_)
            delegate_->receivedArticle(*this);
        return;
    }
    const Result result = articleBody(stored, images, videos, decoded(item_->URL()),
                                      AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com")));
    // Bytes that were read but make no article are reported through `articleFailed`, and "body" is
    // left as it was.
    if (!result.error.isEmpty()) {
        qCInfo(lcSharing) << "The saved article could not be read";
        if (delegate_)
            delegate_->articleFailed(*this, result.error);
        return;
    }
    // Set before the delegate is told, so that it can read the document from the item during the
    // call. Without a delegate the item still gets it.
    item_->setCustomValue(result.body, QStringLiteral("body"));
    // The lookup callback holds a locked pointer during this call, so the delegate may let go of
    // its own reference here.
    if (delegate_)
        delegate_->receivedArticle(*this);
}
