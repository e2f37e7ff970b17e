#pragma once
// Small helpers the reader's files share: the device kind, script literals, the text of an address, the list
// screen behind the reader and the reader behind a weak pointer. Main thread.
#include "platform/ui/Responder.h"

#include <QString>
#include <QUrl>
#include <QVariant>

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
// The object a weak responder pointer points to, as its own type; null once it has gone.
template <class T>
std::shared_ptr<T> locked(const std::weak_ptr<ui::Responder>& weak)
{
    return std::static_pointer_cast<T>(weak.lock());
}

} // namespace readersupport
