#pragma once
// Script shortcuts on every web view of the program. Main thread; never inside an engine callback (a nested
// evaluation there does not return).
#include "platform/ui/Geometry.h"

#include <QString>
#include <QVariantList>

namespace ui {
class WebView;
}

namespace mgn {

// Evaluates the script made from `format` with %1, %2... replaced by the arguments written as JSON (a text
// arrives quoted and escaped, never as script of its own) and returns the script's value as text.
QString js(ui::WebView& webView, const QString& format, const QVariantList& arguments = {});
// The page's window.innerWidth and window.innerHeight, as whole numbers.
ui::Size windowSize(ui::WebView& webView);

} // namespace mgn
