/*
 * Reports each load call to the reader and turns a long press on the page into a sheet for the
 * link under the finger. A press travels from the recogniser through a change of coordinates into
 * a script run in the page, whose JSON answer is kept as the pending link until a button is
 * chosen. From the press until the sheet is dismissed the reader is told to ignore links, so every
 * way out has to lift that again.
 */
#include "reader/ReaderWebView.h"
#include "reader/ReaderSupport.h"

#include "data/extras/StringAdditions.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MainQueue.h"
#include "platform/services/Pasteboard.h"
#include "platform/ui/Screen.h"
#include "screens/WebViewAdditions.h"

#include <cmath>

namespace {

// A JavaScript literal of a number that is always finite.
QString number(double v)
{
    // Fixed notation gives 12.5 as "12.50", with no exponent; NaN or infinity would put a bare
    // word into the script, so they become 0.
    return QString::number(std::isfinite(v) ? v : 0.0, 'f', 2);
}

} // namespace

ReaderWebView::ReaderWebView(const ui::Rect& frame)
    : MGNWebView(frame)
{
}

ReaderWebView::~ReaderWebView()
{
    // The delegate was handed the sheet too, so it can outlive this view; without a handler its
    // buttons no longer reach back here.
    if (m_sheet)
        m_sheet->handler = nullptr;
}

std::shared_ptr<ReaderWebViewDelegate> ReaderWebView::readerDelegate() const
{
    // Null when the delegate is missing or is not a reader's, so callers test the result before
    // use.
    return std::dynamic_pointer_cast<ReaderWebViewDelegate>(delegate());
}

void ReaderWebView::initCustomBehaviors()
{
    // A second recogniser would open a second sheet for the same press.
    if (inited())
        return;
    // The view owns the recogniser and the recogniser its block, so a strong reference here would
    // keep the view alive for good.
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    m_longPress = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& r) {
        auto self = readersupport::locked<ReaderWebView>(weak);
        // The recogniser reports later states of the same press as well; only the first one opens
        // a sheet.
        if (!self || r.state() != ui::GestureState::Began)
            return;
        auto d = self->readerDelegate();
        if (!d)
            return;
        self->longPressDetected(r.locationInView(d->longPressHostView()));
    });
    // The press works together with the page's own gestures and scrolling.
    m_longPress->shouldRecognizeSimultaneouslyHandler = [](ui::GestureRecognizer*, ui::GestureRecognizer*) {
        return true;
    };
    // The page goes on receiving the touch during the press, which is why links have to be ignored
    // while the sheet is up.
    m_longPress->setCancelsTouchesInView(false);
    addGestureRecognizer(m_longPress);
    setInited(true);
}

void ReaderWebView::notifyLoaded()
{
    if (auto d = readerDelegate())
        d->justLoadedWebView(this);
}

void ReaderWebView::loadRequest(const UrlRequest& request)
{
    MGNWebView::loadRequest(request);
    notifyLoaded();
}

void ReaderWebView::loadHTMLString(const QString& html, const QUrl& baseURL)
{
    MGNWebView::loadHTMLString(html, baseURL);
    notifyLoaded();
}

void ReaderWebView::loadData(const QByteArray& data, const QString& MIMEType, const QString& textEncodingName,
                             const QUrl& baseURL)
{
    MGNWebView::loadData(data, MIMEType, textEncodingName, baseURL);
    notifyLoaded();
}

// Climbs from the element hit to the nearest enclosing A, so a press on an image or bold text
// inside a link still finds it. The exact point wins, then 10 below, then 10 above; a miss at
// these three gives an empty string.
QString ReaderWebView::longPressSearchScript(double x, double y)
{
    // The engine's elementFromPoint takes viewport coordinates, so the offset is 0.
    return QStringLiteral(
               "(function (x, y) {"
               " function at(x, y) {"
               "  var e = document.elementFromPoint(x, y);"
               "  while (e && e.nodeName !== 'A') e = e.parentElement;"
               "  if (!e) return false;"
               "  return JSON.stringify({nodeName: e.nodeName, href: e.href || null,"
               "   title: e.getAttribute('title'), textContent: e.textContent});"
               " }"
               " return at(x, y) || at(x, y + 10) || at(x, y - 10) || '';"
               "})(%1, %2)")
        .arg(number(x), number(y));
}

QString ReaderWebView::sheetTitle(const QVariantMap& info)
{
    const QString title = info.value(QStringLiteral("title")).toString();
    // A title is used as it stands, while text content first has its runs of spaces and line
    // breaks collapsed. A 20-character title and its line break take 21, leaving 109 for the
    // address; with neither title nor text the address gets the full 130.
    QString text = trunicateTo(title.isEmpty() ? info.value(QStringLiteral("textContent")).toString().simplified() : title, 70);
    if (!text.isEmpty())
        text += QLatin1Char('\n');
    return text + trunicateTo(info.value(QStringLiteral("href")).toString(), std::max(0, 130 - int(text.size())));
}

void ReaderWebView::longPressDetected(ui::Point location)
{
    auto d = readerDelegate();
    if (!d)
        return;
    if (location.x >= d->longPressScrollbarLeftEdge())
        return;
    // Set before the script runs, so that lifting the finger does not also follow the link. It is
    // lifted below when no link is found, otherwise by the sheet's handler.
    d->setIgnoreLinks(true);
    ui::View* host = d->longPressHostView();
    ui::Point p = host ? host->convertPointToView(location, this) : location;
    // The page's own point: the part of the view the page shows starts at the page rect's origin (below a
    // pulled-down top and the native views above the page).
    const ui::Rect page = pageRect();
    // With the page starting at y 60, a press at 200 in this view is at 140 on the page; if the
    // window is 980 wide and shown 490 wide, it is then doubled to 280.
    p.x -= page.origin.x;
    p.y -= page.origin.y;
    // A page scaled to fit measures in its own units: the point is scaled by the window's width over the view's.
    const double windowWidth = mgn::windowSize(*this).width;
    if (windowWidth > 0 && page.width() > 0) {
        p.x *= windowWidth / page.width();
        // The height uses the width's ratio too, as the page is scaled evenly.
        p.y *= windowWidth / page.width();
    }
    const QString answer = stringByEvaluatingJavaScriptFromString(longPressSearchScript(p.x, p.y));
    QVariantMap info;
    if (!answer.isEmpty() && answer != QLatin1String("false"))
        info = jsonValue(answer.toUtf8()).toMap();
    const QString href = info.value(QStringLiteral("href")).toString();
    // An anchor without an address also ends here, as its href comes back null.
    if (href.isEmpty()) {
        d->setIgnoreLinks(false);
        return;
    }
    m_pendingLinkInfo = info;
    m_sheet = std::make_shared<ui::ActionSheet>(sheetTitle(info), nullptr, QStringLiteral("Cancel"), QString(),
                                                QStringList{QStringLiteral("Save Link to Stowly"), QStringLiteral("Open"),
                                                            QStringLiteral("Copy")});
    std::weak_ptr<ui::Responder> weak = weak_from_this();
    // Copied out so that the handler need not capture the sheet that owns it.
    const int cancel = m_sheet->cancelButtonIndex();
    const int first = m_sheet->firstOtherButtonIndex();
    m_sheet->handler = [weak, cancel, first](int index) {
        auto self = readersupport::locked<ReaderWebView>(weak);
        if (!self)
            return;
        // The sheet's index is made relative to the first choice, giving 0 for save whatever the
        // cancel button's place; an index below the first choice does nothing.
        if (index != cancel && index >= first)
            self->actionSheetClickedButtonAtIndex(index - first);
        // Dismissed: the next navigation is the reader's again.
        if (auto d = self->readerDelegate())
            d->setIgnoreLinks(false);
    };
    // On a tablet the sheet points at a 20 by 20 box centred on the press; elsewhere, or when a
    // coordinate is 0, it shows in the host view.
    if (ui::Device::current().isTablet() && location.x != 0 && location.y != 0 && host)
        m_sheet->showFromRect(ui::Rect(location.x - 10, location.y - 10, 20, 20), host, true);
    else if (host)
        m_sheet->showInView(host);
    d->longPressSheetShown(m_sheet);
}

void ReaderWebView::actionSheetClickedButtonAtIndex(int index)
{
    auto d = readerDelegate();
    const QUrl url(m_pendingLinkInfo.value(QStringLiteral("href")).toString());
    QString title = m_pendingLinkInfo.value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        title = m_pendingLinkInfo.value(QStringLiteral("textContent")).toString();
    if (!d || !url.isValid())
        return;
    std::weak_ptr<ReaderWebViewDelegate> weak = d;
    switch (index) {
    case 0: // the reader saves it a moment later
        d->longPressSaveLink(url, title);
        break;
    case 1:
        // The delay lets the sheet's handler finish first: it stops ignoring links right after
        // this method returns, and an immediate navigation would still be refused.
        performAfter(0.35, [weak, url] {
            if (auto reader = weak.lock())
                reader->longPressOpenLink(url);
        });
        break;
    case 2:
        Pasteboard::generalPasteboard().setString(url.toString(QUrl::FullyEncoded));
        break;
    default:
        break;
    }
}
