// The engine learns the app's URL schemes ("ismgn", "x-mgn-cmd") only before the application object exists.
#include "platform/web/WebViewSchemes.h"

namespace {
const bool g_schemesRegistered = [] {
    ui::registerWebViewSchemes();
    return true;
}();
}
