/*
 * Shows a web page under a toolbar of its own, in place of the navigation bar. The first request
 * is either the address itself or a sign-in POST that names the address as its target. The toolbar
 * is built at the first appearance and kept; later appearances refresh its back item, width and
 * title. Loads can end and a done title can be set before the toolbar exists, so those paths check
 * for it and the appearance catches up.
 */
#include "webapp/WebContentController.h"

#include "data/extras/AppSettings.h"
#include "data/extras/DefaultsHelpers.h"
#include "data/extras/UrlAdditions.h"
#include "data/sync/STWUser.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/ui/NavigationController.h"
#include "webapp/ClosePage.h"

namespace {
// The key by which `setDoneButtonTitle` finds a button it added earlier.
const QString kDoneItemName = QStringLiteral("done");
}

UrlRequest WebContentController::gotoRequest(const QString& page)
{
    QUrl target(AppSettings::string(QStringLiteral("WebBaseURL"), QStringLiteral("https://stowly.com"))
                + QStringLiteral("/goto"));
    // The target is escaped before it joins the query, so an "&" within it doesn't start a second
    // parameter; strict mode keeps QUrl from repairing the encoded text.
    target.setQuery(QStringLiteral("page=") + percentEscape(page), QUrl::StrictMode);
    UrlRequest request(target);
    request.setHttpMethod(QStringLiteral("POST"));
    // The password is the account's one stored item of the keychain (an earlier version's, kept until it is
    // exchanged for a token); a password is never stored otherwise. An absent user name or password is sent
    // empty: the site then shows its own sign-in form.
    const QString user = STWUser::loggedInUser()->username();
    // Without a user name the keychain isn't read at all.
    const QString password = user.isEmpty() ? QString() : keychainPassword(QLatin1String(STWUser::kKeychainPasswordAccount));
    request.setHttpBody(formEncode({{QStringLiteral("username"), user}, {QStringLiteral("password"), password}}).toUtf8());
    return request;
}

std::shared_ptr<WebContentController> WebContentController::controllerWithURL(const QUrl& url, bool login)
{
    // With `login` the web view first goes to the site's "/goto" page, and `url` travels only as
    // its parameter.
    const UrlRequest request = login ? gotoRequest(URLWithStringEncode(url.toString()).absoluteString()) : UrlRequest(url);
    return MGNViewController::make<WebContentController>(request);
}

void WebContentController::load()
{
    WebViewController::load();
    // The back item built in `viewWillAppear` closes the screen through this action name, so the
    // two must match.
    setAction(QStringLiteral("MGN_close"), [this](const QVariant&) { mgn::close(*this); });
    setAction(QStringLiteral("handleDone"), [this](const QVariant&) { handleDone(); });
}

void WebContentController::makeToolbar()
{
    m_toolbar = MGNToolbar::toolbarFromDictionary({{QStringLiteral("name"), QStringLiteral("toolbar")}});
    m_toolbar->setItems({backButtonItem(), MGNBarButtonItem::space(false, -1)});
    m_toolbar->setTitle(QStringLiteral(" "));
    if (auto label = m_toolbar->titleLabel()) {
        label->setAdjustsFontSizeToFitWidth(true);
        // Lets a long title shrink to 12 points and no further: a 20-point font gives 0.6, and one
        // of 12 points or less gives 1, no shrinking.
        label->setMinimumScaleFactor(12.0 / std::max(12.0, label->font().pointSize()));
    }
    m_toolbar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    view()->addSubview(m_toolbar);
    const double height = m_toolbar->frame().size.height;
    auto scroll = webView()->scrollView();
    // The toolbar lies over the web view, so the page is inset by its height. The offset must move
    // too: with a height of 44, the page's top shows just below the bar at offset -44.
    scroll->setContentInset(ui::EdgeInsets(height, 0, 0, 0));
    scroll->setScrollIndicatorInsets(ui::EdgeInsets(height, 0, 0, 0));
    scroll->setContentOffset(ui::Point(0, -height));
    // Applies a title given before the toolbar was there; null means none was given.
    if (!m_doneTitle.isNull())
        setDoneButtonTitle(m_doneTitle);
}

void WebContentController::viewWillAppear(bool animated)
{
    WebViewController::viewWillAppear(animated);
    if (!m_toolbar)
        makeToolbar();
    // On a pushed screen the first item goes back, titled after the screen below (or "Back").
    auto* nav = navigationController();
    // More than one controller on the stack means there is a screen below to return to.
    if (nav && nav->viewControllers().size() > 1) {
        auto items = m_toolbar->items();
        const QString title = m_parentTitle.isEmpty() ? localizedString(QStringLiteral("Back")) : m_parentTitle;
        auto back = MGNBarButtonItem::withTitle(title, static_cast<int>(ui::BarButtonItemStyle::Bordered), 0, this,
                                                QStringLiteral("MGN_close"),
                                                [this](MGNBarButtonItem&) { performAction(QStringLiteral("MGN_close")); });
        back->setType(MGNItemBack);
        // The first slot holds the back item from `makeToolbar` or from an earlier appearance, so
        // it is replaced and never added to.
        if (!items.empty())
            items[0] = back;
        m_toolbar->setItems(items);
    }
    ui::Rect frame = m_toolbar->frame();
    frame.size.width = view()->bounds().size.width;
    m_toolbar->setFrame(frame);
    // Runs after the items are set, so the title written here is the one that remains. It also
    // covers a load that ended before the toolbar existed.
    if (!webView()->isLoading() && !webView()->request().url().isEmpty())
        updateTitle(); // the page kept from an earlier appearance
    else
        m_toolbar->setTitle(localizedString(QStringLiteral("Loading...")));
    if (nav)
        nav->setNavigationBarHidden(true, false);
}

void WebContentController::updateTitle()
{
    if (m_toolbar)
        m_toolbar->setTitle(webView()->stringByEvaluatingJavaScriptFromString(QStringLiteral("document.title")));
}

void WebContentController::webViewDidFinishLoad(ui::WebView* webView)
{
    WebViewController::webViewDidFinishLoad(webView);
    updateTitle();
}

void WebContentController::didFailLoadWithError(ui::WebView* webView, const UrlError& error)
{
    WebViewController::didFailLoadWithError(webView, error);
    // A cancelled load leaves the shown title alone; after other errors the title follows whatever
    // document the view now holds.
    if (error.code != UrlError::Cancelled)
        updateTitle();
}

void WebContentController::handleDone()
{
    // A handler takes the place of closing, so the screen stays open unless the handler closes it.
    if (m_doneHandler)
        m_doneHandler();
    else
        mgn::close(*this);
}

void WebContentController::setDoneButtonTitle(const QString& title)
{
    // Stored before the toolbar check, so an early call isn't lost.
    m_doneTitle = title;
    if (!m_toolbar)
        return;
    MGNBarButtonItemPtr done = m_toolbar->itemByName(kDoneItemName);
    // The button is added only once; later calls just change its title.
    if (!done) {
        done = MGNBarButtonItem::withTitle(localizedString(QStringLiteral("Done")),
                                           static_cast<int>(ui::BarButtonItemStyle::Done), 0, this,
                                           QStringLiteral("handleDone"), [this](MGNBarButtonItem&) { handleDone(); });
        done->setName(kDoneItemName);
        auto items = m_toolbar->items();
        items.push_back(done);
        // The title is read before the items are replaced and set again afterwards, so the page's
        // title stays on show.
        const QString shownTitle = m_toolbar->title();
        m_toolbar->setItems(items);
        m_toolbar->setTitle(shownTitle);
    }
    done->setCustomTitle(title);
}
