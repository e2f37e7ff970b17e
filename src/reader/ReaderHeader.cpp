/*
 * Picks the attribution header for the current item and places it together with the page bar and
 * the web view. `shouldShowAttribution` chooses the header and hands over to
 * `setAttributionLayout`, which does the placing and ends by renewing the scroll insets. When the
 * header's height changes, `readerAttributionSizeDidChange` runs the same placing again and then
 * corrects the scroll offset. The header object is kept while hidden, so `shown`, not the pointer,
 * tells whether it belongs on screen.
 */
#include "reader/ReaderHeader.h"

#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"
#include "reader/ShareAttribution.h"
#include "reader/TweetAttribution.h"

#include "platform/ui/NavigationController.h"
#include "screens/MGNToolbar.h"

struct ReaderHeader::Private {
    std::shared_ptr<STWReaderAttribution> attribution;
    bool shown = false; // the chosen header belongs on screen
    int layout = 0;
};

ReaderHeader::ReaderHeader(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

// The header is shared and may outlive this object in the view tree, so its plain pointers back to
// here are cleared.
ReaderHeader::~ReaderHeader()
{
    if (d->attribution) {
        d->attribution->setDelegate(nullptr);
        d->attribution->setReader(nullptr);
    }
}

std::shared_ptr<STWReaderAttribution> ReaderHeader::attribution() const
{
    return d->attribution;
}

int ReaderHeader::attributionLayout() const
{
    return d->layout;
}

double ReaderHeader::attributionInsetHeight() const
{
    const auto& a = d->attribution;
    // A header that is pinned or outside the view tree takes no room in the scrolling content, so
    // it adds nothing to the insets.
    return (a && a->superview() && d->layout == 0) ? a->frame().height() : 0;
}

void ReaderHeader::updateSize()
{
    if (d->attribution)
        d->attribution->updateAttributionSize();
}

// At most one header is held. Asking for another class unhooks the old one and takes it off screen
// before its place is overwritten; a name other than "STWShareAttribution" makes a tweet header.
std::shared_ptr<STWReaderAttribution> ReaderHeader::dequeueAttributionForClassName(const QString& className)
{
    auto& current = d->attribution;
    if (current && current->className() == className) {
        current->setDelegate(nullptr);
        current->setReader(this);
        return current;
    }
    if (current) {
        current->setDelegate(nullptr);
        current->setReader(nullptr);
        current->removeFromSuperview();
    }
    std::shared_ptr<STWReaderAttribution> made;
    if (className == QLatin1String("STWShareAttribution"))
        made = std::make_shared<STWShareAttribution>(ui::Rect());
    else
        made = std::make_shared<STWTweetAttribution>(ui::Rect());
    made->setDelegate(this);
    made->setReader(this);
    current = made;
    return made;
}

void ReaderHeader::shouldShowAttribution()
{
    Reader& r = m_reader;
    const Reader::ItemPtr item = r.getItem();
    auto scroll = r.webView()->scrollView();
    // Noted before the header changes anything, because `readerAttributionSizeDidChange` later
    // uses it to decide where the page comes to rest. With a top inset of 64 and a page bar of 44
    // the content starts at -20, so an offset of -64 counts as open.
    if (r.controls().pageBar())
        r.positions().setPageBarWasOpen(scroll->contentOffset().y < r.layout().topOfContent());
    if (d->attribution)
        d->attribution->clear();
    d->shown = false;
    if (!r.errorView() && item) {
        const QVariant tweetId = item->getMeta(1);
        // Shares win over a tweet: an item with both gets the share header. The casts below hold
        // because the header is requested by the matching class name.
        if (item->shares() && !item->shares()->isEmpty()) {
            d->shown = true;
            std::static_pointer_cast<STWShareAttribution>(dequeueAttributionForClassName(QStringLiteral("STWShareAttribution")))
                ->setItem(item);
        } else if (tweetId.isValid() && !tweetId.isNull() && !tweetId.toString().isEmpty()) {
            d->shown = true;
            std::static_pointer_cast<STWTweetAttribution>(dequeueAttributionForClassName(QStringLiteral("STWTweetAttribution")))
                ->setItem(item);
        }
    }
    if (!d->shown && d->attribution)
        d->attribution->removeFromSuperview();
    // Needed without a header too: the web view's frame, the page bar and the insets must close
    // the gap an earlier header left.
    setAttributionLayout(d->layout);
    // A new header starts with an empty rectangle and has no width until it is sized for its view.
    if (d->attribution && d->attribution->superview() && d->attribution->frame().width() == 0)
        d->attribution->updateAttributionSize();
}

void ReaderHeader::setAttributionLayout(int layout)
{
    Reader& r = m_reader;
    d->layout = layout;
    const auto web = r.webView();
    auto scroll = web->scrollView();
    const auto toolbar = r.controls().toolbar();
    const auto pageBar = r.controls().pageBar();
    const double T = toolbar ? toolbar->frame().height() : 44;
    // On tablets `statusBarSpace` is 0 for view type 3, so there the header starts right below the
    // toolbar.
    const double top = r.layout().statusBarSpace() + ((readersupport::isTablet() && r.selectedViewType() == 3) ? T : 0);
    const double P = pageBar ? pageBar->frame().height() : 0;
    const std::shared_ptr<STWReaderAttribution> a = d->shown ? d->attribution : nullptr;
    const ui::ViewPtr root = r.view();
    const ui::Rect viewBounds = root->bounds();
    if (layout == 1) {
        if (a && a->superview() != root) {
            root->addSubview(a);
            a->setFrame(ui::Rect(0, top, viewBounds.width(), a->frame().height()));
        } else if (a && a->frame().origin.y != top) {
            a->setFrame(ui::Rect(0, top, viewBounds.width(), a->frame().height()));
        }
        if (a && a->carrot())
            a->carrot()->setHidden(true);
        // The header's own height, without `top`. On a phone out of full screen, a status bar of
        // 20 and a header of 60 put the header at 20 to 80 and the web view at 60; the 20 that
        // `topPadding` adds to the inset makes the content start at 80.
        const double D = a ? a->frame().origin.y + a->frame().height() - top : 0;
        if (pageBar)
            pageBar->removeFromSuperview();
        const ui::Rect wanted(web->frame().origin.x, D, viewBounds.width(), viewBounds.height() - D);
        if (web->frame() != wanted) {
            web->setFrame(wanted);
            if (r.selectedViewType() == 3)
                r.js(QStringLiteral("player.frameChanged()"));
        }
    } else {
        if (a && a->superview() != scroll) {
            scroll->addSubview(a);
            // Negative positions lie above the page in the scroll view's coordinates, and the top
            // inset makes them reachable. A header of 60 runs from -60 to 0, and a page bar of 44
            // above it starts at -104.
            a->setFrame(ui::Rect(scroll->contentOffset().x, -a->frame().height(), scroll->frame().width(), a->frame().height()));
        } else if (a && a->frame().origin.y != -a->frame().height()) {
            ui::Rect f = a->frame();
            f.origin.y = -f.height();
            a->setFrame(f);
        }
        if (a)
            a->updateHiddenViews();
        const double A = a ? a->frame().height() : 0;
        if (pageBar) {
            if (!pageBar->superview())
                scroll->addSubview(pageBar);
            ui::Rect f = pageBar->frame();
            f.origin.y = -A - P;
            pageBar->setFrame(f);
        }
        const ui::Rect wanted(web->frame().origin.x, 0, viewBounds.width(), viewBounds.height());
        if (web->frame() != wanted)
            web->setFrame(wanted);
    }
    if (a && toolbar)
        a->setStyle(toolbar->style());
    // Must come last: the insets depend on the layout number and on which of the header and page
    // bar now have a superview.
    r.layout().updateScrollInsets();
}

void ReaderHeader::readerAttributionSizeDidChange(STWReaderAttribution* attribution)
{
    // A notice from a header that has since been replaced is ignored.
    if (!attribution || attribution != d->attribution.get())
        return;
    Reader& r = m_reader;
    auto scroll = r.webView()->scrollView();
    const auto pageBar = r.controls().pageBar();
    const double H = attribution->frame().height();
    if (d->layout == 0) {
        ui::Rect f = attribution->frame();
        f.origin.y = -H;
        // The qualified call goes straight to `ui::View`, past any override in the header's class,
        // so this move is only a move.
        attribution->ui::View::setFrame(f);
    }
    if (pageBar && pageBar->superview() == scroll) {
        const double P = pageBar->frame().height();
        ui::Rect f = pageBar->frame();
        f.origin = ui::Point(scroll->contentOffset().x, attribution->frame().origin.y - P);
        pageBar->setFrame(f);
    }
    setAttributionLayout(d->layout);
    const bool pageBarWasOpen = r.positions().pageBarWasOpen();
    // With the page bar closed, a page near its top comes to rest just past the bar, and one
    // scrolled 100 or further keeps its place. With the bar open, the page goes to the very top so
    // that the bar stays in sight.
    if (H > 0 && !pageBarWasOpen && scroll->contentOffset().y < 100) {
        const double top = r.layout().topOfContent();
        if (scroll->contentOffset().y != top)
            scroll->setContentOffset(ui::Point(0, top));
    } else if (H > 0 && pageBarWasOpen) {
        scroll->setContentOffset(ui::Point(0, -scroll->contentInset().top));
    }
}

QVariantMap ReaderHeader::attributionActionContext(const QString& ui) const
{
    return m_reader.actionContext(ui);
}

void ReaderHeader::updateControls()
{
    m_reader.controls().updateControls();
}

ItemPtr ReaderHeader::itemLoaded() const
{
    return m_reader.itemLoaded();
}

void ReaderHeader::goBack()
{
    m_reader.goBack();
}

ui::View* ReaderHeader::attributionHostView()
{
    return m_reader.view().get();
}

ui::ViewController* ReaderHeader::attributionPresenter()
{
    // The navigation controller presents when there is one; otherwise the reader does so itself.
    if (ui::NavigationController* nav = m_reader.navigationController())
        return nav;
    return &m_reader;
}
