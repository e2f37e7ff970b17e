// The engine learns the app's URL schemes ("x-mgn-cmd" among them) only before the application object exists.
#include "platform/web/WebViewSchemes.h"
#include "sharing/sharers/RLYFacebook.h"

namespace {
[[maybe_unused]] const bool g_registered = (ui::addWebViewCustomSchemes(RLYFacebook::returnSchemes()), ui::registerWebViewSchemes(), true);
}
