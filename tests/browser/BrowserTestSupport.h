#pragma once
// Shared pieces of the in-app browser, authorization, subscription and developer tests: a shown window on the device, the
// loopback product server with the demo account signed in (with an access token), the application's
// web site pointed at that server, and the addresses handed to the desktop recorded instead of opened.
#include "screens/ScreenFixtures.h"
#include "support/SettingsOverrides.h"
#include "support/Wait.h"
#include "support/ui/ReferenceImage.h"

#include "data/DataOperationQueue.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/services/AppDelegateServices.h"
#include "data/services/DeviceServices.h"
#include "data/services/STWSharedDelegate.h"
#include "data/sync/APIRequest.h"
#include "data/sync/APIRequestQueue.h"
#include "data/sync/STWUser.h"
#include "data/sync/Sync.h"
#include "devserver/DevServer.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/UrlOpener.h"
#include "platform/ui/AlertView.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace browsertest {

// The device kind and the theme of a reference image.
struct Look {
    ui::Device::Kind kind;
    bool dark;
};
inline std::string lookName(const Look& l)
{
    return std::string(l.kind == ui::Device::Kind::Tablet ? "tablet" : "phone") + (l.dark ? "_dark" : "_light");
}
inline const auto kLooks = ::testing::Values(Look{ui::Device::Kind::Phone, false}, Look{ui::Device::Kind::Phone, true},
                                             Look{ui::Device::Kind::Tablet, false}, Look{ui::Device::Kind::Tablet, true});

// The data layer's device facts follow the kit's device (the application registers its own; tests use this).
class DeviceKind {
public:
    explicit DeviceKind(ui::Device::Kind kind)
    {
        auto device = std::make_shared<HeadlessDevice>();
        device->setPad(kind == ui::Device::Kind::Tablet);
        DeviceServices::setShared(device);
    }
    ~DeviceKind() { DeviceServices::setShared(nullptr); }
};

class SignedInSite {
public:
    explicit SignedInSite(ui::Device::Kind kind = ui::Device::Kind::Phone, bool dark = false) : device(kind), window(kind)
    {
        ui::Screen::main().widget()->show();
        setDefault(QStringLiteral("textStyle"), dark ? 1 : 0);
    }
    ~SignedInSite()
    {
        UrlOpener::setDesktopOpener({});
        UrlOpener::setDesktopHandlerQuery({});
        APIRequest::setServerURLs({}, {});
        overrides.clear();
        Reachability::reachabilityForInternetConnection()->clearStatusForTesting();
    }
    // Starts the server, signs "demo" in and points the web site at the server. False on failure.
    bool start()
    {
        if (!server.start())
            return false;
        APIRequest::setServerURLs(server.apiBaseUrl(), server.textServiceUrl());
        APIRequest::setPersistentConnections(false);
        STWUser::loggedInUser()->setUsername(QStringLiteral("demo"));
        STWUser::loggedInUser()->setAccessToken(server.addAccount(QStringLiteral("demo"), QStringLiteral("demo")));
        STWSharedDelegate::setMainDelegate(std::make_shared<HeadlessSharedDelegate>());
        AppDelegateServices::setShared(std::make_shared<HeadlessAppDelegate>());
        Reachability::reachabilityForInternetConnection()->setStatusForTesting(ReachableViaWiFi);
        if (!DataOperationQueue::createAndOpenDatabase(true))
            return false;
        if (!overrides.set(server.loopbackSettings()))
            return false;
        UrlOpener::setDesktopOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        return true;
    }
    // Waits for the server calls under way to end.
    void drain()
    {
        test::waitUntil([] { return APIRequestQueue::shared()->requests().operationCount() == 0
                                    && Sync::mainDelegate()->requests().operationCount() == 0; }, 10000);
    }

    DeviceKind device;
    screens_test::WindowFixture window;
    devserver::DevServer server;
    test::SettingsOverrides overrides;
    QList<QUrl> opened;
};

// Taps the middle of a kit view with a synthesised touch.
inline void tapView(const ui::View& view)
{
    const ui::Rect b = view.bounds();
    ui::Screen::main().tap(view.convertPointToView(ui::Point(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2), nullptr));
}

// The alert button titled `title` on screen, or null.
inline std::shared_ptr<ui::Button> alertButton(const ui::AlertView& alert, const QString& title)
{
    for (const auto& b : alert.buttons())
        if (b->titleForState(0) == title)
            return b;
    return nullptr;
}

// Taps the middle of the page's element `selector` with a synthesised touch (the page scaled to the view).
inline bool tapElement(ui::WebView& web, const QString& selector)
{
    const QString script = QStringLiteral(
        "(function(){var e=document.querySelector(%1);if(!e)return '';e.scrollIntoView({block:'center'});"
        "var r=e.getBoundingClientRect();return (r.left+r.width/2)+','+(r.top+r.height/2)+','+window.innerWidth;})()")
                               .arg(jsonString(selector));
    const QStringList xy = web.stringByEvaluatingJavaScriptFromString(script).split(',');
    if (xy.size() != 3 || xy[2].toDouble() <= 0)
        return false;
    const ui::Rect page = web.pageRect();
    const double scale = page.size.width / xy[2].toDouble();
    ui::Screen::main().tap(web.convertPointToView(
        ui::Point(page.origin.x + xy[0].toDouble() * scale, page.origin.y + xy[1].toDouble() * scale), nullptr));
    return true;
}

// Taps the element until `happened` holds (a loaded machine may still be settling the page when the first tap
// arrives); false when it never did within the deadline.
template <typename Condition>
bool tapElementUntil(ui::WebView& web, const QString& selector, Condition happened, int timeoutMs = 30000)
{
    return test::waitUntil([&] {
        if (!tapElement(web, selector))
            return false;
        return test::waitUntil(happened, 1500);
    }, timeoutMs);
}

} // namespace browsertest
