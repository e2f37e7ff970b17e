#include "reader/ReaderCommands.h"

#include "reader/Reader.h"
#include "reader/ReaderLoading.h"
#include "reader/ReaderSupport.h"

#include "data/extras/AppSettings.h"
#include "data/extras/UrlAdditions.h"
#include "data/extras/UrlHelpers.h"
#include "data/list/Action.h"
#include "offline/AppAsset.h"
#include "platform/app/Application.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/web/ConfinedFileScheme.h"
#include "screens/MGNToast.h"

#include <QFileInfo>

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

bool ReaderCommands::shouldStartLoadWithRequest(const UrlRequest& request, ui::WebViewNavigationType type)
{
    Reader& r = m_reader;
    if (r.m_ignoreLinks) {
        r.m_ignoreLinks = false;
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
        const ui::WebView::Document document = r.m_webView->committedDocument();
        const bool fromTemplate = type == ui::WebViewNavigationType::Other && r.m_webView->navigationIsInMainFrame() &&
                                  isOwnTemplate(document);
        if (fromTemplate) {
            const QString decoded = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
            dispatchMain([weak = r.weakSelf(), decoded, document] {
                auto self = readersupport::locked<Reader>(weak);
                if (self && self->m_webView && self->m_webView->isOwnDocument(document))
                    self->m_commands->handleCommand(decoded.toUpper(), decoded);
            });
        }
        return false;
    }
    // Outside a web page, the link to the report page reports the shown article instead (on the next turn:
    // nothing starts inside the engine's callback).
    if (r.m_viewTypeLoading != 2) {
        const QString reportPage = reportPageKey();
        if (!reportPage.isEmpty() && url.toString(QUrl::FullyEncoded).toUpper() == reportPage) {
            const QUrl article = r.m_URLloaded;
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

bool ReaderCommands::isOwnTemplate(const ui::WebView::Document& document) const
{
    const Reader& r = m_reader;
    return r.m_viewTypeLoading != 2 && r.m_webView->isOwnDocument(document) && isOurTemplate(document.url);
}

void ReaderCommands::messageReceived(const QString& message)
{
    // The web view tells a message only while the document that posted it holds the main frame: it is the
    // committed document, which must be the current load's template as for a command's navigation.
    if (!m_reader.m_webView->acceptsMessage("The reader", message,
                                            [this](const ui::WebView::Document& d) { return isOwnTemplate(d); }))
        return;
    const QUrl url(message);
    if (!url.isValid() || url.scheme().compare(QLatin1String("ismgn"), Qt::CaseInsensitive) != 0) {
        qCInfo(lcWeb) << "The reader refused a message that is no command";
        return;
    }
    const QString decoded = QUrl::fromPercentEncoding(url.toString(QUrl::FullyEncoded).toUtf8());
    handleCommand(decoded.toUpper(), decoded);
}

bool ReaderCommands::handleCommand(const QString& upper, const QString& decoded)
{
    Reader& r = m_reader;
    const QString body = decoded.mid(decoded.indexOf(QLatin1Char(':')) + 1);
    const bool carriesUrl = body.contains(QLatin1String("|_stw_|"));
    const QStringList parts = body.split(carriesUrl ? QStringLiteral("|_stw_|") : QStringLiteral("||"));
    const QString word = parts.value(0).toUpper();
    const int count = int(parts.size());
    auto self = [weak = r.weakSelf()] { return readersupport::locked<Reader>(weak); };

    if (word == QLatin1String("WEB") && count == 1) {
        r.m_selectedViewType = 2;
        r.m_pendingUIContextForOpen = QStringLiteral("link_switch_view");
        r.refresh(false);
    } else if (word == QLatin1String("ERROR") && count == 1) {
        r.m_loading->showErrorGoBack();
    } else if (word == QLatin1String("READY")) {
        // An article view is ready only once its article was handed to the template: a word before that is not
        // this load's (a navigation the page being left asked for, told after the new template came in).
        if (r.m_viewTypeLoading == 1 && !r.m_loaded && !r.m_loading->articleHandedOver())
            return true;
        r.m_loading->loadingCompleted();
        if (count == 2) {
            r.m_messageAttributes = parts[1];
            r.m_messageURLloaded = r.m_URLloaded;
            r.m_messageItemloaded = r.getItem();
        }
    } else if ((word == QLatin1String("FORCEBROWSER") || word == QLatin1String("FORCEWEB") ||
                word == QLatin1String("FORCEARTICLE")) && carriesUrl && count == 2) {
        const Url target = URLWithStringEncode(parts[1]);
        if (!target.isValid())
            return false;
        if (word == QLatin1String("FORCEBROWSER")) {
            // Opened outside the app; a link of the publisher's message counts as the message's click.
            r.checkPublisherMessageAction(target.toQUrl(), 0);
            ui::Application::sharedApplication().openURL(target.toQUrl());
        } else {
            if (word == QLatin1String("FORCEARTICLE")) {
                r.m_loading->setRefreshNextLiveText(true);
                r.m_selectedViewType = 1;
            } else {
                r.m_selectedViewType = 2;
            }
            r.loadRequest(UrlRequest(target.toQUrl()), true, false);
        }
    } else if (word == QLatin1String("PMV") && count == 1) {
        if (!r.m_messageAttributes.isEmpty()) {
            const Reader::ItemPtr item = r.getItem();
            QVariantMap data{{QStringLiteral("stwa"), r.m_messageAttributes},
                             {QStringLiteral("url"), r.addressShown().toString(QUrl::FullyEncoded)}};
            const qint64 unique = item && item->uniqueIdIfSet() ? item->uniqueId() : 0;
            const qint64 itemId = item ? item->itemId().value_or(0) : 0;
            Action::action(QStringLiteral("pmv"), unique, itemId, data, r.actionContext())->commitDelayedAction();
        }
    } else if (word == QLatin1String("LOGIN") && count == 1) {
        r.showSubscriptions();
    } else if (word == QLatin1String("FREEZE") && count == 1) {
        r.freeze();
        r.js(QStringLiteral("article.didFreeze()"));
    } else if (word == QLatin1String("UNFREEZE") && count == 1) {
        r.unfreeze();
    } else if (word == QLatin1String("PAGINATION") && count == 2) {
        r.setIsPaging(parts[1].trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                      parts[1].trimmed() == QLatin1String("1"));
    } else if (word == QLatin1String("PAGETOREALTOP") && count == 1) {
        r.m_webView->scrollView()->setContentOffset(ui::Point(0, r.zeroY()), false);
        r.js(QStringLiteral("article.didPageToRealTop()"));
        r.setIsPaging(true);
    } else if (word == QLatin1String("TOAST") && count == 2) {
        MGNToast::currentToast()->displayMessage(parts[1], r.view().get());
    } else if (word == QLatin1String("TOGGLEFULLSCREEN") && upper == QLatin1String("ISMGN:TOGGLEFULLSCREEN")) {
        r.setFullscreen(!r.m_fullscreen, false);
    } else if (word == QLatin1String("VIDEOLOADERROR") && count == 1) {
        r.m_loading->showTryAgainError(QStringLiteral("Could not play"),
                                       QStringLiteral("Sorry, we could not load the specified video."), true);
    } else if (word == QLatin1String("IMG") && count == 2) {
        bool ok = false;
        const int imageId = parts[1].toInt(&ok);
        if (!ok)
            return false;
        r.openImageViewer(imageId);
    } else if (word == QLatin1String("LINKIMG") && count == 3) {
        // The link as the article wrote it: a relative one belongs to the article's address, not the template's.
        const Url resolved = URLWithStringEncode(parts[2].trimmed(), Url(r.addressShown().toString(QUrl::FullyEncoded)));
        const QUrl link(resolved.absoluteString());
        if (!resolved.isValid() || (link.scheme() != QLatin1String("http") && link.scheme() != QLatin1String("https")))
            return false;
        auto sheet = std::make_shared<ui::ActionSheet>(link.toString(QUrl::FullyEncoded), nullptr, QStringLiteral("Cancel"),
                                                       QString(), QStringList{QStringLiteral("Open Link"), QStringLiteral("View Image")});
        const int first = sheet->firstOtherButtonIndex();
        const int imageId = parts[1].toInt();
        sheet->handler = [self, link, first, imageId](int index) {
            if (auto reader = self(); reader && index == first)
                reader->loadRequest(UrlRequest(link), true, false);
            else if (auto reader = self(); reader && index == first + 1)
                reader->openImageViewer(imageId);
        };
        sheet->showInView(r.view().get());
        r.m_openActionSheet = sheet;
    } else {
        return false;
    }
    return true;
}

bool ReaderCommands::linkRules(const UrlRequest& request, ui::WebViewNavigationType type)
{
    using T = ui::WebViewNavigationType;
    Reader& r = m_reader;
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
        if (r.m_webView->isDecidingNavigation()) { // the link's title needs the page's scripts
            r.m_webView->deferNavigationDecision();
            return false;
        }
        const QVariantMap link = getTitleOfLink(url);
        const QUrl target(link.value(QStringLiteral("url")).toString());
        UrlRequest followed = request;
        followed.setUrl(target.isValid() ? target : url);
        const QUrl shown = r.m_URLloaded;
        if (followed.url().host() == shown.host() && followed.url().path() == shown.path() &&
            followed.url().hasFragment() && followed.url().fragment() != shown.fragment()) {
            r.js(QStringLiteral("window.location.hash=%1").arg(literal(followed.url().fragment())));
            return true;
        }
        r.m_pendingUIContextForOpen = QStringLiteral("link");
        r.loadRequest(followed, true, false);
        return false;
    }
    if (type == T::FormSubmitted) {
        // A form whose body only the engine can read (a chosen file) goes as the engine sends it: allowed now,
        // since a navigation allowed later is issued again from its request.
        if (request.httpMethod().compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0 &&
            request.valueForHTTPHeaderField(QStringLiteral("Content-Type")).isEmpty()) {
            r.m_pendingUIContextForOpen = QStringLiteral("form");
            return true;
        }
        if (r.m_webView->isDecidingNavigation()) { // the form's target needs the page's scripts
            r.m_webView->deferNavigationDecision();
            return false;
        }
        r.m_pendingUIContextForOpen = QStringLiteral("form");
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
    r.m_pendingUIContextForOpen = QStringLiteral("link");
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
    const QUrl pageUrl = m_reader.m_webView->request().url();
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
