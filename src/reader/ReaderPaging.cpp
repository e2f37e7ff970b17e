// Paging mode (the article laid out as pages turned by horizontal swipes), the page slide between two loads
// when a link is followed or the reader steps back, and the snapshot that covers the page while the article
// template re-lays itself out (freeze and unfreeze).
#include "reader/Reader.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"

#include "reader/MGNHorizontalGestureRecognizer.h"
#include "reader/Scrollbar.h"

#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "screens/MGNToast.h"

void Reader::setIsPaging(bool paging)
{
    if (paging == m_isPaging)
        return;
    m_isPaging = paging;
    if (m_horizontalGesture)
        m_horizontalGesture->setHorizontalMode(paging);
    if (m_scrollbar)
        m_scrollbar->setHidden(paging || !scrollbarWanted());
    MGNToast::currentToast()->displayMessage(
        QStringLiteral("Page Flipping %1").arg(paging ? QStringLiteral("On") : QStringLiteral("Off")), view().get());
}

void Reader::horizontalGestureIsHorizontal(bool horizontal)
{
    if (m_selectedViewType == 1)
        m_webView->scrollView()->setScrollEnabled(!horizontal && !errorView());
}

void Reader::horizontalGestureStateChanged(ui::GestureRecognizer& recognizer)
{
    if (m_selectedViewType != 1)
        return;
    const auto s = recognizer.state();
    if (s == ui::GestureState::Ended || s == ui::GestureState::Cancelled || s == ui::GestureState::Failed)
        m_webView->scrollView()->setScrollEnabled(!errorView());
}

void Reader::swipedLeft()
{
    swiped(QStringLiteral("article.swipedLeft()"));
}

void Reader::swipedRight()
{
    swiped(QStringLiteral("article.swipedRight()"));
}

void Reader::swiped(const QString& entryPoint)
{
    if (!m_horizontalGesture)
        return;
    const ui::Point start = m_horizontalGesture->startPoint();
    // The page measures in its own viewport: the point below the native bars over the page.
    const ui::Point inPage = view()->convertPointToView(start, m_webView.get());
    const ui::Rect page = m_webView->pageRect();
    const QString answer = js(QStringLiteral("String(article.isElementAtPointScrollable(%1, %2))")
                                  .arg(inPage.x - page.origin.x)
                                  .arg(inPage.y - page.origin.y));
    if (answer == QLatin1String("true"))
        return; // the touched element scrolls sideways itself
    if (m_viewTypeLoaded == 1)
        js(entryPoint);
}

void Reader::animateNext(const std::function<void()>& load, bool forward)
{
    auto root = view();
    auto scroll = m_webView->scrollView();
    const bool phone = !readersupport::isTablet();
    // The page bar stays in place while the page slides: it leaves the scroll view for the reader's view.
    if (phone && m_pageBar && scroll->contentOffset().y < zeroY() && m_pageBar->superview() == scroll) {
        ui::Rect f = m_pageBar->frame();
        f.origin = ui::Point(0, m_fullscreen ? 0 : statusBarSpace());
        m_pageBar->removeFromSuperview();
        m_pageBar->setFrame(f);
        root->addSubview(m_pageBar);
    }
    auto shot = std::make_shared<ui::ImageView>(m_webView->snapshotImage());
    shot->setFrame(ui::Rect(m_webView->frame().origin, m_webView->frame().size));
    shot->setOpaque(true);
    shot->setUserInteractionEnabled(false);
    if (m_toolbar && m_toolbar->superview() == root)
        root->insertSubviewBelow(shot, m_toolbar);
    else
        root->addSubview(shot);
    const double m = forward ? m_webView->frame().width() : -m_webView->frame().width();
    ui::Rect webFrame = m_webView->frame();
    webFrame.origin.x = m;
    m_webView->setFrame(webFrame);
    m_positions->setShouldHideTrayOnScroll(scroll->contentOffset().y >= zeroY());
    load();
    auto web = m_webView;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    ui::View::animate(0.3, [web, shot, m] {
        ui::Rect w = web->frame();
        w.origin.x = 0;
        web->setFrame(w);
        ui::Rect s = shot->frame();
        s.origin.x = -m;
        shot->setFrame(s);
    }, [weak, shot](bool) {
        if (auto self = readersupport::locked<Reader>(weak))
            self->renderAnimationDidStop(shot);
        else
            shot->removeFromSuperview();
    });
}

void Reader::renderAnimationDidStop(const std::shared_ptr<ui::View>& snapshot)
{
    if (!snapshot || !snapshot->superview())
        return;
    // The page bar goes back above the page's content.
    if (m_pageBar && m_pageBar->superview() == view()) {
        auto scroll = m_webView->scrollView();
        m_pageBar->removeFromSuperview();
        ui::Rect f = m_pageBar->frame();
        f.origin = ui::Point(scroll->contentOffset().x, -f.height());
        m_pageBar->setFrame(f);
        scroll->addSubview(m_pageBar);
    }
    snapshot->removeFromSuperview();
    // The web view is back in place whatever stopped the slide.
    ui::Rect w = m_webView->frame();
    w.origin.x = 0;
    m_webView->setFrame(w);
}

void Reader::freeze()
{
    auto root = view();
    // A second freeze replaces the first snapshot: one unfreeze always uncovers the page.
    if (m_frozenView)
        m_frozenView->removeFromSuperview();
    m_frozenView = std::make_shared<ui::ImageView>(root->snapshotImage());
    m_frozenView->setFrame(root->bounds());
    m_frozenView->setOpaque(true);
    m_frozenView->setUserInteractionEnabled(true); // nothing reaches the page meanwhile
    root->addSubview(m_frozenView);
}

void Reader::unfreeze()
{
    auto frozen = m_frozenView;
    if (!frozen)
        return;
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    ui::View::animate(0.12, [frozen] { frozen->setAlpha(0); }, [weak, frozen](bool) {
        frozen->removeFromSuperview();
        auto self = readersupport::locked<Reader>(weak);
        if (!self)
            return;
        if (self->m_frozenView == frozen)
            self->m_frozenView.reset();
        self->m_webView->scrollView()->flashScrollIndicators();
    });
}
