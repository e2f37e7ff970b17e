/*
 * Hands a shared item to another installed application by opening a URL made from that
 * application's template. The differences between applications sit in one table, and app_ points
 * to the row in use; the getters answer from it and cope with a null one. canShare asks whether
 * the template's address can be opened, and sendAction opens the filled one, ending the share as
 * finished, failed or, after the offer of the store page, cancelled. The Chrome and Quotebook
 * sharers replace single steps: the template and URL in one, the title in the other.
 */
#include "sharing/sharers/RLYAppSharer.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/app/Application.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "screens/STWAppDetector.h"

#include <cstring>

namespace {

QString siteBase(const char* setting)
{
    // The setting wins; without it the built-in site depends on which of the two setting names was
    // asked for.
    QString base = AppSettings::string(QString::fromLatin1(setting));
    if (base.isEmpty())
        base = std::strcmp(setting, "FormerWebBaseURL") == 0 ? QStringLiteral("https://getstowly.com")
                                                              : QStringLiteral("https://stowly.com");
    // Callers append paths that begin with a slash, so the slashes at the end are cut: a base
    // ending in "//" and "/app/drafts" meet with a single slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

} // namespace

const std::vector<RLYAppSharer::AppTemplate>& RLYAppSharer::appTemplates()
{
    // A row reads: sharer id, title, menu title and whether that is localized, icon, URL template,
    // setting for the store page's site, store path, tablet store path, whether links are
    // shortened. A null menu title or icon falls back to the title, and a null tablet path to the
    // plain one. The rows live as long as the program and do not change, so pointers to them stay
    // good.
    static const std::vector<AppTemplate> templates{
        // The browser's template depends on its callback scheme (RLYAppChrome).
        {"RLYAppChrome", "Open in Google Chrome", "Google Chrome", false, "Chrome", nullptr, "WebBaseURL",
         "/app/chrome", nullptr, false},
        {"RLYAppDrafts", "Drafts", nullptr, false, nullptr,
         "drafts://x-callback-url/create?x-success=stowly%3A&x-error=stowly%3A&text=!TITLE! !URL!", "WebBaseURL",
         "/app/drafts", nullptr, true},
        {"RLYAppEchoFon", "Echofon", nullptr, false, nullptr, "twitterfonpro:///message/userlabel?!TITLE! !URL!",
         "FormerWebBaseURL", "/app/echofon", nullptr, true},
        {"RLYAppOmnifocus", "OmniFocus", nullptr, false, "Omnifocus", "omnifocus:///add?name=!TITLE!&note=!URL!",
         "FormerWebBaseURL", "/app/omniiphone", "/app/omniipad", false},
        {"RLYAppQuotebook", "Quotebook", nullptr, false, nullptr, "quotebook://add?quote=!TITLE!&source=!URL!",
         "WebBaseURL", "/app/quotebook", nullptr, false},
        {"RLYAppThings", "Things", nullptr, false, nullptr, "things:add?title=!TITLE!&notes=!URL!", "WebBaseURL",
         "/app/things", "/app/thingsipad", false},
        {"RLYAppTweetbot", "Tweetbot", nullptr, false, nullptr,
         "tweetbot:///post?callback_url=stowly%3A&text=!TITLE! !URL!", "FormerWebBaseURL", "/app/tweetbot",
         "/app/tweetbotipad", true},
        // Its template ("twit:///post?message=!TITLE! !URL!") was never used: with none, it is never offered.
        {"RLYAppTwittelator", "Twittelator Pro", "Twittelator", true, "Twittelator", nullptr, "FormerWebBaseURL",
         "/app/twittelator", nullptr, true},
        {"RLYAppTwitter", "Twitter for iPhone", "Open in Twitter", true, "Twitter",
         "tweetie://post?message=!TITLE! !URL!", "FormerWebBaseURL", "/app/tweetie", nullptr, true},
        {"RLYAppTwitterrific", "Twitterrific", nullptr, false, nullptr, "twitterrific:///post?message=!TITLE! !URL!",
         "WebBaseURL", "/app/twitterrific", nullptr, true},
    };
    return templates;
}

const RLYAppSharer::AppTemplate* RLYAppSharer::appTemplate(const char* sharerId)
{
    // Compares the characters and not the pointers, so an id from elsewhere matches as well; an
    // unknown id gives null.
    for (const AppTemplate& app : appTemplates())
        if (std::strcmp(app.sharerId, sharerId) == 0)
            return &app;
    return nullptr;
}

QString RLYAppSharer::sharerTitle() const
{
    return app_ ? QString::fromUtf8(app_->title) : QString(QLatin1String(""));
}

QString RLYAppSharer::sharerActionSheetTitle() const
{
    // For RLYAppTwitter the title is "Twitter for iPhone" and the menu says "Open in Twitter",
    // localized; RLYAppDrafts has no menu title and shows "Drafts" in both places.
    if (!app_ || !app_->actionSheetTitle)
        return sharerTitle();
    const QString title = QString::fromUtf8(app_->actionSheetTitle);
    return app_->localizedActionSheetTitle ? RLY::localizedFormat(title) : title;
}

QString RLYAppSharer::sharerIconName() const
{
    return app_ && app_->iconName ? QString::fromUtf8(app_->iconName) : sharerTitle();
}

bool RLYAppSharer::shouldSTWShorten() const
{
    return app_ && app_->shorten;
}

QString RLYAppSharer::urlTemplate() const
{
    return app_ && app_->urlTemplate ? QString::fromUtf8(app_->urlTemplate) : QString();
}

bool RLYAppSharer::canShare() const
{
    // The placeholders are still unfilled here, since no item is needed to ask whether an
    // application takes such an address. The empty test comes first, so a row without a template
    // is refused without asking.
    const QString pattern = urlTemplate();
    return !pattern.isEmpty() && STWAppDetector::sharedDetector().canOpenURL(QUrl(escapeTemplate(pattern)));
}

QString RLYAppSharer::iTunesLink() const
{
    if (!app_)
        return {};
    // On a tablet RLYAppThings leads to "/app/thingsipad", while RLYAppDrafts, which has no tablet
    // path, keeps "/app/drafts".
    const char* path = ui::Device::current().isTablet() && app_->tabletStorePath ? app_->tabletStorePath : app_->storePath;
    return siteBase(app_->storeSetting) + QString::fromLatin1(path);
}

void RLYAppSharer::sendAction(const QUrl& filled)
{
    setQuiet(true);
    // An address without a scheme is valid to QUrl but relative, and it names no application to
    // open.
    if (filled.isValid() && !filled.isRelative() && STWAppDetector::sharedDetector().canOpenURL(filled)) {
        // Finished only once the other application has the link.
        if (ui::Application::sharedApplication().openURL(filled)) {
            sendDidFinish();
            return;
        }
        // The application was reported as present, so this is a failure with a message and not an
        // offer to download it.
        qCWarning(lcSharing) << "sharing:" << sharerId() << "could not hand the link to the other application";
        const QString message = RLY::localizedFormat(QStringLiteral("%@ could not be opened."), {appName()});
        showAlert(RLY::localizedFormat(QStringLiteral("Error")), message);
        sendDidFailWithError(RLY::error(QStringLiteral("%@"), {message}));
        return;
    }
    // Kept in a member because the answer to the alert comes later, when alertClickedButtonAtIndex
    // opens it.
    pendingOutsideUrl_ = iTunesLink();
    auto alert = std::make_shared<ui::AlertView>(
        RLY::localizedFormat(QStringLiteral("Cannot Open %@"), {appName()}),
        RLY::localizedFormat(QStringLiteral("%@ is not installed.  Would you like to download it?"), {appName()}),
        nullptr, RLY::localizedFormat(QStringLiteral("Close")), QStringList{RLY::localizedFormat(QStringLiteral("Get App"))});
    // The running share keeps the sharer until the answer ends it.
    alert->handler = [weak = std::weak_ptr<RLYAppSharer>(sharedAs<RLYAppSharer>()),
                      other = alert->firstOtherButtonIndex()](int index) {
        // The locked pointer holds the sharer through the whole call, which still reads the store
        // link after it has ended the share. If the sharer is already gone, the answer does
        // nothing.
        if (auto self = weak.lock())
            self->alertClickedButtonAtIndex(index, other);
    };
    alert->show();
}

void RLYAppSharer::alertClickedButtonAtIndex(int index, int firstOtherIndex)
{
    // Either way nothing was shared: the store page is another matter.
    sendDidCancel();
    if (index != firstOtherIndex)
        return;
    // Strict parsing turns a malformed address down instead of repairing it. The share has already
    // ended here, so a failure is only logged.
    const QUrl store(pendingOutsideUrl_, QUrl::StrictMode);
    if (!store.isValid() || !ui::Application::sharedApplication().openURL(store))
        qCWarning(lcSharing) << "sharing: the store page of" << appName() << "could not be opened";
}

bool RLYAppChrome::canUseCallbackURL()
{
    return STWAppDetector::sharedDetector().canOpenURL(QUrl(QStringLiteral("googlechrome-x-callback://")));
}

QString RLYAppChrome::urlTemplate() const
{
    // This form takes a complete address for !URL!, and itemURL supplies one that already leads
    // through the site's redirect page.
    if (canUseCallbackURL())
        return QStringLiteral("googlechrome-x-callback://x-callback-url/open/?x-source=Stowly&x-success=stowly://&url=!URL!");
    // The browser's own schemes: "googlechromes" opens an HTTPS page, "googlechrome" a plain one (a loopback site).
    const QUrl site(siteBase("WebBaseURL"));
    const QString scheme = site.scheme() == QLatin1String("http") ? QStringLiteral("googlechrome://")
                                                                  : QStringLiteral("googlechromes://");
    return scheme + site.authority() + QStringLiteral("/redirect?url=!URL!");
}

Url RLYAppChrome::itemURL() const
{
    // Has to follow the same test as urlTemplate, so that the redirect is added exactly once: by
    // the template without the callback scheme, and by the URL built below with it. The item's URL
    // is encoded there because it becomes a query value.
    if (!canUseCallbackURL())
        return item()->URL();
    return Url(siteBase("WebBaseURL") + QStringLiteral("/redirect?url=") + RLY::encodeURLString(item()->URL()));
}

QString RLYAppQuotebook::titleValue() const
{
    // A quotedText value that is present wins even when it is empty; the title is used only when
    // there is none.
    const QVariant quoted = item()->customValueForKey(QStringLiteral("quotedText"));
    return quoted.isValid() ? quoted.toString() : item()->title();
}
