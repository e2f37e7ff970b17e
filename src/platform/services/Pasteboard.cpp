/*
 * Reads and writes one shared pasteboard through one of two stores: the desktop clipboard, or
 * fields in memory when no GUI application exists. The store is picked once, when the pasteboard
 * is first asked for, so the application object must exist by then for the clipboard to be used.
 * Reads and writes branch on the clipboard pointer. Clipboard changes are counted by its signal,
 * in-memory ones by the setters.
 */
#include "platform/services/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QClipboard* systemClipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

struct Pasteboard::Impl {
    QClipboard* clipboard = nullptr;
    long changes = 0;
    // Without a GUI application.
    QString text;
    QUrl url;
    QImage image;
    // Keeps an empty text that was set apart from no text at all.
    bool hasText = false;
};

Pasteboard& Pasteboard::generalPasteboard()
{
    static Pasteboard board;
    return board;
}

Pasteboard::Pasteboard() : d(std::make_unique<Impl>())
{
    d->clipboard = systemClipboard();
    if (d->clipboard) {
        // Every change of the clipboard's contents counts, ours and other programs' alike.
        QObject::connect(d->clipboard, &QClipboard::changed, d->clipboard, [impl = d.get()](QClipboard::Mode mode) {
            // Selecting text with the mouse can change the selection mode, which must not count
            // here.
            if (mode == QClipboard::Clipboard)
                ++impl->changes;
        });
    }
}

Pasteboard::~Pasteboard() = default;

QString Pasteboard::string() const
{
    if (d->clipboard) {
        const QMimeData* data = d->clipboard->mimeData();
        return data && data->hasText() ? data->text() : QString();
    }
    return d->hasText ? d->text : QString();
}

void Pasteboard::setString(const QString& text)
{
    if (d->clipboard) {
        d->clipboard->setText(text);
        return;
    }
    d->text = text;
    d->hasText = true;
    d->url = QUrl();
    d->image = QImage();
    ++d->changes;
}

QUrl Pasteboard::url() const
{
    if (d->clipboard) {
        const QMimeData* data = d->clipboard->mimeData();
        if (!data || !data->hasUrls())
            return QUrl();
        const QList<QUrl> urls = data->urls();
        return urls.isEmpty() ? QUrl() : urls.first();
    }
    return d->url;
}

void Pasteboard::setURL(const QUrl& url)
{
    if (d->clipboard) {
        // The clipboard takes ownership of this object. Both forms go into one, since setMimeData
        // replaces everything the clipboard held.
        auto* data = new QMimeData;
        data->setUrls({url});
        data->setText(url.toString(QUrl::FullyEncoded));
        d->clipboard->setMimeData(data);
        return;
    }
    d->url = url;
    d->text = url.toString(QUrl::FullyEncoded);
    d->hasText = true;
    d->image = QImage();
    ++d->changes;
}

QImage Pasteboard::image() const
{
    if (d->clipboard)
        return d->clipboard->image();
    return d->image;
}

void Pasteboard::setImage(const QImage& image)
{
    if (d->clipboard) {
        d->clipboard->setImage(image);
        return;
    }
    d->image = image;
    // One kind of content replaces the others, as on the clipboard.
    d->text.clear();
    d->hasText = false;
    d->url = QUrl();
    ++d->changes;
}

long Pasteboard::changeCount() const
{
    return d->changes;
}
