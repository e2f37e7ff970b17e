#include "reader/ReaderCommands.h"

#include "reader/Reader.h"
#include "reader/ReaderActions.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderLoading.h"
#include "reader/ReaderMedia.h"
#include "reader/ReaderPaging.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"

#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/sync/Subscriptions.h"
#include "offline/AppAsset.h"
#include "platform/app/Application.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SortedTable.h"
#include "platform/ui/ActionSheet.h"
#include "platform/web/ConfinedFileScheme.h"
#include "screens/MGNToast.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <string_view>

using readersupport::literal;

namespace {

Reader::ReportStarter& reportStarter()
{
    static Reader::ReportStarter starter;
    return starter;
}

// The support page for reporting an article that saved badly, as the reader compares addresses: upper-cased.
QString reportPageKey()
{
    const QUrl page(AppSettings::string(QStringLiteral("ReportPageURL")));
    return page.isValid() && !page.isRelative() ? page.toString(QUrl::FullyEncoded).toUpper() : QString();
}

// The web-app folder holding the templates.
QString templatesFolder()
{
    const QString article = AppAsset::localPathForLiteral(QStringLiteral("article-mobile.html"));
    return article.isEmpty() ? QString() : QFileInfo(article).absolutePath();
}

// The login page of the shown page's site when a login template knows it, else the subscription sites; once
// that page has closed, the item loads again (a site signed in to there now gives its full text).
void showSubscriptions(Reader& r)
{
    const QString host = r.URLloaded().host();
    if (host.isEmpty())
        return;
    const auto whenClosed = [weak = r.weakSelf()] {
        if (auto self = readersupport::locked<Reader>(weak))
            self->refresh(true);
    };
    const QVariantMap loginTemplate = Subscriptions::currentSubscriptions()->templateForHost(host);
    if (loginTemplate.isEmpty()) {
        readersupport::showPage(QStringLiteral("subscriptions-mobile.html"), {}, whenClosed);
        return;
    }
    readersupport::showPage(QStringLiteral("subscriptions-login-mobile.html"),
                            {{QStringLiteral("host"), loginTemplate.value(QStringLiteral("host"))},
                             {QStringLiteral("hostName"), loginTemplate.value(QStringLiteral("name"))},
                             {QStringLiteral("userLabel"), loginTemplate.value(QStringLiteral("userLabel"))}},
                            whenClosed);
}

// The address a command carries, unsafe characters escaped; none when it is no address.
std::optional<QUrl> commandAddress(const QString& text)
{
    const Url target = URLWithStringEncode(text);
    if (!target.isValid())
        return std::nullopt;
    return QUrl(target.absoluteString());
}

// The parts of a command: its word (upper-cased), then its arguments, as sent.
using Parts = QStringList;

// How many parts a command takes (its word included); 0: any number.
struct PartRule {
    int count;
    bool accepts(qsizetype parts) const { return count == 0 || parts == count; }
};
constexpr PartRule any{0};
constexpr PartRule exactly(int count)
{
    return {count};
}

struct Command {
    std::string_view word;
    PartRule parts;
    void (*handler)(Reader&, const Parts&);
};

// The whole table, sorted by word. A handler runs only when the part count fits its rule.
constexpr Command kCommands[] = {
    {"ERROR", exactly(1), [](Reader& r, const Parts&) { r.loading().showErrorGoBack(); }},
    {"FORCEARTICLE", exactly(2), [](Reader& r, const Parts& p) {
        if (const auto target = commandAddress(p[1])) {
            r.loading().setRefreshNextLiveText(true);
            r.setSelectedViewType(1);
            r.loadRequest(UrlRequest(*target), true, false);
        }
    }},
    {"FORCEBROWSER", exactly(2), [](Reader& r, const Parts& p) {
        // Opened outside the app; a link of the publisher's message counts as the message's click.
        if (const auto target = commandAddress(p[1])) {
            r.actions().checkPublisherMessageAction(*target, 0);
            ui::Application::sharedApplication().openURL(*target);
        }
    }},
    {"FORCEWEB", exactly(2), [](Reader& r, const Parts& p) {
        if (const auto target = commandAddress(p[1])) {
            r.setSelectedViewType(2);
            r.loadRequest(UrlRequest(*target), true, false);
        }
    }},
    {"FREEZE", exactly(1), [](Reader& r, const Parts&) {
        r.paging().freeze();
        r.js(QStringLiteral("article.didFreeze()"));
    }},
    {"IMG", exactly(2), [](Reader& r, const Parts& p) {
        bool ok = false;
        const int imageId = p[1].toInt(&ok);
        if (ok)
            r.media().openImageViewer(imageId);
    }},
    {"LINKIMG", exactly(3), [](Reader& r, const Parts& p) {
        // The link as the article wrote it: a relative one belongs to the article's address, not the template's.
        const Url resolved = URLWithStringEncode(p[2].trimmed(), Url(r.addressShown().toString(QUrl::FullyEncoded)));
        const QUrl link(resolved.absoluteString());
        if (!resolved.isValid() || (link.scheme() != QLatin1String("http") && link.scheme() != QLatin1String("https")))
            return;
        auto sheet = std::make_shared<ui::ActionSheet>(link.toString(QUrl::FullyEncoded), nullptr, QStringLiteral("Cancel"),
                                                       QString(), QStringList{QStringLiteral("Open Link"), QStringLiteral("View Image")});
        const int first = sheet->firstOtherButtonIndex();
        const int imageId = p[1].toInt();
        sheet->handler = [weak = r.weakSelf(), link, first, imageId](int index) {
            auto reader = readersupport::locked<Reader>(weak);
            if (reader && index == first)
                reader->loadRequest(UrlRequest(link), true, false);
            else if (reader && index == first + 1)
                reader->media().openImageViewer(imageId);
        };
        sheet->showInView(r.view().get());
        r.controls().keepSheet(sheet);
    }},
    {"LOGIN", exactly(1), [](Reader& r, const Parts&) { showSubscriptions(r); }},
    {"PAGETOREALTOP", exactly(1), [](Reader& r, const Parts&) {
        r.webView()->scrollView()->setContentOffset(ui::Point(0, r.layout().zeroY()), false);
        r.js(QStringLiteral("article.didPageToRealTop()"));
        r.paging().setIsPaging(true);
    }},
    {"PAGINATION", exactly(2), [](Reader& r, const Parts& p) {
        const QString on = p[1].trimmed();
        r.paging().setIsPaging(on.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || on == QLatin1String("1"));
    }},
    {"PMV", exactly(1), [](Reader& r, const Parts&) { r.actions().messageViewed(); }},
    {"READY", any, [](Reader& r, const Parts& p) {
        // An article view is ready only once its article was handed to the template: a word before that is not
        // this load's (a navigation the page being left asked for, told after the new template came in).
        if (r.viewTypeLoading() == 1 && !r.loaded() && !r.loading().articleHandedOver())
            return;
        r.loading().loadingCompleted();
        if (p.size() == 2)
            r.actions().setMessage(p[1]);
    }},
    {"TOAST", exactly(2), [](Reader& r, const Parts& p) { MGNToast::currentToast()->displayMessage(p[1], r.view().get()); }},
    {"TOGGLEFULLSCREEN", exactly(1), [](Reader& r, const Parts&) { r.setFullscreen(!r.fullscreen(), false); }},
    {"UNFREEZE", exactly(1), [](Reader& r, const Parts&) { r.paging().unfreeze(); }},
    {"VIDEOLOADERROR", exactly(1), [](Reader& r, const Parts&) {
        r.loading().showTryAgainError(QStringLiteral("Could not play"),
                                      QStringLiteral("Sorry, we could not load the specified video."), true);
    }},
    {"WEB", exactly(1), [](Reader& r, const Parts&) {
        r.setSelectedViewType(2);
        r.loading().setPendingUIContextForOpen(QStringLiteral("link_switch_view"));
        r.refresh(false);
    }},
};

static_assert(sortedAndUnique(kCommands, &Command::word), "the command table is kept sorted by word");

} // namespace

ReaderCommands::ReaderCommands(Reader& reader) : m_reader(reader) {}

void Reader::setReportStarter(ReportStarter starter)
{
    reportStarter() = std::move(starter);
}

bool ReaderCommands::isOurTemplate(const QUrl& pageUrl)
{
    if (!pageUrl.isLocalFile())
        return false;
    const QString folder = templatesFolder();
    if (folder.isEmpty())
        return false;
    const QString path = QFileInfo(pageUrl.toLocalFile()).absoluteFilePath();
    return path.startsWith(folder + QLatin1Char('/'));
}

bool ReaderCommands::isOwnTemplate(const ui::WebView::Document& document) const
{
    const auto web = m_reader.webView();
    return m_reader.viewTypeLoading() != 2 && web->isOwnDocument(document) && isOurTemplate(document.url);
}

bool ReaderCommands::shouldStartLoadWithRequest(const UrlRequest& request, ui::WebViewNavigationType type)
{
    Reader& r = m_reader;
    if (m_ignoreLinks) {
        m_ignoreLinks = false;
        return false;
    }
    const QUrl url = request.url();
    if (!url.isValid() || url.isRelative())
        return false;
    if (url.scheme().compare(QLatin1String("ismgn"), Qt::CaseInsensitive) == 0) {
        // A command counts only when a script of a template's own main frame sends it while a template shows:
        // never from a link the user taps, a frame inside the page, or a web page. The template is the document
        // the current load committed: not the page being left while the template loads (it holds the frame until
        // the template commits), nor the template of an earlier load, whose commands are dropped even when they
        // are taken up after the next load began.
        const auto web = r.webView();
        const ui::WebView::Document document = web->committedDocument();
        const bool fromTemplate = type == ui::WebViewNavigationType::Other && web->navigationIsInMainFrame() &&
                                  isOwnTemplate(document);
        if (fromTemplate) {
            const QString decoded = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
            dispatchMain([weak = r.weakSelf(), decoded, document] {
                auto self = readersupport::locked<Reader>(weak);
                if (self && self->webView() && self->webView()->isOwnDocument(document))
                    self->commands().dispatch(decoded);
            });
        }
        return false;
    }
    // Outside a web page, the link to the report page reports the shown article instead (on the next turn:
    // nothing starts inside the engine's callback).
    if (r.viewTypeLoading() != 2) {
        const QString reportPage = reportPageKey();
        if (!reportPage.isEmpty() && url.toString(QUrl::FullyEncoded).toUpper() == reportPage) {
            const QUrl article = r.URLloaded();
            if (reportStarter() && article.isValid() && !article.isEmpty()) {
                dispatchMain([article] {
                    if (reportStarter())
                        reportStarter()(article);
                });
            }
            return false;
        }
    }
    return linkRules(request, type);
}

void ReaderCommands::messageReceived(const QString& message)
{
    // The web view tells a message only while the document that posted it holds the main frame: it is the
    // committed document, which must be the current load's template as for a command's navigation.
    if (!m_reader.webView()->acceptsMessage("The reader", message,
                                            [this](const ui::WebView::Document& d) { return isOwnTemplate(d); }))
        return;
    const QUrl url(message);
    if (!url.isValid() || url.scheme().compare(QLatin1String("ismgn"), Qt::CaseInsensitive) != 0) {
        qCInfo(lcWeb) << "The reader refused a message that is no command";
        return;
    }
    dispatch(QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8()));
}

void ReaderCommands::dispatch(const QString& decoded)
{
    // "ismgn:WORD" then the arguments, split by "|_stw_|" when the command carries an address (which may hold
    // "||" itself), else by "||".
    const QString body = decoded.mid(decoded.indexOf(QLatin1Char(':')) + 1);
    Parts parts = body.split(body.contains(QLatin1String("|_stw_|")) ? QStringLiteral("|_stw_|") : QStringLiteral("||"));
    parts[0] = parts[0].toUpper();
    const QByteArray word = parts[0].toLatin1();
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) {
        return c.word == std::string_view(word.constData(), size_t(word.size()));
    });
    if (command == std::end(kCommands) || !command->parts.accepts(parts.size()))
        return;
    command->handler(m_reader, parts);
}

bool ReaderCommands::linkRules(const UrlRequest& request, ui::WebViewNavigationType type)
{
    using T = ui::WebViewNavigationType;
    Reader& r = m_reader;
    const auto web = r.webView();
    const QUrl url = request.url();
    if (type != T::FormSubmitted && isStoreOrAffiliateLink(Url(url.toString(QUrl::FullyEncoded)))) {
        ui::Application::sharedApplication().openURL(url);
        dispatchMain([weak = r.weakSelf()] {
            if (auto self = readersupport::locked<Reader>(weak))
                self->goBack();
        });
        return false;
    }
    if (type == T::LinkClicked) {
        if (web->isDecidingNavigation()) { // the link's title needs the page's scripts
            web->deferNavigationDecision();
            return false;
        }
        const QVariantMap link = getTitleOfLink(url);
        const QUrl target(link.value(QStringLiteral("url")).toString());
        UrlRequest followed = request;
        followed.setUrl(target.isValid() ? target : url);
        const QUrl shown = r.URLloaded();
        if (followed.url().host() == shown.host() && followed.url().path() == shown.path() &&
            followed.url().hasFragment() && followed.url().fragment() != shown.fragment()) {
            r.js(QStringLiteral("window.location.hash=%1").arg(literal(followed.url().fragment())));
            return true;
        }
        r.loading().setPendingUIContextForOpen(QStringLiteral("link"));
        r.loadRequest(followed, true, false);
        return false;
    }
    if (type == T::FormSubmitted) {
        // A form whose body only the engine can read (a chosen file) goes as the engine sends it: allowed now,
        // since a navigation allowed later is issued again from its request.
        if (request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 &&
            request.valueForHTTPHeaderField(QStringLiteral("Content-Type")).isEmpty()) {
            r.loading().setPendingUIContextForOpen(QStringLiteral("form"));
            return true;
        }
        if (web->isDecidingNavigation()) { // the form's target needs the page's scripts
            web->deferNavigationDecision();
            return false;
        }
        r.loading().setPendingUIContextForOpen(QStringLiteral("form"));
        if (const auto rebased = getLinkOfForm(request)) {
            // The reader sends the form itself: the engine's own submission is refused, so it leaves once.
            r.loadRequest(*rebased, true, true);
            return false;
        }
        return true;
    }
    // Only the app's own templates are local pages: no page navigates the reader to another local file.
    if (url.isLocalFile() && !isOurTemplate(url))
        return false;
    r.loading().setPendingUIContextForOpen(QStringLiteral("link"));
    return true;
}

QVariantMap ReaderCommands::getTitleOfLink(const QUrl& url)
{
    const QString absolute = url.toString(QUrl::FullyEncoded);
    const QString answer = m_reader.js(QStringLiteral(
        "(function (u) {"
        " var href = '', hits = [], links = document.getElementsByTagName('a');"
        " for (var i = 0; i < links.length; i++) {"
        "  var a = links[i];"
        "  if (a.href !== u) continue;"
        "  href = a.getAttribute('href') || '';"
        "  var t = a.getAttribute('title') || '';"
        "  if (t.length <= 1) t = a.innerHTML.replace(/<(?!\\/?(a|p|br|h[1-4])\\b)[^>]*>/gi, '').replace(/[\\n\\r\\t]/g, ' ');"
        "  if (t.length > 1) hits.push(t);"
        " }"
        " var title = hits.length ? hits[0] : '';"
        " for (var j = 1; j < hits.length; j++) if (hits[j] !== hits[0]) { title = ''; break; }"
        " return href + 'SPLITTHEURLHERE' + title;"
        "})(%1)").arg(literal(absolute)));
    const QStringList parts = answer.split(QStringLiteral("SPLITTHEURLHERE"));
    if (parts.size() >= 2) {
        const QString title = parts[1];
        const bool local = url.isLocalFile() || url.scheme() == ui::ConfinedFileScheme::scheme();
        if (local && !parts[0].isEmpty()) {
            const Url resolved = URLWithStringEncode(parts[0], Url(m_reader.addressShown().toString(QUrl::FullyEncoded)));
            if (resolved.isValid())
                return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("url"), resolved.absoluteString()}};
        }
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("url"), absolute}};
    }
    return QVariantMap{{QStringLiteral("title"), QString()}, {QStringLiteral("url"), absolute}};
}

std::optional<UrlRequest> ReaderCommands::getLinkOfForm(const UrlRequest& request)
{
    // The request is what the user's form sends: its method, body and encoding, the pressed button's name and
    // value included.
    const bool post = request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    UrlRequest sent = request;
    if (!post) {
        sent.setHttpMethod(QStringLiteral("GET"));
        sent.setHttpBody(QByteArray());
    }
    const QUrl pageUrl = m_reader.webView()->request().url();
    if (pageUrl.scheme() == QLatin1String("http") || pageUrl.scheme() == QLatin1String("https"))
        return sent;
    // A saved page's form names its target relative to the page's file: it goes to the site, resolved against
    // the page's real address. The page tells the actions its forms and buttons name.
    const QString answer = m_reader.js(QStringLiteral(
        "(function () { var out = [], forms = document.forms;"
        " for (var i = 0; i < forms.length; i++) { var f = forms[i]; if (f.getAttribute('target')) continue;"
        "  out.push(f.getAttribute('action') || '');"
        "  var buttons = f.querySelectorAll('[formaction]');"
        "  for (var j = 0; j < buttons.length; j++) out.push(buttons[j].getAttribute('formaction')); }"
        " return JSON.stringify(out); })()"));
    const QUrl target = request.url().adjusted(post ? QUrl::None : QUrl::RemoveQuery);
    const Url page(pageUrl.toString(QUrl::FullyEncoded));
    const Url base(m_reader.addressShown().toString(QUrl::FullyEncoded));
    for (const QVariant& entry : jsonValue(answer.toUtf8()).toList()) {
        const QString action = entry.toString();
        const Url resolved = URLWithStringEncode(action, page);
        if (!resolved.isValid() ||
            QUrl(resolved.absoluteString()).adjusted(post ? QUrl::None : QUrl::RemoveQuery) != target)
            continue;
        const Url real = URLWithStringEncode(action, base);
        QUrl rebased(real.absoluteString());
        if (!post)
            rebased.setQuery(request.url().query(QUrl::FullyEncoded), QUrl::StrictMode);
        if (!real.isValid() || !rebased.isValid())
            continue;
        sent.setUrl(rebased);
        return sent;
    }
    return std::nullopt;
}
