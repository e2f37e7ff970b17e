#pragma once
// What the reader's buttons and sheets do: share (the toolbar's button, the selection's "Share", a link from a
// sheet), refresh, add to the list, archive and re-add, delete, favourite, the switch between the article and
// the web view, the long presses of the archive and back buttons, saving a link from a sheet, and the
// publisher's message of the shown article (viewed, its links followed or saved). Each user action commits its
// `Action` with the reader's analytics context.
//
// Adding waits for nothing on the main thread: the add is committed, then a look-up of the new row is queued
// behind it on the database queue (a barrier: the queue runs in order), and its answer, on the main thread,
// makes the stored item the reader's and only then says "Added to List".
//
// Main thread; one to a reader, which it never outlives.
#include "data/list/Item.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Reader;
namespace ui {
class GestureRecognizer;
}

class ReaderActions {
public:
    explicit ReaderActions(Reader& reader);
    ~ReaderActions();

    // ---- share ----------------------------------------------------------------------------------------------
    // The share button: on tablets a second tap closes the picker it opened.
    void share();
    // The shown item or page, with `quotedText` (the page's selection when null) as quote.
    void share(const QString& quotedText);
    // `url` and `title` name what is shared; the shown item or page without them.
    void share(const QString& quotedText, const QUrl& url, const QString& title);
    // The selection menu's "Share" with the selected text.
    void shareSelection(const QString& selected);
    // Gives the sharing screens the reader's navigation controller to present from (`shown`), or gives it back.
    void handOverSharingRoot(bool shown);

    // ---- the toolbar ------------------------------------------------------------------------------------------
    void refreshTapped();
    void addTapped();
    void add(const QString& uiContext);
    void archiveTapped();
    void archive(const QString& uiContext);
    void deleteItem(const QString& uiContext);
    void toggleFavorite();
    void switchToArticleView();
    void switchToWebView();
    void handleArchiveLongPress(ui::GestureRecognizer& recognizer);
    void handleGoBackLongPress(ui::GestureRecognizer& recognizer);
    // Saves a link to the list a moment after its sheet went (with the title when one is given) and says so.
    void saveLink(const QUrl& url, const std::optional<QString>& title, const QString& uiContext);

    // ---- the publisher's message of the shown article ---------------------------------------------------------
    // The article reported its message's attributes: they belong to the page and item shown now.
    void setMessage(const QString& attributes);
    void clearMessage();
    QString messageAttributes() const;
    // The article says its message came into view ("pmv").
    void messageViewed();
    // A followed (type 0, "pmc") or saved (type 1, "pmp") link of the publisher's, marked by "_stwpp" in its
    // query, counts for the message.
    void checkPublisherMessageAction(const QUrl& url, int type);

private:
    void add(const QString& uiContext, std::function<void(const ItemPtr&)> then);
    void switchView(int viewType);

    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
