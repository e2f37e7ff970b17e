// The engine learns URL schemes only before the application object exists: this test program registers the
// app's schemes, and one of its own ("stw-test", pages that never finish loading), while static objects are
// made, before the test main runs.
#include "platform/web/WebViewSchemes.h"

#include <QWebEngineUrlScheme>

namespace {
const bool g_schemesRegistered = [] {
    ui::registerWebViewSchemes();
    QWebEngineUrlScheme test("stw-test");
    test.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(test);
    return true;
}();
}
