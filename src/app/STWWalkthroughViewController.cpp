/*
 * Turns page records into screens set side by side in a horizontally paging scroll view, and
 * commits a page-view action when a swipe settles on a different page. The walkthrough's
 * loadScrollView builds the paging container first and reads the file last; each accepted record
 * becomes a page, which setPages links back to the walkthrough before handing it to the container.
 * The current page is not stored as such: it is worked out from the scroll offset, while the page
 * control holds the last settled index for comparison. Layout runs again whenever a view is about
 * to appear, because sizes can change after loading. The back pointers from page to walkthrough
 * and from container to delegate are raw and own nothing.
 */
#include "app/STWWalkthroughViewController.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/DeviceHelpers.h"
#include "data/extras/NameHelpers.h"
#include "data/list/Action.h"
#include "offline/AppAsset.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Values.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "screens/ColorAdditions.h"
#include "screens/Gradient.h"
#include "screens/Styles.h"
#include "screens/ViewAdditions.h"

#include <QFile>

#include <cmath>

namespace {

bool onTablet()
{
    return ui::Device::current().isTablet();
}

// The shade under the bottom band: black at 20 % fading to clear.
class WalkthroughShadeView : public ui::View {
public:
    using ui::View::View;
    void drawRect(ui::GraphicsContext& context, const ui::Rect& rect) override
    {
        (void)rect;
        // Built on the first draw and then shared by all instances, since the colours and stops do
        // not change.
        static const auto gradient = STWGradient::gradientWithLocations(
            {0.0, 1.0}, {ui::Color(0, 0, 0, 0.2), ui::Color(0, 0, 0, 0)});
        // Drawn over the full bounds rather than the passed rect, so that a partial redraw keeps
        // the same fade.
        gradient->drawInContext(context, bounds());
    }
};

} // namespace

// --- pages ---------------------------------------------------------------------------------------------

void STWWalkthroughPageController::setPageData(const QVariantMap& data)
{
    m_pageData = data;
    // This can run before the view exists, as newPageForData sets the record on a page it has just
    // made. Overrides of updatePageData must therefore cope with missing views; viewDidLoad calls
    // it again once they are there.
    updatePageData();
}

void STWWalkthroughPageController::loadView()
{
    MGNViewController::loadView();
    // The plain view is a fallback, made only when the base class has not supplied one.
    if (!isViewLoaded())
        setView(std::make_shared<ui::View>(ui::Rect(ui::Point(), ui::Screen::main().applicationFrame().size)));
}

void STWWalkthroughPageController::viewDidLoad()
{
    MGNViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    // Shows a record that was set before the view was loaded, which is the usual order for pages
    // read from the file.
    updatePageData();
}

// Takes only the size from the paging container and keeps the page's origin, which the container
// has set to the page's place in the row. Without a walkthrough or a loaded view there is nothing
// to measure against, so the call does nothing.
void STWWalkthroughPageController::layout()
{
    if (!m_walkthrough || !m_walkthrough->pageViewController() || !isViewLoaded())
        return;
    const ui::Rect b = m_walkthrough->pageViewController()->view()->bounds();
    ui::Rect f = view()->frame();
    f.size = b.size;
    view()->setFrame(f);
}

void STWWalkthroughInfoPageController::loadView()
{
    STWWalkthroughPageController::loadView();
    const bool tablet = onTablet();
    m_titleLabel = std::make_shared<ui::Label>();
    m_titleLabel->setFont(ProximaNova::proximaNovaSemiboldFontWithSize(tablet ? 32 : 22));
    m_titleLabel->setTextColor(MGNColor::rgb(119));
    m_titleLabel->setTextAlignment(ui::TextAlignment::Center);
    m_imageView = std::make_shared<ui::ImageView>();
    m_imageView->layer().setBorderColor(MGNColor::rgb(195));
    m_imageView->layer().setBorderWidth(roundToScreenPixel(0.5));
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    // Aspect fill scales the picture until it covers the frame, so the overflow has to be clipped
    // or it would be drawn over the neighbouring labels.
    m_imageView->setClipsToBounds(true);
    m_descriptionLabel = std::make_shared<ui::Label>();
    m_descriptionLabel->setFont(ui::Font::systemFont(tablet ? 18 : 16));
    m_descriptionLabel->setTextColor(MGNColor::rgb(119));
    m_descriptionLabel->setNumberOfLines(10);
    for (const ui::ViewPtr& v : {ui::ViewPtr(m_titleLabel), ui::ViewPtr(m_imageView), ui::ViewPtr(m_descriptionLabel)}) {
        v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
        view()->addSubview(v);
    }
    layout();
}

// The area inside the page margins. For example, a phone view of 320 by 568 gives x 28, y 40,
// width 264 and height 488.
ui::Rect STWWalkthroughInfoPageController::contentFrame()
{
    const double side = onTablet() ? 78 : 28;
    return view()->bounds().inset(ui::EdgeInsets(40, side, 40, side));
}

void STWWalkthroughInfoPageController::layout()
{
    STWWalkthroughPageController::layout();
    // The title label stands for all three subviews: loadView creates them together, so while it
    // is null none of them can be laid out.
    if (!m_titleLabel)
        return;
    const bool tablet = onTablet();
    const ui::Rect c = contentFrame();
    // Offsets count from the top of the content area. On a phone the title spans 0 to 20, the
    // picture 42 to 162 and the description starts at 188; on a tablet they are 0 to 30, 62 to 237
    // and 263. Both leave 26 points between picture and description, so a changed picture height
    // needs a changed description offset.
    m_titleLabel->setFrame(ui::Rect(c.minX(), c.minY(), c.width(), tablet ? 30 : 20));
    m_imageView->setFrame(ui::Rect(c.minX(), c.minY() + (tablet ? 62 : 42), c.width(), tablet ? 175 : 120));
    // The description is top-aligned: its label is as high as its text needs, at most 140 points.
    const ui::Size fit = m_descriptionLabel->sizeThatFits(ui::Size(c.width(), 140));
    m_descriptionLabel->setFrame(ui::Rect(c.minX(), c.minY() + (tablet ? 263 : 188), c.width(), std::min(140.0, fit.height)));
}

void STWWalkthroughInfoPageController::updatePageData()
{
    STWWalkthroughPageController::updatePageData();
    // A record set before loadView is not lost: the base class keeps it, and viewDidLoad triggers
    // this method again.
    if (!m_titleLabel)
        return;
    m_titleLabel->setText(expandTemplateWithDefaults(stringValue(pageData().value(QStringLiteral("title")))));
    m_descriptionLabel->setText(expandTemplateWithDefaults(stringValue(pageData().value(QStringLiteral("description")))));
    const QString image = stringValue(pageData().value(QStringLiteral("image")));
    const QString path = image.isEmpty() ? QString() : expandTemplateWithDefaults(AppAsset::localPathForLiteral(image));
    // A record without a picture clears the image view, so a page given a new record does not go
    // on showing the old picture.
    m_imageView->setImage(path.isEmpty() ? nullptr : ui::Image::fromFile(path, 2));
    // The description's height depends on its text, so new text needs a new layout.
    layout();
}

// --- the paging container ------------------------------------------------------------------------------

void STWPageViewController::loadScrollView()
{
    ui::ViewPtr v = view();
    auto container = std::make_shared<ui::View>(v->bounds());
    auto scroll = std::make_shared<ui::ScrollView>(container->bounds());
    mgn::autoWidthHeight(*container);
    mgn::autoWidthHeight(*scroll);
    scroll->setShowsHorizontalScrollIndicator(false);
    scroll->setShowsVerticalScrollIndicator(false);
    scroll->setPagingEnabled(true);
    // Makes this object receive scrollViewDidEndDecelerating, on which the page control and the
    // delegate call depend.
    scroll->setDelegate(sharedAs<ui::ScrollViewDelegate>());
    container->addSubview(scroll);
    v->addSubview(container);
    setScrollViewContainer(container);
    setScrollView(scroll);
    // The page control goes into the container, beside the scroll view and not inside it, so it
    // stays in place while the pages move.
    m_pageControl = std::make_shared<ui::PageControl>();
    m_pageControl->setPageIndicatorTintColor(MGNColor::rgb(227));
    m_pageControl->setCurrentPageIndicatorTintColor(MGNColor::rgb(119));
    // It keeps its place at the bottom when the screen is resized (a form sheet takes its size after loading).
    m_pageControl->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin);
    container->addSubview(m_pageControl);
}

void STWPageViewController::viewWillAppear(bool animated)
{
    STWScrollViewController::viewWillAppear(animated);
    layout();
}

// Replaces the children, following the containment order in both directions: an old child is told
// it will move to no parent, loses its view and is then removed; a new one is added, gets its view
// into the scroll view and is then told it has moved. The scroll view must exist before children
// are passed in.
void STWPageViewController::setAllViewControllers(const std::vector<std::shared_ptr<ui::ViewController>>& children)
{
    for (const auto& old : m_children) {
        old->willMoveToParentViewController(nullptr);
        // Asking an unloaded child for its view would load it just to remove it.
        if (old->isViewLoaded())
            old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    m_children = children;
    for (const auto& child : m_children) {
        addChildViewController(child);
        scrollView()->addSubview(child->view());
        child->didMoveToParentViewController(this);
    }
    layout();
}

// Pages are as wide as the scroll view's bounds, and x comes from the index alone. With a width of
// 320, index 2 starts at x 640.
ui::Rect STWPageViewController::frameForViewAtIndex(int index)
{
    const ui::Rect b = scrollView()->bounds();
    return ui::Rect(b.width() * index, b.minY(), b.width(), b.height());
}

void STWPageViewController::layout()
{
    if (!isViewLoaded() || !scrollView())
        return;
    ui::Rect all;
    for (int i = 0; i < int(m_children.size()); ++i) {
        const ui::Rect f = frameForViewAtIndex(i);
        m_children[i]->view()->setFrame(f);
        // A page's own layout arranges its contents but also resizes its view to the container, so
        // the frame is set again afterwards. The first setFrame above is still needed, as it gives
        // that layout a view already in its place.
        if (auto page = std::dynamic_pointer_cast<STWWalkthroughPageController>(m_children[i]))
            page->layout(), page->view()->setFrame(f);
        all = all.united(f);
    }
    // The union of the page frames gives the scrollable area: three pages of 320 points make it
    // 960 wide. The height leaves out the bounds' vertical origin, so it equals one page's height
    // and nothing scrolls vertically.
    scrollView()->setContentSize(ui::Size(all.maxX(), all.maxY() - scrollView()->bounds().minY()));
    updatePageControl();
}

// Finds the page under the left edge of the visible area. With a width of 320, offsets 320 to 639
// give index 1, so a page counts as visible only once its left edge is reached. This relies on the
// view being as wide as the scroll view that sets the page width.
std::shared_ptr<ui::ViewController> STWPageViewController::visibleViewController()
{
    if (!isViewLoaded() || !scrollView())
        return nullptr;
    // Offset and width are both cut to whole points, so that a fractional width still matches: at
    // 375.5 points, page 1 gives 375 / 375 = 1.
    const long x = long(std::trunc(scrollView()->contentOffset().x));
    const long w = long(std::trunc(view()->frame().width()));
    // A view that has no width yet would cause a division by zero.
    if (w <= 0)
        return nullptr;
    return viewControllerAtIndex(int(x / w));
}

void STWPageViewController::setVisibleViewController(const std::shared_ptr<ui::ViewController>& child, bool animated)
{
    const int index = indexOfViewController(child.get());
    // A child that is not in the list leaves the offset alone; the layout below still runs.
    if (index != kNotFound)
        scrollView()->setContentOffset(frameForViewAtIndex(index).origin, animated);
    layout();
}

// Compares by identity. A null child ends the loop at once and gives kNotFound, so callers can
// pass the result of visibleViewController unchecked.
int STWPageViewController::indexOfViewController(const ui::ViewController* child) const
{
    for (int i = 0; child && i < int(m_children.size()); ++i)
        if (m_children[i].get() == child)
            return i;
    return kNotFound;
}

std::shared_ptr<ui::ViewController> STWPageViewController::viewControllerAtIndex(int index) const
{
    // The unsigned cast covers both ends with one comparison: -1 becomes a huge number and fails
    // the test just as kNotFound does.
    return unsigned(index) < m_children.size() ? m_children[unsigned(index)] : nullptr;
}

void STWPageViewController::showNextPage(bool animated)
{
    const int index = indexOfViewController(visibleViewController().get());
    // kNotFound is the largest int, so it must be ruled out before adding 1, which would overflow.
    // On the last page nothing moves; there is no wrap to the first.
    if (index != kNotFound && (index + 1) < int(m_children.size()))
        setVisibleViewController(m_children[unsigned(index + 1)], animated);
    updatePageControl();
}

void STWPageViewController::showPreviousPage(bool animated)
{
    const int index = indexOfViewController(visibleViewController().get());
    if (index != kNotFound && index > 0)
        setVisibleViewController(m_children[unsigned(index - 1)], animated);
    updatePageControl();
}

// Centres the control horizontally and measures up from the bottom edge. On a tall phone with
// bounds of 320 by 568, a control of 60 by 20 lands at x 130, y 448.
ui::Rect STWPageViewController::frameForPageControlInBounds(const ui::Rect& bounds) const
{
    const ui::Size s = m_pageControl->sizeForNumberOfPages(int(m_children.size()));
    // On a short phone the control sits lower, clear of the sign-in page's "Why Sign Up?" button.
    const double bottom = onTablet() ? 10 : ui::Device::current().isTallPhone() ? 100 : 60;
    return ui::Rect((bounds.width() - s.width) / 2, bounds.height() - s.height - bottom, s.width, s.height);
}

void STWPageViewController::updatePageControl()
{
    if (!m_pageControl)
        return;
    m_pageControl->setNumberOfPages(int(m_children.size()));
    const int index = indexOfViewController(visibleViewController().get());
    // With no page under the offset, for instance before any pages are set, the first dot is
    // chosen, as kNotFound is not a usable page number.
    m_pageControl->setCurrentPage(index == kNotFound ? 0 : index);
    if (auto super = m_pageControl->superview()) {
        m_pageControl->setFrame(frameForPageControlInBounds(super->bounds()));
        // Keeps the dots visible above the scroll view and anything added to the container later.
        super->bringSubviewToFront(m_pageControl);
    }
}

// Switches the user's scrolling and the dots together; the snapping to pages set in loadScrollView
// is not touched. showNextPage and showPreviousPage do not consult this flag.
void STWPageViewController::setPagingEnabled(bool enabled)
{
    m_pagingEnabled = enabled;
    if (m_pageControl)
        m_pageControl->setHidden(!enabled);
    if (scrollView())
        scrollView()->setScrollEnabled(enabled);
}

void STWPageViewController::scrollViewDidEndDecelerating(ui::ScrollView* scrollView)
{
    (void)scrollView;
    // The index must be read before updatePageControl overwrites it. A swipe that springs back to
    // the same page leaves it unchanged, so the delegate is not called and no page view is counted
    // twice.
    const int before = m_pageControl->currentPage();
    updatePageControl();
    if (m_pageControl->currentPage() != before && m_delegate)
        m_delegate->pageViewControllerDidFinishPaging(*this);
}

// --- the walkthrough -----------------------------------------------------------------------------------

bool STWWalkthroughViewController::hasRainbowBar() const
{
    return !onTablet();
}

ui::ModalPresentationStyle STWWalkthroughViewController::modalPresentationStyle() const
{
    return ui::ModalPresentationStyle::FormSheet;
}

void STWWalkthroughViewController::loadScrollView()
{
    ui::ViewPtr v = view();
    v->setBackgroundColor(ui::Color::whiteColor());
    m_pageViewController = MGNViewController::make<STWPageViewController>();
    m_pageViewController->setDelegate(this);
    auto container = std::make_shared<ui::View>(v->bounds());
    auto scroll = std::make_shared<ui::ScrollView>(container->bounds());
    mgn::autoWidthHeight(*container);
    mgn::autoWidthHeight(*scroll);
    container->addSubview(scroll);
    v->addSubview(container);
    setScrollViewContainer(container);
    setScrollView(scroll);
    // The container's view is put in place before loadPages runs below, because setPages adds the
    // page views to the scroll view inside it.
    ui::ViewPtr pagesView = m_pageViewController->view();
    pagesView->setFrame(scroll->bounds());
    mgn::autoWidthHeight(*pagesView);
    scroll->addSubview(pagesView);
    addChildViewController(m_pageViewController);
    m_pageViewController->didMoveToParentViewController(this);
    if (hasRainbowBar()) {
        const ui::Rect b = v->bounds();
        m_rainbowBar = std::make_shared<MGNRainbowBar>(ui::Rect(0, 0, b.width(), 7));
        m_rainbowBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
        container->addSubview(m_rainbowBar);
        // This band goes into the view itself after the container, so it lies in front of the
        // pages, whereas the thin top bar belongs to the container. In a view 568 points high it
        // covers y 532 to 568.
        m_backgroundRainbowBar = std::make_shared<MGNRainbowBar>(ui::Rect(0, b.height() - 36, b.width(), 36));
        m_backgroundRainbowBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        auto shade = std::make_shared<WalkthroughShadeView>(ui::Rect(0, 0, b.width(), 10));
        shade->setAutoresizingMask(ui::FlexibleWidth);
        m_backgroundRainbowBar->addSubview(shade);
        v->addSubview(m_backgroundRainbowBar);
    }
    // Must stay last: setPages uses the paging container and lays the pages out in it at once.
    loadPages();
}

void STWWalkthroughViewController::viewDidLoad()
{
    STWScrollViewController::viewDidLoad();
    // Leaves one toolbar showing, the top one on tablets and the bottom one on phones;
    // primaryToolbar makes the same choice and has to change along with this.
    setTopToolbarHidden(!onTablet(), false);
    setBottomToolbarHidden(onTablet(), false);
    m_pageViewController->view()->setFrame(scrollView()->bounds());
}

void STWWalkthroughViewController::viewWillAppear(bool animated)
{
    STWScrollViewController::viewWillAppear(animated);
    // Sizes are passed from the outside in, each frame taken from its parent's current bounds, and
    // the pages are laid out last. In another order the pages would take the size the screen had
    // when it was loaded.
    scrollView()->setFrame(scrollViewContainer()->bounds());
    m_pageViewController->view()->setFrame(scrollView()->bounds());
    m_pageViewController->layout();
}

// An invalid address, an unreadable file or an empty one leaves the current pages as they are.
// Content that parses but has no "pages" list yields an empty list instead, and setPages then
// removes the pages.
void STWWalkthroughViewController::loadFileAtURL(const Url& url)
{
    if (!url.isValid())
        return;
    QFile file(url.path());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcApp) << "The walkthrough file cannot be read:" << url.path();
        return;
    }
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return;
    std::vector<STWWalkthroughPageControllerPtr> pages;
    for (const QVariant& record : jsonValue(data).toMap().value(QStringLiteral("pages")).toList()) {
        // A null page means the record's type is not known; it is skipped, so page indexes can
        // differ from positions in the file.
        if (auto page = newPageForData(record.toMap()))
            pages.push_back(page);
    }
    setPages(pages);
}

STWWalkthroughPageControllerPtr STWWalkthroughViewController::newPageForData(const QVariantMap& data)
{
    if (stringValue(data.value(QStringLiteral("type"))) != QLatin1String("info"))
        return nullptr;
    auto page = MGNViewController::make<STWWalkthroughInfoPageController>();
    page->setPageData(data);
    return page;
}

// Old pages lose their back pointer first, since something else may keep them alive longer than
// this screen. A page in both the old and the new list is cleared and then linked again, so the
// order of the two loops matters.
void STWWalkthroughViewController::setPages(const std::vector<STWWalkthroughPageControllerPtr>& pages)
{
    for (const auto& old : m_pages)
        old->setWalkthrough(nullptr);
    m_pages = pages;
    std::vector<std::shared_ptr<ui::ViewController>> children;
    for (const auto& page : m_pages) {
        // Has to precede setAllViewControllers, whose layout reaches each page: a page without a
        // walkthrough skips its sizing.
        page->setWalkthrough(this);
        children.push_back(page);
    }
    m_pageViewController->setAllViewControllers(children);
}

// Null when no page lies under the current offset or the visible child is not a walkthrough page;
// selectedPageIndex then gives kNotFound.
STWWalkthroughPageControllerPtr STWWalkthroughViewController::selectedPage()
{
    return std::dynamic_pointer_cast<STWWalkthroughPageController>(m_pageViewController->visibleViewController());
}

int STWWalkthroughViewController::selectedPageIndex()
{
    return indexForPage(selectedPage().get());
}

STWWalkthroughPageControllerPtr STWWalkthroughViewController::pageForIndex(int index) const
{
    return unsigned(index) < m_pages.size() ? m_pages[unsigned(index)] : nullptr;
}

// The index also holds for the paging container, because setPages passes the children on in the
// same order.
int STWWalkthroughViewController::indexForPage(const STWWalkthroughPageController* page) const
{
    for (int i = 0; page && i < int(m_pages.size()); ++i)
        if (m_pages[unsigned(i)].get() == page)
            return i;
    return STWPageViewController::kNotFound;
}

void STWWalkthroughViewController::pageViewControllerDidFinishPaging(STWPageViewController&)
{
    const auto page = selectedPage();
    // The record's "id" names the view in the action. If no page is selected a null string is
    // passed, which pageViewedForSection turns into an empty one.
    pageViewedForView(page ? stringValue(page->pageData().value(QStringLiteral("id"))) : QString(), QStringLiteral("open"));
}

void STWWalkthroughViewController::pageViewedForView(const QString& view, const QString& event)
{
    pageViewedForSection(pageViewSection(), view, event);
}

void STWWalkthroughViewController::pageViewedForSection(const QString& section, const QString& view, const QString& event)
{
    // Null strings become empty ones so that the action carries text under these keys; the base
    // class's pageViewSection, for one, returns a null string.
    Action::action(QStringLiteral("pv"), QVariantMap{{QStringLiteral("section"), section.isNull() ? QStringLiteral("") : section},
                                                     {QStringLiteral("view"), view.isNull() ? QStringLiteral("") : view},
                                                     {QStringLiteral("version"), 3},
                                                     {QStringLiteral("event"), event.isNull() ? QStringLiteral("") : event}})
        ->commitDelayedAction();
}

void STWWalkthroughViewController::pageViewedForABTestNamed(const QString& test, const QString& option, bool onlyOnce)
{
    // The stored flag has one key per test, such as "sentActionForIteration_gsf_show", so one test
    // does not hold back another. Without onlyOnce the flag is not looked at and the action is
    // committed on each call.
    if (onlyOnce && boolValue(getDefault(QStringLiteral("sentActionForIteration_") + test)))
        return;
    Action::action(QStringLiteral("pv_ab"), QVariantMap{{QStringLiteral("ab_test"), test},
                                                        {QStringLiteral("ab_test_option"), option}})
        ->commitDelayedAction();
}

MGNToolbarPtr STWWalkthroughViewController::primaryToolbar() const
{
    return onTablet() ? topToolbar() : bottomToolbar();
}
