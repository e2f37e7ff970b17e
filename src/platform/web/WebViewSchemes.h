#pragma once
// The application's own URL schemes as the web view sees them: page-to-app command schemes ("x-mgn-cmd",
// "ismgn") and the app's link schemes. The engine only hands navigations to such URLs to the navigation hook
// when they were registered before the application object was made, so the application's main (and the web
// view's test main) call `registerWebViewSchemes()` first thing.
#include <QStringList>

namespace ui {

// Registers every scheme of `webViewCustomSchemes()` with the engine. Call before the QApplication exists;
// later calls do nothing.
void registerWebViewSchemes();
bool webViewSchemesRegistered();

// Lower-case scheme names: the built-in ones and those added.
const QStringList& webViewCustomSchemes();
// Adds schemes whose addresses pages return to (a service's sign-on return, "fb<application id>"): call before
// `registerWebViewSchemes`; later calls do nothing.
void addWebViewCustomSchemes(const QStringList& schemes);

} // namespace ui
