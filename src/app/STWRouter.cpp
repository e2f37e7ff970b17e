/*
 * Turns a page name into the screen that shows it. viewControllerNamed tries the native screens,
 * then the mail composer, then addresses marked with "urlType", then the authorization pages, and
 * leaves the rest to the general web app page. The constructor fills the table of native screens,
 * and install makes the shared router answer the web layer's page requests. A null result means
 * there is nothing to present: the address was handed outside, refused, or no factory is set.
 */
#include "app/STWRouter.h"

#include "account/STWAvatarPickerViewController.h"
#include "account/STWAvatarPreviewView.h"
#include "account/STWEditAccountViewController.h"

#include "app/STWAuthorizationController.h"
#include "app/STWSplashScreenViewController.h"
#include "platform/foundation/MainQueue.h"
#include "webapp/WebContentController.h"
#include "webapp/WebViewController.h"

#include "data/extras/AppSettings.h"
#include "data/extras/BundleHelpers.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/TextHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/sync/STWUser.h"
#include "offline/AppCache.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "platform/services/UrlOpener.h"
#include "platform/sheets/MailComposeViewController.h"
#include "platform/ui/Screen.h"
#include "webapp/ClosePage.h"
#include "webapp/STWJSONListViewController.h"
#include "webapp/STWTagsViewController.h"
#include "webapp/SupportMail.h"
#include "webapp/WebAppRouting.h"

STWRouter& STWRouter::sharedRouter()
{
    static STWRouter router; // made once, thread-safe
    return router;
}

// Registers five of the eight names in nativeScreenNames. "notifications",
// "developer-reverse-auth.html" and "subscriptions-mobile.html" depend on a registerNativeScreen
// call from elsewhere; without one they give a warning and null.
STWRouter::STWRouter()
{
    registerNativeScreen(QStringLiteral("login.html"), [](const QVariantMap&) {
        return MGNViewController::make<STWSplashScreenViewController>();
    });
    registerNativeScreen(QStringLiteral("tags.html"), [](const QVariantMap&) {
        return std::static_pointer_cast<ui::ViewController>(MGNViewController::make<STWTagsViewController>());
    });
    registerNativeScreen(QStringLiteral("options-mobile.html"), [](const QVariantMap& options) {
        return std::static_pointer_cast<ui::ViewController>(STWJSONListViewController::screenWithPageOptions(options));
    });
    registerNativeScreen(QStringLiteral("login-edit-mobile.html"), [](const QVariantMap&) {
        return std::static_pointer_cast<ui::ViewController>(MGNViewController::make<STWEditAccountViewController>());
    });
    // The avatar picker: its preview starts from the address it is given ("preview"), else the user's avatar.
    registerNativeScreen(QStringLiteral("avatar-picker"), [](const QVariantMap& options) {
        // The view is requested just for its effect, before the preview inside the picker is used,
        // so keep this order.
        auto picker = MGNViewController::make<STWAvatarPickerViewController>();
        (void)picker->view();
        QUrl preview(options.value(QStringLiteral("preview")).toString());
        if (preview.isEmpty())
            preview = STWUser::loggedInUser()->avatarURL();
        picker->avatarPreview()->setImageURL(preview);
        return std::static_pointer_cast<ui::ViewController>(picker);
    });
    // The account screen's avatar opens the picker only once a picker screen is registered here.
    STWEditAccountViewController::setAvatarPickerFactory([](const QUrl& preview) -> std::shared_ptr<ui::ViewController> {
        // The shared router is fetched when the avatar is tapped, not while this constructor runs:
        // asking for it here would re-enter the initialization of the static that is being built.
        // The address travels as text in "preview", and the factory above parses it back.
        STWRouter& router = sharedRouter();
        if (!router.hasNativeScreen(QStringLiteral("avatar-picker")))
            return nullptr;
        return router.viewControllerNamed(QStringLiteral("avatar-picker"), {{QStringLiteral("preview"), preview.toString()}}, {});
    });
}

void STWRouter::install()
{
    // The shared router is looked up on each request, so screens registered after install are
    // found as well.
    webapp::setPageRouter([](const QString& name, const QVariantMap& options, const QVariantMap& info) {
        return sharedRouter().viewControllerNamed(name, options, info);
    });
}

// Decides which names are answered natively. Registering a factory is not enough: a name missing
// from this list is never looked up in m_native by viewControllerNamed.
const QStringList& STWRouter::nativeScreenNames()
{
    static const QStringList names{QStringLiteral("notifications"),        QStringLiteral("avatar-picker"),
                                   QStringLiteral("login-edit-mobile.html"), QStringLiteral("developer-reverse-auth.html"),
                                   QStringLiteral("options-mobile.html"),  QStringLiteral("subscriptions-mobile.html"),
                                   QStringLiteral("tags.html"),            QStringLiteral("login.html")};
    return names;
}

void STWRouter::registerNativeScreen(const QString& name, ScreenFactory factory)
{
    // A second registration under the same name replaces the first, which is how a default from
    // the constructor can be overridden.
    m_native.insert(name, std::move(factory));
}

void STWRouter::setBrowserFactory(BrowserFactory factory)
{
    m_browser = std::move(factory);
}

QString STWRouter::emailBody(const QVariantMap& pageOptions)
{
    const QString message = stringValue(pageOptions.value(QStringLiteral("message")));
    if (!boolValue(pageOptions.value(QStringLiteral("includeSupportData"))))
        return message;
    const QStringList lines = webapp::supportLines(STWUser::loggedInUser()->username());
    // The message "Hi" with support lines "a" and "b" gives "Hi<br/><br/>a<br/>b". Both values go
    // into one arg call, so a "%2" typed in the message is left as it is.
    return QStringLiteral("%1<br/><br/>%2").arg(message, lines.join(QStringLiteral("<br/>")));
}

bool STWRouter::isWebScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// Web and mail addresses open directly, whereas something like "tel:123" goes through the question
// first.
void STWRouter::openExternalURL(const QUrl& url)
{
    if (isWebScheme(url.scheme()) || url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0) {
        UrlOpener::openURL(url);
        return;
    }
    // Any other scheme hands the address to another program: the user says so first.
    WebViewController::askToOpenOutside(url);
}

UrlRequest STWRouter::accountPageRequest(const QUrl& url)
{
    return WebContentController::gotoRequest(url.path().mid(1));
}

// The order of the tests matters: a native name wins even when "urlType" is present, and "email"
// is matched before the name is read as an address.
std::shared_ptr<ui::ViewController> STWRouter::viewControllerNamed(const QString& name, const QVariantMap& pageOptions,
                                                                    const QVariantMap& transitionInfo)
{
    if (nativeScreenNames().contains(name)) {
        const ScreenFactory factory = m_native.value(name);
        if (!factory)
            qCWarning(lcApp) << "No screen is registered for" << name;
        return factory ? factory(pageOptions) : nullptr;
    }
    if (name == QLatin1String("email")) {
        // Where the device cannot send mail, no composer is built and the caller gets null.
        if (!sheets::MailComposeViewController::canSendMail())
            return nullptr;
        auto mail = std::make_shared<sheets::MailComposeViewController>();
        mail->setMessageBody(emailBody(pageOptions), true);
        const QString to = stringValue(pageOptions.value(QStringLiteral("to")));
        if (!to.isEmpty())
            mail->setToRecipients({to});
        mail->setSubject(stringValue(pageOptions.value(QStringLiteral("subject"))));
        mail->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
        // The composer owns its completion, so a strong pointer in there would keep the composer
        // alive for good.
        std::weak_ptr<sheets::MailComposeViewController> weak = mail;
        mail->setCompletion([weak](MailComposeResult) {
            if (auto m = weak.lock())
                mgn::close(*m);
        });
        return mail;
    }
    if (transitionInfo.contains(QStringLiteral("urlType"))) {
        // The name is a URL only when it says its scheme: "foo" is no host and "/x" no file.
        const Url parsed = URLWithStringEncode(name);
        // An address that fails to parse becomes an empty QUrl, so the scheme test below refuses
        // both cases.
        const QUrl url = parsed.isValid() ? parsed.toQUrl() : QUrl();
        if (url.scheme().isEmpty()) {
            qCWarning(lcApp) << "A page asked for an address that is not one:" << name;
            return nullptr;
        }
        const QString type = stringValue(transitionInfo.value(QStringLiteral("urlType")));
        if (type == QLatin1String("externalurl")) {
            openExternalURL(url);
            // The address is opened or asked about elsewhere, so there is no screen to return.
            return nullptr;
        }
        // The in-app browser shows web pages only.
        if (!isWebScheme(url.scheme()))
            return nullptr;
        // An account address is rebuilt from its path as a goto request; other types load the
        // address as given.
        const UrlRequest request = type == QLatin1String("accounturl") ? accountPageRequest(url) : UrlRequest(url);
        // The title sits one level down: {"doneButton": {"title": "Close"}} gives "Close".
        const QString doneTitle = stringValue(pageOptions.value(QStringLiteral("doneButton")).toMap().value(QStringLiteral("title")));
        return m_browser ? m_browser(request, doneTitle) : nullptr;
    }
    // The two authorization pages have hosts of their own (the name must begin with theirs).
    if (name.indexOf(QLatin1String("authorize.html")) == 0 || name.indexOf(QLatin1String("login-authorize-mobile")) == 0) {
        std::shared_ptr<STWAuthorizationController> host;
        if (name.indexOf(QLatin1String("authorize.html")) == 0)
            host = MGNViewController::make<STWAuthorizationController>();
        else
            host = MGNViewController::make<STWAuthorizationLoginController>();
        host->setPageOptions(pageOptions);
        // Loading is put off until after this call has returned the host, with its options already
        // set. The closure holds the host strongly, so it survives until then even if the caller
        // lets go of it.
        performAfter(0.001, [host, name] { host->loadFileNamed(name); });
        return host;
    }
    // The remaining names get their page options here; transitionInfo is not passed along.
    return webapp::webAppPageNamed(name, pageOptions);
}
