// The reader's side of the fast-scroll bar (scrolling to a percentage of the page and the end of a drag) and
// the making of the bar, the swipe recogniser and the toolbar's long presses with the other controls.
#include "reader/Reader.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"

#include "reader/MGNHorizontalGestureRecognizer.h"
#include "reader/Scrollbar.h"

#include "data/extras/DefaultsHelpers.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"

#include <cmath>

bool Reader::scrollbarWanted()
{
    const QVariant on = getDefault(QStringLiteral("scrollbar"));
    return !on.isValid() || on.toBool();
}

void Reader::initStyleAndPagingControls()
{
    std::weak_ptr<ui::Responder> weak = ui::Responder::weak_from_this();
    auto self = [weak] { return readersupport::locked<Reader>(weak); };
    const double width = readersupport::scrollbarWidth();
    const ui::Rect web = m_webView->frame();
    m_scrollbar = std::make_shared<Scrollbar>(ui::Rect(web.width() - width + 1, 0, width, web.height() - 2));
    m_scrollbar->setDelegate(sharedSelf());
    m_scrollbar->setHidden(!scrollbarWanted() || m_isPaging);
    view()->addSubview(m_scrollbar);

    m_horizontalGesture = std::make_shared<MGNHorizontalGestureRecognizer>([self](ui::GestureRecognizer& r) {
        if (auto reader = self())
            reader->horizontalGestureStateChanged(r);
    });
    m_horizontalGesture->setCancelsTouchesInView(false);
    m_horizontalGesture->delegateView = [self]() -> ui::View* {
        auto reader = self();
        return reader ? reader->view().get() : nullptr;
    };
    m_horizontalGesture->horizontalGestureIsHorizontal = [self](bool h) {
        if (auto reader = self())
            reader->horizontalGestureIsHorizontal(h);
    };
    m_horizontalGesture->swipedLeft = [self] {
        if (auto reader = self())
            reader->swipedLeft();
    };
    m_horizontalGesture->swipedRight = [self] {
        if (auto reader = self())
            reader->swipedRight();
    };
    m_horizontalGesture->setHorizontalMode(m_isPaging);
    m_horizontalGesture->setEnabled(getDefault(QStringLiteral("pageFlipping")).toBool());
    if (auto page = m_webView->subWebView())
        page->addGestureRecognizer(m_horizontalGesture);

    auto longPress = [self](const MGNBarButtonItemPtr& item, void (Reader::*handler)(ui::GestureRecognizer&)) {
        if (!item || !item->button())
            return;
        item->button()->addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>(
            [self, handler](ui::GestureRecognizer& r) {
                if (auto reader = self())
                    ((*reader).*handler)(r);
            }));
    };
    longPress(m_buttonArchive, &Reader::handleArchiveLongPress);
    longPress(m_buttonBack, &Reader::handleGoBackLongPress);

    // The text selection's "Share" item shares the selected text with the page.
    m_webView->setSelectionMenuItems({{QStringLiteral("Share"), [self](const QString& selected) {
                                           if (auto reader = self())
                                               reader->shareSelection(selected);
                                       }}});
}

void Reader::scrollToPercentNumber(double percent)
{
    scrollToPercent(int(percent));
}

void Reader::scrollToPercent(int percent)
{
    auto scroll = m_webView->scrollView();
    const double f = percent / 100.0;
    const ui::EdgeInsets indicator = scroll->scrollIndicatorInsets();
    const double y = f * (scroll->contentSize().height - m_webView->frame().height() + indicator.bottom) - indicator.top;
    double lowest = m_fullscreen ? 0 : -statusBarSpace();
    if (readersupport::isTablet() && !m_fullscreen && m_toolbar)
        lowest -= m_toolbar->frame().height();
    if (std::isfinite(y) && y >= lowest)
        scroll->setContentOffset(ui::Point(scroll->contentOffset().x, y), false);
    m_positions->setKeepTryingToScroll(scroll->contentOffset().y <= 0);
}

void Reader::scrollbarFinishedScrolling()
{
    if (m_viewTypeLoaded == 1)
        js(QStringLiteral("article.tryTocheckForMessageView()"));
}
