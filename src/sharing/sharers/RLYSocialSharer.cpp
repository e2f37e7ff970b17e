/*
 * Shares through a post composer that uses the accounts stored in the system. The base class holds
 * the flow, and the Facebook, Sina Weibo and Twitter classes supply the service type and the
 * address to post to. show() fills a composer with accounts, address, links and text and places it
 * in the sharer, which is then presented; the composer's completion handler ends the share and
 * closes the screen. The twin functions decide whether one of these sharers replaces an older one
 * for the same service.
 */
#include "sharing/sharers/RLYSocialSharer.h"

#include "data/extras/AppSettings.h"
#include "data/services/RLY.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/SystemAccounts.h"
#include "platform/sheets/PostComposeViewController.h"
#include "sharing/core/RLYHelper.h"
#include "sharing/core/RLYStatusText.h"

namespace {

QString socialText(const QString& text, const QStringList& arguments = {})
{
    return RLY::localizedFormat(text, arguments);
}

QUrl socialSettingURL(const QString& key, const QString& path)
{
    // Trailing slashes are cut because each path brings its own: a base ending in "/" or "//"
    // joined with "/me/feed" still has one slash between them.
    QString base = AppSettings::string(key);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

} // namespace

bool RLYSocialSharer::canShare() const
{
    const QString type = socialServiceType();
    return !type.isEmpty() && RLY::connected() && sheets::PostComposeViewController::isAvailableForServiceType(type);
}

bool RLYSocialSharer::isAuthorized()
{
    // Unlike canShare(), this leaves the network out: being offline does not make the account
    // count as missing.
    return sheets::PostComposeViewController::isAvailableForServiceType(socialServiceType());
}

void RLYSocialSharer::promptAuthorization()
{
    qCInfo(lcSharing) << "sharing: no system account for" << sharerTitle() << "; the share ends";
    if (!quiet())
        showAlert(socialText(QStringLiteral("No %@ Accounts"), {sharerTitle()}),
                  socialText(QStringLiteral("There are no %@ accounts set up on this computer. Add one in the system accounts and try again."),
                    {sharerTitle()}));
    // The alert depends on quiet(), the end does not: a quiet share is cancelled as well, so it is
    // not left open.
    sendDidCancel();
}

QString RLYSocialSharer::fittedStatus() const
{
    const QString type = socialServiceType();
    // Both numbers come from the composer for this service, so the text is fitted to the limits of
    // the place where it will be posted.
    return RLYStatusText::fitted(*item(), sheets::PostComposeViewController::characterLimit(type),
                                 sheets::PostComposeViewController::linkLength(type));
}

void RLYSocialSharer::show()
{
    const QString type = socialServiceType();
    auto composer = std::make_shared<sheets::PostComposeViewController>(type);
    // Laid out for the form sheet the sharing helper presents it in on a tablet.
    composer->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    composer->setAccounts(SystemAccounts::storedAccounts(type));
    composer->setStatusURL(statusURL());
    // The composer is placed in the sharer below, so a strong pointer in its handler would make
    // the two keep each other alive.
    std::weak_ptr<RLYSharer> weak = sharedAs<RLYSharer>();
    composer->completionHandler = [weak](sheets::PostComposeViewController::Result result) {
        auto sharer = weak.lock();
        // A share that has already ended, for example by an earlier answer, must not be ended
        // again.
        if (!sharer || sharer->hasEnded())
            return;
        if (result == sheets::PostComposeViewController::Result::Done)
            sharer->sendDidFinish();
        else
            sharer->sendDidCancel();
        // Asked first because the helper may be showing another sharer's screen by now, and hiding
        // the current one would close that.
        if (RLYHelper::currentHelper().hasScreenOf(sharer.get()))
            RLYHelper::currentHelper().hideCurrentViewController();
    };
    for (const QUrl& link : RLYStatusText::attachedLinks(*item()))
        composer->addURL(link);
    // An image goes with its title only.
    const QString status = fittedStatus();
    // Without a status, or when the text is not taken, the composer still opens; the result
    // decides only the log line.
    if (!status.isNull() && composer->setInitialText(status))
        qCDebug(lcSharing) << "Done" << status.size();
    // The composer is this share's screen: it goes into the sharer, which the helper presents, one sharing
    // screen at a time.
    setNavigationBarHidden(true, false);
    setViewControllers({composer}, false);
    presentScreen(sharedAs<RLYSharer>());
}

void RLYSocialSharer::prepareForSharingWithHandler(std::function<void()> handler)
{
    // Without an account type there is nothing to ask for, and the handler runs before this method
    // returns; otherwise it runs later. The title is copied for the log line, so the callback does
    // not need the sharer.
    const QString type = socialAccountType();
    if (type.isEmpty()) {
        handler();
        return;
    }
    // The store answers on the main queue; the handler runs whatever the answer.
    SystemAccounts::requestAccess(type, [handler = std::move(handler), title = sharerTitle()](bool granted) {
        if (!granted)
            qCInfo(lcSharing) << "sharing: no access to the" << title << "accounts";
        handler();
    });
}

QString RLYSocialSharer::twinOf(const QString& olderSharerId)
{
    if (olderSharerId == QLatin1String("RLYTwitter"))
        return QStringLiteral("RLYSocialTwitter");
    if (olderSharerId == QLatin1String("RLYFacebook"))
        return QStringLiteral("RLYSocialFacebook");
    // The null string stands for "no twin", and twinHides() answers false for it.
    return QString();
}

bool RLYSocialSharer::twinHides(const QString& olderSharerId)
{
    const QString twin = twinOf(olderSharerId);
    if (twin.isEmpty() || !RLYSharer::isRegistered(twin))
        return false;
    // The instance is made only to be asked. canShare() depends on the connection and on the
    // service being available, so the answer can change between calls: offline the twin cannot
    // share, and the older sharer is not hidden.
    const std::shared_ptr<RLYSharer> sharer = RLYSharer::make(twin);
    return sharer && sharer->canShare();
}

QString RLYSocialFacebook::socialServiceType() const
{
    return SystemAccounts::kFacebook;
}

QVariantMap RLYSocialFacebook::accountStoreOptions() const
{
    return {{QStringLiteral("appId"), AppSettings::string(QStringLiteral("FacebookAppID"))},
            {QStringLiteral("permissions"), QStringList{QStringLiteral("email"), QStringLiteral("publish_stream")}},
            {QStringLiteral("audience"), QStringLiteral("everyone")}};
}

QUrl RLYSocialFacebook::statusURL() const
{
    return socialSettingURL(QStringLiteral("FacebookGraphBaseURL"), QStringLiteral("/me/feed"));
}

QString RLYSocialSinaWeibo::socialServiceType() const
{
    return SystemAccounts::kSinaWeibo;
}

QUrl RLYSocialSinaWeibo::statusURL() const
{
    return socialSettingURL(QStringLiteral("SinaWeiboAPIBaseURL"), QStringLiteral("/2/statuses/update.json"));
}

QString RLYSocialTwitter::socialServiceType() const
{
    return SystemAccounts::kTwitter;
}

QUrl RLYSocialTwitter::statusURL() const
{
    return socialSettingURL(QStringLiteral("TwitterAPIBaseURL"), QStringLiteral("/1.1/statuses/update.json"));
}

void registerComposerSharers()
{
    // The ids must stay equal to those twinOf() returns, since twinHides() finds the classes by
    // them; with a different id the older sharer would no longer be hidden.
    RLYSharer::registerClass<RLYSocialFacebook>(QStringLiteral("RLYSocialFacebook"));
    RLYSharer::registerClass<RLYSocialSinaWeibo>(QStringLiteral("RLYSocialSinaWeibo"));
    RLYSharer::registerClass<RLYSocialTwitter>(QStringLiteral("RLYSocialTwitter"));
}
