/*
 * Keeps the draggable bar at the right edge of the web view in step with the page. The bar is made
 * once and reports to the reader as its delegate; later calls only hide, move or disable it, and
 * do nothing before it exists. A drag comes in as a percentage and becomes a content offset
 * computed from the scroll indicator insets that `ReaderLayout` maintains.
 */
#include "reader/ReaderFastScroll.h"

#include "reader/Reader.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderPaging.h"
#include "reader/ReaderPositionKeeper.h"
#include "reader/ReaderSupport.h"
#include "reader/ReaderWebView.h"
#include "reader/Scrollbar.h"

#include "data/extras/DefaultsHelpers.h"
#include "screens/MGNToolbar.h"

#include <cmath>

ReaderFastScroll::ReaderFastScroll(Reader& reader) : m_reader(reader) {}

ReaderFastScroll::~ReaderFastScroll() = default;

bool ReaderFastScroll::scrollbarWanted()
{
    // A default that was never set counts as on.
    const QVariant on = getDefault(QStringLiteral("scrollbar"));
    return !on.isValid() || on.toBool();
}

std::shared_ptr<Scrollbar> ReaderFastScroll::scrollbar() const
{
    return m_scrollbar;
}

void ReaderFastScroll::makeScrollbar()
{
    const double width = readersupport::scrollbarWidth();
    const ui::Rect web = m_reader.webView()->frame();
    m_scrollbar = std::make_shared<Scrollbar>(ui::Rect(web.width() - width + 1, 0, width, web.height() - 2));
    m_scrollbar->setDelegate(m_reader.sharedSelf());
    m_scrollbar->setHidden(!scrollbarWanted() || m_reader.paging().isPaging());
    m_reader.view()->addSubview(m_scrollbar);
}

void ReaderFastScroll::updateScrollbar()
{
    if (!m_scrollbar)
        return;
    m_scrollbar->setHidden(!scrollbarWanted() || m_reader.paging().isPaging());
    ui::Rect f = m_scrollbar->frame();
    f.origin.x = m_reader.webView()->frame().width() - f.width() + 1;
    m_scrollbar->setFrame(f);
}

void ReaderFastScroll::setTakesTouches(bool takes)
{
    if (m_scrollbar)
        m_scrollbar->setUserInteractionEnabled(takes);
}

double ReaderFastScroll::leftEdge() const
{
    return m_reader.webView()->frame().width() - readersupport::scrollbarWidth() + 1;
}

void ReaderFastScroll::scrollToPercentNumber(double percent)
{
    Reader& r = m_reader;
    const auto web = r.webView();
    auto scroll = web->scrollView();
    const double f = int(percent) / 100.0;
    const ui::EdgeInsets indicator = scroll->scrollIndicatorInsets();
    // With content 3000 high, a web view of 600 and indicator insets of 20 and 44, 50 percent
    // gives 0.5 * (3000 - 600 + 44) - 20 = 1202. The fraction of a percent is cut off first, so
    // 50.9 scrolls like 50.
    const double y = f * (scroll->contentSize().height - web->frame().height() + indicator.bottom) - indicator.top;
    double lowest = r.fullscreen() ? 0 : -r.layout().statusBarSpace();
    const auto toolbar = r.controls().toolbar();
    if (readersupport::isTablet() && !r.fullscreen() && toolbar)
        lowest -= toolbar->frame().height();
    // A target above the highest resting place, as a page shorter than the view can give, leaves
    // the offset as it is.
    if (std::isfinite(y) && y >= lowest)
        scroll->setContentOffset(ui::Point(scroll->contentOffset().x, y), false);
    r.positions().setKeepTryingToScroll(scroll->contentOffset().y <= 0);
}

void ReaderFastScroll::scrollbarFinishedScrolling()
{
    if (m_reader.viewTypeLoaded() == 1)
        m_reader.js(QStringLiteral("article.tryTocheckForMessageView()"));
}
