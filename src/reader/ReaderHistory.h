#pragma once
// The reader's link history and going back: every page left by following a link (its address, the request it
// was asked with and its view), going back to the last one (asking first when it was the answer to a form, which
// showing again sends again), and out of the item when there is none (with the "left_item" action).
//
// Main thread; one to a reader, which it never outlives.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <memory>

class Reader;

class ReaderHistory {
public:
    explicit ReaderHistory(Reader& reader);
    ~ReaderHistory();

    // {"url", "method", "body", "contentType", "viewType"} each, the oldest first.
    const QVariantList& entries() const;
    bool isEmpty() const;
    void clear();
    // The page shown enters the history as a link leaves it.
    void push(const QUrl& url, const QString& method, const QByteArray& body, const QString& contentType, int viewType);
    // Back to the last page left, else out of the item (the reader closes).
    void goBack();
    // Commits "left_item" for the item or page shown.
    void leftItem();

private:
    Reader& m_reader;
    struct Private;
    std::unique_ptr<Private> d;
};
