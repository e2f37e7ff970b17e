#pragma once
// Turns a page name into the screen that shows it: a native screen for the fixed names, a mail composer for
// "email", the in-app browser (or the system, for "externalurl") for a name with a "urlType" in its transition
// info, otherwise a new web-app host loading the page file of that name. It only makes the screen; presenting
// it is the caller's work. Main thread.
//
// The native screens and the in-app browser belong to other parts of the program, which register how they
// are made; a fixed name whose screen is not registered gives no screen.
#include "platform/net/UrlRequest.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace ui {
class ViewController;
}

class STWRouter {
public:
    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>(const QVariantMap& pageOptions)>;
    using BrowserFactory = std::function<std::shared_ptr<ui::ViewController>(const UrlRequest& request, const QString& doneTitle)>;

    static STWRouter& sharedRouter();
    // Makes this router the one "showPage" asks.
    static void install();

    std::shared_ptr<ui::ViewController> viewControllerNamed(const QString& name, const QVariantMap& pageOptions,
                                                            const QVariantMap& transitionInfo);

    // The fixed names, in the order they are compared.
    static const QStringList& nativeScreenNames();
    // How the screen for one of the fixed names is made (it decides whether it takes the page options).
    void registerNativeScreen(const QString& name, ScreenFactory factory);
    bool hasNativeScreen(const QString& name) const { return m_native.contains(name); }
    void setBrowserFactory(BrowserFactory factory);

    // The signed-in account page request for "accounturl": a POST to the website's "goto" page.
    static UrlRequest accountPageRequest(const QUrl& url);
    // "externalurl": web and mail addresses go to the system at once; any other scheme only once the user
    // agrees.
    static void openExternalURL(const QUrl& url);
    static bool isWebScheme(const QString& scheme);
    // The body of the "email" page: the message, then the support lines when asked for.
    static QString emailBody(const QVariantMap& pageOptions);

private:
    // Registers the fixed screens that need nothing from the program: "login.html" (the first-run sign-in
    // screen), "tags.html" (the list's tag filter) and "options-mobile.html" (the settings pages).
    STWRouter();
    QHash<QString, ScreenFactory> m_native;
    BrowserFactory m_browser;
};
