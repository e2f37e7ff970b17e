/*
 * Offers a URL found on the pasteboard for saving, once its way through a chain of tests is clear.
 * Pasteboard text becomes a QUrl, passes the tests on sign-in, host, scheme, current screen and
 * saveability, and is then looked up in the database by an operation whose callback opens the
 * popup. The hash in the user defaults links the runs: it is compared before the lookup, compared
 * again before the popup, and written once the popup is up. The state queries can be replaced by
 * injected functions, which take precedence over the defaults.
 */
#include "app/STWClipboardPrompt.h"

#include "data/DataOperationQueue.h"
#include "data/extras/StringAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/list/Action.h"
#include "data/list/GetItemOperation.h"
#include "data/services/AppDelegateServices.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "screens/MGNViewController.h"
#include "screens/TransientPopupView.h"
#include "webapp/MGNAppController.h"

namespace {

const QString kLastClipboardURLHashKey = QStringLiteral("lastClipboardURLHash");
const QString kShowClipboardPromptKey = QStringLiteral("showClipboardPrompt");

// The screen on top of the key window: the root, then whatever it presents, then a navigation stack's top.
std::shared_ptr<ui::ViewController> keyWindowTopScreen()
{
    auto window = ui::Screen::main().keyWindow();
    std::shared_ptr<ui::ViewController> top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

} // namespace

STWClipboardPrompt::STWClipboardPrompt() = default;

// A pending lookup holds only a weak pointer to m_alive and tests whether it has expired, so
// releasing this member is what keeps the callback from using a destroyed object.
STWClipboardPrompt::~STWClipboardPrompt()
{
    *m_alive = false;
}

bool STWClipboardPrompt::signedIn() const
{
    return m_signedIn ? m_signedIn() : STWUser::loggedInUser()->isLoggedIn();
}

bool STWClipboardPrompt::hasListHost() const
{
    return m_hasListHost ? m_hasListHost() : AppDelegateServices::shared()->webApp() != nullptr;
}

std::shared_ptr<ui::ViewController> STWClipboardPrompt::topScreen() const
{
    return m_topViewController ? m_topViewController() : keyWindowTopScreen();
}

QString STWClipboardPrompt::descriptionForURL(const QString& text)
{
    static const Regex scheme(QStringLiteral("https?:\\/\\/(www\\.)?"));
    return scheme.replace(text, QString());
}

void STWClipboardPrompt::checkPasteboardForURL()
{
    if (m_blocked)
        return;
    Pasteboard& pasteboard = Pasteboard::generalPasteboard();
    QUrl url = pasteboard.url();
    if (url.isEmpty()) {
        // A saveable URL with white space around it fits twice its length; longer text is not looked at.
        const QString text = pasteboard.string();
        if (text.size() > 2 * kMaxSaveableURLLength)
            return;
        const QString trimmed = text.trimmed();
        // Strict parsing rejects text with inner spaces, where the tolerant mode would repair it
        // into a URL. Empty text leaves `url` empty, which the next method drops.
        if (!trimmed.isEmpty())
            url = QUrl(trimmed, QUrl::StrictMode);
    }
    askToAddURLIfNecessary(url);
}

void STWClipboardPrompt::askToAddURLIfNecessary(const QUrl& url)
{
    if (!signedIn() || !hasListHost() || !url.isValid() || url.isEmpty())
        return;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;

    // topScreen() can return a navigation controller itself, so its top page is taken out here;
    // otherwise the page tests below would not see it.
    std::shared_ptr<ui::ViewController> top = topScreen();
    if (auto* navigation = dynamic_cast<ui::NavigationController*>(top.get()))
        top = navigation->topViewController();
    // No prompt over a walkthrough or over a page that has not reported ready (it has no name yet).
    if (auto* page = dynamic_cast<MGNAppController*>(top.get())) {
        const QString name = page->notificationName();
        if (name.isEmpty() || name.contains(QLatin1String("walkthrough")))
            return;
    }

    // Only what the list would save is offered (its own rule): the prompt's "Add" always adds.
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!saveableURL(text).isValid())
        return;
    // The hash covers the fully encoded text, the same text that is later saved, so both stand for
    // one spelling of the URL.
    const QString hash = SHA1Hash(text);
    if (UserDefaults::standardUserDefaults().stringForKey(kLastClipboardURLHashKey) == hash)
        return;

    auto lookup = std::make_shared<GetItemOperation>();
    // The lookup gets the decoded form: "a%20b" is searched as "a b", while the prompt and the
    // save keep the encoded text.
    lookup->arguments().insert(QStringLiteral("url"), QUrl::fromPercentEncoding(text.toUtf8()));
    std::weak_ptr<bool> alive = m_alive;
    // An "item" in the response means the URL is already in the list; an answer without one leads
    // to the offer.
    lookup->setCallback([this, alive, text, hash](const DataOperationPtr& done) {
        if (alive.expired() || done->response().contains(QStringLiteral("item")))
            return;
        offer(text, hash);
    });
    DataOperationQueue::mainQueue()->addOperation(lookup);
}

void STWClipboardPrompt::offer(const QString& text, const QString& hash)
{
    // Asked again because the screen may have changed while the lookup ran.
    std::shared_ptr<ui::ViewController> top = topScreen();
    if (!top)
        return;
    // The hash is read again: another lookup of the same URL may have offered it meanwhile.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.stringForKey(kLastClipboardURLHashKey) == hash)
        return;
    const double delay = defaults.boolForKey(kShowClipboardPromptKey) ? kPromptDelayAfterSignUp : kPromptDelay;
    // Held weakly so that a popup waiting for a tap does not keep the screen alive.
    std::weak_ptr<ui::ViewController> weakTop = top;
    auto popup = TransientPopupView::showInView(
        *top->view(), QStringLiteral("Add copied URL to your list?"), descriptionForURL(text), QStringLiteral("Add"),
        delay, [text, weakTop](TransientPopupView&) {
            QVariantMap context{{QStringLiteral("cxt_ui"), QStringLiteral("clipboard")}};
            // The top screen's context wins where both name a key.
            std::shared_ptr<ui::ViewController> screen = weakTop.lock();
            if (auto* navigation = dynamic_cast<ui::NavigationController*>(screen.get()))
                screen = navigation->topViewController();
            if (auto* mgn = dynamic_cast<MGNViewController*>(screen.get()))
                context.insert(mgn->actionContext());
            const QVariantMap data{{QStringLiteral("url"), text}};
            // The commit leaves the tap handler for a global queue, with its data copied by value,
            // so it needs neither the popup nor this object.
            dispatchGlobal(DispatchPriority::Default, [data, context] {
                Action::action(QStringLiteral("add"), data, context)->commitAction();
            });
        });
    m_popup = popup;
    // Written when the prompt is shown, not when it is accepted, so an ignored prompt counts as
    // offered. The key holds one hash, which the next offered URL replaces.
    defaults.setObject(hash, kLastClipboardURLHashKey);
}
