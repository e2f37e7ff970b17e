#pragma once
// Small helpers the reader's files share: the device kind, script literals, the text of an address, the list
// screen behind the reader, the web-app pages opened over it and the reader behind a weak pointer. Main thread.
#include "data/list/Item.h"
#include "platform/ui/Responder.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <memory>

namespace ui {
class ViewController;
}

namespace readersupport {

bool isTablet();
// A script literal of a value, as JSON (never spliced in raw).
QString literal(const QVariant& value);
// The script calling a page function with these values, passed as JSON in one step ("f(1,\"a\");").
QString pageCall(const QString& function, const QVariantList& arguments);
// The address as text, percent-escapes decoded.
QString decodedText(const QUrl& url);
// The width of the fast-scroll strip at the right edge of the reader.
double scrollbarWidth();
// The list web-app host of the application as a screen; null when there is none.
std::shared_ptr<ui::ViewController> listHost();
// Opens a web-app page by file name with its page options over the reader, through the handler the application
// registered (`Reader::setShowPageHandler`); `whenClosed`, when given, runs once the page has closed. Nothing
// without a handler.
using ShowPage = std::function<void(const QString& fileName, const QVariantMap& pageOptions, std::function<void()> whenClosed)>;
void setShowPage(ShowPage handler);
void showPage(const QString& fileName, const QVariantMap& pageOptions, std::function<void()> whenClosed = {});
// Reads an item of the list again (`arguments`: "unique_id", "item_id" or "url"), on the database queue; `done`
// gets it (null when there is none) on the main thread.
void readItem(const QVariantMap& arguments, std::function<void(const std::shared_ptr<Item>&)> done);
// The object a weak responder pointer points to, as its own type; null once it has gone.
template <class T>
std::shared_ptr<T> locked(const std::weak_ptr<ui::Responder>& weak)
{
    return std::static_pointer_cast<T>(weak.lock());
}

} // namespace readersupport
