/*
 * Turns horizontal swipes into calls on the article's script, and covers or slides the page with
 * snapshots while its content changes. The recogniser's callbacks come back here through a weak
 * reference to the reader: they lock vertical scrolling while a swipe is sideways, release it at
 * the end, and ask the page before turning it. A slide takes its snapshot first, then moves the
 * web view aside, starts the load and animates both; its completion puts the page bar and the web
 * view back. Freezing uses a separate snapshot, which is held until it has faded or is dropped.
 */
#include "reader/ReaderPaging.h"

#include "reader/MGNHorizontalGestureRecognizer.h"
#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "screens/MGNToast.h"
#include "screens/MGNToolbar.h"

struct ReaderPaging::Private {
    bool paging = false;
    std::shared_ptr<MGNHorizontalGestureRecognizer> gesture;
    // Null when no cover is up; during the fade of an unfreeze it is still set, until the
    // completion clears it.
    std::shared_ptr<ui::ImageView> frozen;
};

ReaderPaging::ReaderPaging(Reader& reader) : m_reader(reader), d(std::make_unique<Private>()) {}

ReaderPaging::~ReaderPaging() = default;

bool ReaderPaging::isPaging() const
{
    return d->paging;
}

std::shared_ptr<MGNHorizontalGestureRecognizer> ReaderPaging::horizontalGesture() const
{
    return d->gesture;
}

std::shared_ptr<ui::ImageView> ReaderPaging::frozenView() const
{
    return d->frozen;
}

void ReaderPaging::makeSwipeRecognizer()
{
    // The callbacks hold the reader weakly and lock it on each call: they neither keep it alive
    // nor touch it once it is gone.
    auto self = [weak = m_reader.weakSelf()] { return readersupport::locked<Reader>(weak); };
    d->gesture = std::make_shared<MGNHorizontalGestureRecognizer>([self](ui::GestureRecognizer& r) {
        if (auto reader = self())
            reader->paging().horizontalGestureStateChanged(r);
    });
    // Touches still reach the page while a swipe is being recognised, so taps and the page's own
    // handling go on working.
    d->gesture->setCancelsTouchesInView(false);
    d->gesture->delegateView = [self]() -> ui::View* {
        auto reader = self();
        return reader ? reader->view().get() : nullptr;
    };
    d->gesture->horizontalGestureIsHorizontal = [self](bool h) {
        if (auto reader = self())
            reader->paging().horizontalGestureIsHorizontal(h);
    };
    d->gesture->swipedLeft = [self] {
        if (auto reader = self())
            reader->paging().swiped("article.swipedLeft()");
    };
    d->gesture->swipedRight = [self] {
        if (auto reader = self())
            reader->paging().swiped("article.swipedRight()");
    };
    // The article may have reported its paging state before the recogniser existed; only the flag
    // was stored then, so it is applied here.
    d->gesture->setHorizontalMode(d->paging);
    updateSwipeRecognizer();
    if (auto page = m_reader.webView()->subWebView())
        page->addGestureRecognizer(d->gesture);
}

void ReaderPaging::updateSwipeRecognizer()
{
    if (d->gesture)
        d->gesture->setEnabled(getDefault(QStringLiteral("pageFlipping")).toBool());
}

void ReaderPaging::setIsPaging(bool paging)
{
    // A repeated report of the same state ends here, so the toast appears on changes only.
    if (paging == d->paging)
        return;
    d->paging = paging;
    if (d->gesture)
        d->gesture->setHorizontalMode(paging);
    m_reader.fastScroll().updateScrollbar();
    MGNToast::currentToast()->displayMessage(
        QStringLiteral("Page Flipping %1").arg(paging ? QStringLiteral("On") : QStringLiteral("Off")), m_reader.view().get());
}

void ReaderPaging::horizontalGestureIsHorizontal(bool horizontal)
{
    // View type 1 is the article. Vertical scrolling is locked while the swipe runs sideways, and
    // stays off in either case while the error view is up.
    if (m_reader.selectedViewType() == 1)
        m_reader.webView()->scrollView()->setScrollEnabled(!horizontal && !m_reader.errorView());
}

void ReaderPaging::horizontalGestureStateChanged(ui::GestureRecognizer& recognizer)
{
    if (m_reader.selectedViewType() != 1)
        return;
    const auto s = recognizer.state();
    // Each way a gesture can end must release the lock set by `horizontalGestureIsHorizontal`;
    // without the cancelled and failed cases an interrupted swipe would leave the article unable
    // to scroll.
    if (s == ui::GestureState::Ended || s == ui::GestureState::Cancelled || s == ui::GestureState::Failed)
        m_reader.webView()->scrollView()->setScrollEnabled(!m_reader.errorView());
}

void ReaderPaging::swiped(const char* entryPoint)
{
    if (!d->gesture)
        return;
    Reader& r = m_reader;
    const auto web = r.webView();
    const ui::Point start = d->gesture->startPoint();
    // The page measures in its own viewport: the point below the native bars over the page.
    const ui::Point inPage = r.view()->convertPointToView(start, web.get());
    // The script expects coordinates relative to the visible page, so the page rectangle's origin
    // is taken off: a touch at y 300 with the page starting at y 44 is asked about as 256.
    const ui::Rect page = web->pageRect();
    const QString answer = r.js(QStringLiteral("String(article.isElementAtPointScrollable(%1, %2))")
                                    .arg(inPage.x - page.origin.x)
                                    .arg(inPage.y - page.origin.y));
    if (answer == QLatin1String("true"))
        return; // the touched element scrolls sideways itself
    // The entry point belongs to the article's own script, so what counts is the view type that
    // has loaded, not the one selected.
    if (r.viewTypeLoaded() == 1)
        r.js(QString::fromLatin1(entryPoint));
}

void ReaderPaging::animateNext(const std::function<void()>& load, bool forward)
{
    Reader& r = m_reader;
    auto root = r.view();
    const auto web = r.webView();
    auto scroll = web->scrollView();
    const auto pageBar = r.controls().pageBar();
    const auto toolbar = r.controls().toolbar();
    const double zeroY = r.layout().zeroY();
    // The page bar stays in place while the page slides: it leaves the scroll view for the reader's view.
    if (!readersupport::isTablet() && pageBar && scroll->contentOffset().y < zeroY && pageBar->superview() == scroll) {
        ui::Rect f = pageBar->frame();
        // In full screen the bar goes to the very top, otherwise below the status bar.
        f.origin = ui::Point(0, r.fullscreen() ? 0 : r.layout().statusBarSpace());
        pageBar->removeFromSuperview();
        pageBar->setFrame(f);
        root->addSubview(pageBar);
    }
    // Must be taken before the web view moves and before `load` runs, as it has to show the old
    // page.
    auto shot = std::make_shared<ui::ImageView>(web->snapshotImage());
    shot->setFrame(ui::Rect(web->frame().origin, web->frame().size));
    shot->setOpaque(true);
    shot->setUserInteractionEnabled(false);
    // The toolbar stays visible above the sliding snapshot when it shares the same parent.
    if (toolbar && toolbar->superview() == root)
        root->insertSubviewBelow(shot, toolbar);
    else
        root->addSubview(shot);
    // With a width of 400, going forward starts the web view at x 400 and sends the snapshot to
    // -400; going back starts it at -400 and sends the snapshot to 400.
    const double m = forward ? web->frame().width() : -web->frame().width();
    ui::Rect webFrame = web->frame();
    webFrame.origin.x = m;
    web->setFrame(webFrame);
    // Read before `load`, while the offset is still that of the old page.
    r.positions().setShouldHideTrayOnScroll(scroll->contentOffset().y >= zeroY);
    load();
    ui::View::animate(0.3, [web, shot, m] {
        ui::Rect w = web->frame();
        w.origin.x = 0;
        web->setFrame(w);
        ui::Rect s = shot->frame();
        s.origin.x = -m;
        shot->setFrame(s);
    }, [weak = r.weakSelf(), shot](bool) {
        // If the reader went away during the slide there is no layout left to restore, and only
        // the snapshot is removed.
        if (auto self = readersupport::locked<Reader>(weak))
            self->paging().renderAnimationDidStop(shot);
        else
            shot->removeFromSuperview();
    });
}

void ReaderPaging::renderAnimationDidStop(const std::shared_ptr<ui::View>& snapshot)
{
    // A snapshot already out of the view tree has been dealt with, so a second call changes
    // nothing.
    if (!snapshot || !snapshot->superview())
        return;
    Reader& r = m_reader;
    const auto web = r.webView();
    // The page bar goes back above the page's content.
    if (const auto pageBar = r.controls().pageBar(); pageBar && pageBar->superview() == r.view()) {
        auto scroll = web->scrollView();
        pageBar->removeFromSuperview();
        ui::Rect f = pageBar->frame();
        // Back in scroll coordinates, the bar sits just above the content's top: a bar 44 high
        // gets y -44.
        f.origin = ui::Point(scroll->contentOffset().x, -f.height());
        pageBar->setFrame(f);
        scroll->addSubview(pageBar);
    }
    snapshot->removeFromSuperview();
    // The web view is back in place whatever stopped the slide.
    ui::Rect w = web->frame();
    w.origin.x = 0;
    web->setFrame(w);
}

void ReaderPaging::freeze()
{
    auto root = m_reader.view();
    // A second freeze replaces the first snapshot: one unfreeze always uncovers the page.
    if (d->frozen)
        d->frozen->removeFromSuperview();
    // Taken after an earlier cover is removed, so the new picture does not show the old one.
    d->frozen = std::make_shared<ui::ImageView>(root->snapshotImage());
    d->frozen->setFrame(root->bounds());
    d->frozen->setOpaque(true);
    d->frozen->setUserInteractionEnabled(true); // nothing reaches the page meanwhile
    root->addSubview(d->frozen);
}

void ReaderPaging::unfreeze()
{
    auto frozen = d->frozen;
    if (!frozen)
        return;
    // The snapshot is captured by both closures, so it outlives a `dropFreeze` or the reader's end
    // during the fade and is still removed from its parent.
    ui::View::animate(0.12, [frozen] { frozen->setAlpha(0); }, [weak = m_reader.weakSelf(), frozen](bool) {
        frozen->removeFromSuperview();
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        ReaderPaging& paging = self->paging();
        // A new `freeze` during the fade has stored another snapshot; that one must stay, so only
        // the faded one is cleared.
        if (paging.d->frozen == frozen)
            paging.d->frozen.reset();
        self->webView()->scrollView()->flashScrollIndicators();
    });
}

// Uncovers the page at once, without a fade. If a fade is running, its completion later finds a
// different or null `frozen` and leaves it alone.
void ReaderPaging::dropFreeze()
{
    if (d->frozen) {
        d->frozen->removeFromSuperview();
        d->frozen.reset();
    }
}
