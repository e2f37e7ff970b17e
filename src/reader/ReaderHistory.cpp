/*
 * Keeps a stack of the pages left through links and reloads the newest one on going back. An
 * ordinary page is taken off the stack and loaded at once. A page fetched by POST stays on it
 * until the user has answered an alert, whose handler then finishes the work. With an empty stack,
 * going back records "left_item" and closes the reader.
 */
#include "reader/ReaderHistory.h"

#include "reader/Reader.h"
#include "reader/ReaderSupport.h"

#include "data/list/Action.h"
#include "platform/net/UrlRequest.h"
#include "platform/ui/AlertView.h"

struct ReaderHistory::Private {
    QVariantList entries;
    // Held so that the destructor can take the handler off an alert that is still open.
    std::shared_ptr<ui::AlertView> resendAlert;
};

ReaderHistory::ReaderHistory(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderHistory::~ReaderHistory()
{
    if (d->resendAlert)
        d->resendAlert->handler = nullptr;
}

const QVariantList& ReaderHistory::entries() const
{
    return d->entries;
}

bool ReaderHistory::isEmpty() const
{
    return d->entries.isEmpty();
}

void ReaderHistory::clear()
{
    d->entries.clear();
}

void ReaderHistory::push(const QUrl& url, const QString& method, const QByteArray& body, const QString& contentType,
                         int viewType)
{
    // `goBack` reads these keys by name, so both places must change together.
    d->entries.append(QVariantMap{{QStringLiteral("url"), url},
                                  {QStringLiteral("method"), method},
                                  {QStringLiteral("body"), body},
                                  {QStringLiteral("contentType"), contentType},
                                  {QStringLiteral("viewType"), viewType}});
}

void ReaderHistory::leftItem()
{
    const Reader::ItemPtr item = m_reader.getItem();
    const QUrl url = m_reader.addressShown();
    // With neither an item nor an address there is nothing to report. With only one of them, the
    // missing values are sent as empty strings.
    if (!item && url.isEmpty())
        return;
    const QVariantMap data{
        {QStringLiteral("unique_id"), item && item->uniqueId() > 0 ? QVariant(item->uniqueId()) : QVariant(QString())},
        {QStringLiteral("item_id"), item && item->itemId() ? QVariant(*item->itemId()) : QVariant(QString())},
        {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
    Action::action(QStringLiteral("left_item"), data, m_reader.actionContext())->commitDelayedAction();
}

void ReaderHistory::goBack()
{
    Reader& r = m_reader;
    if (d->entries.isEmpty()) {
        leftItem();
        r.close();
        return;
    }
    const QVariantMap entry = d->entries.last().toMap();
    UrlRequest request(entry.value(QStringLiteral("url")).toUrl());
    // Case does not matter, and an entry with an empty method is treated as an ordinary page.
    const bool post = entry.value(QStringLiteral("method")).toString().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    if (!post) {
        // `entry` is a copy, so its view type can still be read after the removal.
        d->entries.removeLast();
        r.setSelectedViewType(entry.value(QStringLiteral("viewType")).toInt());
        r.loadRequest(request, false, false);
        return;
    }
    // The page was the answer to a form: sending the form again is the user's choice, never silent.
    request.setHttpMethod(QStringLiteral("POST"));
    request.setHttpBody(entry.value(QStringLiteral("body")).toByteArray());
    if (const QString type = entry.value(QStringLiteral("contentType")).toString(); !type.isEmpty())
        request.setValue(type, QStringLiteral("Content-Type"));
    d->resendAlert = std::make_shared<ui::AlertView>(
        QStringLiteral("Send the Form Again?"),
        QStringLiteral("The page you are going back to is the answer to a form. Showing it again sends the form again."),
        nullptr, QStringLiteral("Cancel"), QStringList{QStringLiteral("Send Again")});
    const int send = d->resendAlert->firstOtherButtonIndex();
    // The answer can come after the reader has gone, so the handler holds it weakly and reaches
    // the history through the locked reader instead of through `this`. The request and the entry
    // are captured as copies.
    d->resendAlert->handler = [weak = r.weakSelf(), send, request, entry](int index) {
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        ReaderHistory& history = self->linkHistory();
        if (!history.d->entries.isEmpty())
            history.d->entries.removeLast();
        if (index == send) {
            self->setSelectedViewType(entry.value(QStringLiteral("viewType")).toInt());
            self->loadRequest(request, false, true);
        }
    };
    d->resendAlert->show();
}
