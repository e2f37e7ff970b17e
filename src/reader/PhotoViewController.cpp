/*
 * Lays zoomable pages side by side in a paging scroll view and builds just those in sight.
 * Scrolling runs tilePages, which recycles pages that have left, drops distant pictures and fills
 * new pages through imageAtIndex. Page frames, content size and offsets share one stride, the
 * paging view's width (the screen's plus 20), so they must change together. m_images and
 * m_imageObjects are parallel lists with the same indexes. The bars are hidden and shown through
 * their alpha, and the caption strip, a child of the toolbar, fades with it.
 */
#include "reader/PhotoViewController.h"
#include "reader/ReaderSupport.h"

#include "offline/Asset.h"
#include "offline/PictureDecoder.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toolbar.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

int& lastPageSeen()
{
    // Since -1 is no page, the first scroll report counts as a page change. The value outlives a
    // viewer: if a new one first reports the index the previous one ended on, the bars are not
    // hidden.
    static int index = -1;
    return index;
}

// Image ids compare as they come: numbers by value, texts as text.
bool imageIdLess(const QVariant& a, const QVariant& b)
{
    bool okA = false, okB = false;
    const double na = a.toDouble(&okA), nb = b.toDouble(&okB);
    // Ids "9" and "10" compare as numbers, so 9 comes first; as texts "10" would. If either one is
    // not a number, both are compared as text.
    if (okA && okB)
        return na < nb;
    return a.toString() < b.toString();
}

} // namespace

int PhotoViewController::lastPageIndexSeen()
{
    return lastPageSeen();
}

PhotoViewController::PhotoViewController(const QVariantMap& images, int start) : m_start(start)
{
    // Entries that are not maps are skipped, so there can be fewer pages than entries passed in.
    for (const QVariant& image : images)
        if (image.canConvert<QVariantMap>())
            m_images << image;
    // The incoming map is ordered by its text keys, where "10" stands before "2"; sorting by
    // image_id restores the number order. Equal ids keep the map's order.
    std::stable_sort(m_images.begin(), m_images.end(), [](const QVariant& a, const QVariant& b) {
        return imageIdLess(a.toMap().value(QStringLiteral("image_id")), b.toMap().value(QStringLiteral("image_id")));
    });
    // One empty slot per image: tilePages and imageAtIndex use the same index for both lists, so
    // their lengths must stay equal.
    for (int i = 0; i < m_images.size(); ++i)
        m_imageObjects << nullptr;

    // The button handlers capture a plain pointer: shared_from_this does not work inside a
    // constructor, and a strong pointer would let the controller's own buttons keep it alive.
    navigationItem()->setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        QStringLiteral("Close"), ui::BarButtonItemStyle::Bordered, [this](ui::BarButtonItem&) { closeModal(); }));
    auto fixed = [](double width) {
        auto space = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FixedSpace);
        space->setWidth(width);
        return space;
    };
    auto flexible = [] { return std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace); };
    m_left = std::make_shared<ui::BarButtonItem>(ui::Image::named(QStringLiteral("bar_left.png")),
                                                 ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem&) { moveBack(); });
    m_left->setAccessibilityLabel(QStringLiteral("Previous"));
    m_right = std::make_shared<ui::BarButtonItem>(ui::Image::named(QStringLiteral("bar_right.png")),
                                                  ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem&) { moveForward(); });
    m_right->setAccessibilityLabel(QStringLiteral("Next"));
    // The row is symmetrical: 45 fixed points at either end and three flexible spaces that share
    // the rest around the two arrows.
    setToolbarItems({fixed(15), fixed(30), flexible(), m_left, flexible(), m_right, flexible(), fixed(30), fixed(15)});
}

PhotoViewController::~PhotoViewController() = default;

ui::Rect PhotoViewController::frameForPagingScrollView() const
{
    const ui::Rect screen = ui::Screen::main().bounds();
    // Ten points stick out on either side of the screen. On a screen 1024 wide the view starts at
    // -10 and is 1044 wide, so the gap between pages stays out of sight while a page is at rest.
    return ui::Rect(screen.origin.x - 10, screen.origin.y, screen.width() + 20, screen.height());
}

ui::Rect PhotoViewController::frameForPageAtIndex(int index) const
{
    const ui::Rect paging = m_pagingScrollView ? m_pagingScrollView->bounds() : frameForPagingScrollView();
    const double width = m_pagingScrollView ? m_pagingScrollView->frame().width() : paging.width();
    // With a stride of 1044, page 2 starts at 2 * 1044 + 10 = 2098 and is 1024 wide, exactly the
    // screen's width. The 10 points left on both sides form the 20-point gap with the neighbours.
    return ui::Rect(width * index + 10, 0, width - 20, paging.height());
}

ui::Size PhotoViewController::contentSizeForPagingScrollView() const
{
    // One whole page (image and its 20-point gap) per image: the last image can be reached.
    const ui::Rect paging = m_pagingScrollView ? m_pagingScrollView->frame() : frameForPagingScrollView();
    return ui::Size(paging.width() * imageCount(), paging.height());
}

// Returns the kept picture, or looks up the local file for "src", decodes it and keeps the result
// in its slot. A failure leaves the slot null, so the next call tries the file again. An index out
// of range gives null.
ui::ImagePtr PhotoViewController::imageAtIndex(int index)
{
    if (index < 0 || index >= m_imageObjects.size())
        return nullptr;
    if (m_imageObjects[index])
        return m_imageObjects[index];
    const QString src = m_images[index].toMap().value(QStringLiteral("src")).toString();
    const std::shared_ptr<Asset> asset = src.isEmpty() ? nullptr : Asset::assetFromUrl(src);
    if (!asset || asset->localPath().isEmpty() || !QFileInfo(asset->localPath()).isFile())
        return nullptr; // tried again when the page is configured again
    const QImage picture = PictureDecoder::decodeFile(asset->localPath(), largestShown());
    if (picture.isNull())
        return nullptr;
    m_imageObjects[index] = std::make_shared<ui::Image>(picture);
    return m_imageObjects[index];
}

QSize PhotoViewController::largestShown()
{
    // A page zooms to twice its fitted size, in either orientation.
    const ui::Rect screen = ui::Screen::main().bounds();
    // The longer side is used for both dimensions, so a picture decoded in one orientation is
    // sharp enough in the other. A 1024 x 768 screen at scale 2 gives 2 * 1024 * 2 = 4096 for
    // both.
    const int side = int(std::ceil(2 * std::max(screen.width(), screen.height()) * ui::Screen::main().scale()));
    return QSize(side, side);
}

bool PhotoViewController::holdsImage(int index) const
{
    // Looks at the slot without decoding, unlike imageAtIndex.
    return index >= 0 && index < m_imageObjects.size() && m_imageObjects[index];
}

void PhotoViewController::loadView()
{
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    root->setBackgroundColor(ui::Color::black());
    root->setClipsToBounds(true);
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(root);
    buildPagingView();
}

void PhotoViewController::buildPagingView()
{
    if (m_pagingScrollView)
        m_pagingScrollView->removeFromSuperview();
    m_pagingScrollView = std::make_shared<ui::ScrollView>(frameForPagingScrollView());
    m_pagingScrollView->setPagingEnabled(true);
    m_pagingScrollView->setBackgroundColor(ui::Color::black());
    m_pagingScrollView->setShowsVerticalScrollIndicator(false);
    m_pagingScrollView->setShowsHorizontalScrollIndicator(false);
    m_pagingScrollView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    // The controller must already be owned by a shared pointer here. Coming after the content
    // size, the delegate hears nothing of the set-up before it.
    m_pagingScrollView->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(shared_from_this()));
    view()->addSubview(m_pagingScrollView);
    // The old pages sit in the removed scroll view; if they stayed in the sets, tilePages would
    // take them for pages already on display.
    m_recycledPages.clear();
    m_visiblePages.clear();
    tilePages();
}

void PhotoViewController::tilePages()
{
    if (!m_pagingScrollView || imageCount() == 0)
        return;
    const ui::Rect visible = m_pagingScrollView->bounds();
    // At least 1, so that a view without a width does not cause a division by zero.
    const double width = std::max(1.0, visible.width());
    const int first = std::max(0, int(std::floor(visible.minX() / width)));
    // The 1 subtracted keeps a page at rest from counting its right neighbour. At offset 1044 with
    // width 1044, maxX is 2088: 2087 / 1044 gives page 1, whereas 2088 would give page 2. Halfway
    // through a swipe, at 1500, first is 1 and last is 2.
    const int last = std::min(imageCount() - 1, int(std::floor((visible.maxX() - 1) / width)));

    for (const auto& page : m_visiblePages)
        if (page->index() < first || page->index() > last) {
            m_recycledPages.insert(page);
            page->removeFromSuperview();
            // Clears the page's hold on its picture too; otherwise resetting the slot below would
            // not free the memory.
            page->displayImage(nullptr);
        }
    // Erasing takes a second loop because removing from the set inside the loop above would
    // invalidate its iterator. Pages recycled earlier are no longer in the visible set, so erasing
    // them does nothing.
    for (const auto& page : m_recycledPages)
        m_visiblePages.erase(page);
    // Only the pictures of the pages shown and of their neighbours stay decoded.
    for (int index = 0; index < imageCount(); ++index)
        if (index < first - 1 || index > last + 1)
            m_imageObjects[index].reset();

    // Just the pages in sight are built. A neighbour's picture stays if it was already decoded,
    // but it is not decoded ahead.
    for (int index = first; index <= last; ++index) {
        if (isDisplayingPageForIndex(index))
            continue;
        std::shared_ptr<ui::ImageScrollView> page = dequeueRecycledPage();
        if (!page) {
            page = std::make_shared<ui::ImageScrollView>();
            // The controller holds its pages and a page holds this callback, so a strong pointer
            // would make a cycle. A recycled page keeps the callback it got when it was made.
            std::weak_ptr<ui::Responder> weak = weak_from_this();
            page->tapped = [weak] {
                if (auto self = readersupport::locked<PhotoViewController>(weak))
                    self->tapped();
            };
        }
        configurePage(page, index);
        m_pagingScrollView->addSubview(page);
        m_visiblePages.insert(page);
    }
}

std::shared_ptr<ui::ImageScrollView> PhotoViewController::dequeueRecycledPage()
{
    if (m_recycledPages.empty())
        return nullptr;
    auto page = *m_recycledPages.begin();
    // The page must leave this set before it is shown again: tilePages erases whatever is in the
    // recycled set from the visible set, and would then build a second page for the same index.
    m_recycledPages.erase(m_recycledPages.begin());
    return page;
}

bool PhotoViewController::isDisplayingPageForIndex(int index) const
{
    return std::any_of(m_visiblePages.begin(), m_visiblePages.end(),
                       [index](const auto& page) { return page->index() == index; });
}

void PhotoViewController::configurePage(const std::shared_ptr<ui::ImageScrollView>& page, int index)
{
    page->setIndex(index);
    page->setFrame(frameForPageAtIndex(index));
    page->displayImage(imageAtIndex(index));
}

int PhotoViewController::currentPage() const
{
    if (!m_pagingScrollView || m_pagingScrollView->frame().width() <= 0)
        return 0;
    // The fraction is cut off: with a width of 1044, offset 2087 is still page 1 and 2088 is page
    // 2. Pulling a little past the left end, say to -50, still gives 0.
    return int(m_pagingScrollView->contentOffset().x / m_pagingScrollView->frame().width());
}

void PhotoViewController::goToPage(int index)
{
    if (!m_pagingScrollView)
        return;
    const double width = m_pagingScrollView->frame().width();
    const double maxX = std::max(0.0, m_pagingScrollView->contentSize().width - width);
    // Clamping lets moveBack and moveForward pass an index beyond the ends. With three pages of
    // 1044, the content is 3132 wide and maxX is 2088, so index 5 lands on page 2 and index -1 on
    // page 0.
    m_pagingScrollView->setContentOffset(ui::Point(std::clamp(width * index, 0.0, maxX), 0), false);
    // Comes after the jump, because the scroll handler hides the bars when the page changes, and
    // because the caption is taken from the page now current.
    showBars();
}

void PhotoViewController::moveBack()
{
    goToPage(currentPage() - 1);
}

void PhotoViewController::moveForward()
{
    goToPage(currentPage() + 1);
}

void PhotoViewController::scrollViewDidScroll(ui::ScrollView*)
{
    tilePages();
    const int page = currentPage();
    m_left->setEnabled(page != 0);
    m_right->setEnabled(page != imageCount() - 1);
    if (page != lastPageSeen()) {
        lastPageSeen() = page;
        hideBars(); // changing the page hides the bars
    }
}

void PhotoViewController::tapped()
{
    ui::NavigationController* nav = navigationController();
    // The bar's alpha is the record of whether the bars show; no separate flag is kept.
    if (nav && nav->navigationBar()->alpha() == 0)
        showBars();
    else
        hideBars();
}

void PhotoViewController::hideBars()
{
    ui::NavigationController* nav = navigationController();
    if (!nav)
        return;
    auto bar = nav->navigationBar();
    auto toolbar = nav->toolbar();
    ui::View::animate(0.3, [bar, toolbar] {
        bar->setAlpha(0);
        toolbar->setAlpha(0);
    });
}

QString PhotoViewController::captionText(const QVariantMap& image)
{
    QString text;
    const QString caption = image.value(QStringLiteral("caption")).toString();
    const QString credit = image.value(QStringLiteral("credit")).toString();
    if (!caption.isEmpty())
        text = caption;
    // Caption "Harbour" with credit "Agency" gives "Harbour - Photo by: Agency"; the credit alone
    // gives "Photo by: Agency". Both values go into one arg call, so a "%2" inside a caption is
    // not taken for a placeholder.
    if (!credit.isEmpty())
        text = QStringLiteral("%1Photo by: %2").arg(caption.isEmpty() ? QString() : text + QStringLiteral(" - "), credit);
    return text;
}

void PhotoViewController::showBars()
{
    const int page = currentPage();
    // Without a matching image the text stays empty, which hides the strip below.
    const QString text = page >= 0 && page < imageCount() ? captionText(m_images[page].toMap()) : QString();
    if (m_captionWrapper && m_caption) {
        if (text.isEmpty()) {
            m_captionWrapper->setHidden(true);
        } else {
            m_captionWrapper->setHidden(false);
            m_caption->setText(text);
            const double width = view()->bounds().width();
            ui::Size size = m_caption->font().sizeOfText(text, width - 20);
            // The strip grows with the wrapped text up to 100 points, and anything beyond has no
            // room.
            size.height = std::min(size.height, 100.0);
            size.width = std::min(size.width, width - 20);
            // The strip is a child of the toolbar, and its negative y places it directly above.
            // Text 30 points high gives a strip of 46 at y -46, with the label 8 points from its
            // top.
            m_captionWrapper->setFrame(ui::Rect(0, -(size.height + 16), width, size.height + 16));
            m_caption->setFrame(ui::Rect(10, 8, width - 20, size.height));
        }
    }
    if (ui::NavigationController* nav = navigationController()) {
        nav->navigationBar()->setAlpha(1);
        nav->toolbar()->setAlpha(1);
    }
}

void PhotoViewController::viewWillAppear(bool animated)
{
    // The strip is made just when there is a navigation controller to carry it; without one
    // m_caption stays null, which showBars checks for.
    if (ui::NavigationController* nav = navigationController()) {
        nav->navigationBar()->setTranslucent(true);
        nav->toolbar()->setTranslucent(true);
        nav->setNavigationBarHidden(false, false);
        nav->setToolbarHidden(false, false);
        // The toolbar outlives one appearance, so the earlier strip is removed or the two would
        // lie on top of each other.
        if (m_captionWrapper)
            m_captionWrapper->removeFromSuperview();
        m_captionWrapper = std::make_shared<ui::View>();
        m_captionWrapper->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.67));
        m_caption = std::make_shared<ui::Label>();
        m_caption->setTextColor(ui::Color::whiteColor());
        m_caption->setFont(ui::Font::boldSystemFont(12));
        m_caption->setNumberOfLines(0);
        m_caption->setTextAlignment(ui::TextAlignment::Center);
        m_caption->setBackgroundColor(ui::Color::clear());
        m_caption->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_captionWrapper->addSubview(m_caption);
        nav->toolbar()->addSubview(m_captionWrapper);
    }
    MGNViewController::viewWillAppear(animated);
    // The new paging view begins at its first page, so the jump to the start image has to follow
    // it. An id that matches no image leaves the first page showing.
    buildPagingView();
    if (m_start != 0)
        for (int i = 0; i < imageCount(); ++i)
            if (m_images[i].toMap().value(QStringLiteral("image_id")).toInt() == m_start) {
                goToPage(i);
                break;
            }
}

void PhotoViewController::viewDidAppear(bool animated)
{
    MGNViewController::viewDidAppear(animated);
    // With a start id of 0 no jump has happened, so this is where the first caption gets filled
    // in.
    showBars();
}

void PhotoViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration)
{
    MGNViewController::willRotateToInterfaceOrientation(orientation, duration);
    if (!m_pagingScrollView)
        return;
    const double x = m_pagingScrollView->contentOffset().x;
    const double w = std::max(1.0, m_pagingScrollView->bounds().width());
    if (x >= 0) {
        // The position is kept as a page and a fraction, because an offset in points means nothing
        // at the new width. At x 2610 and width 1044 that is page 2 and 0.5.
        m_firstVisiblePageIndexBeforeRotation = int(std::floor(x / w));
        m_percentScrolledIntoFirstVisiblePage = (x - w * m_firstVisiblePageIndexBeforeRotation) / w;
    } else {
        // Left of the first page, during a bounce, the page stays 0 and the fraction is negative.
        m_firstVisiblePageIndexBeforeRotation = 0;
        m_percentScrolledIntoFirstVisiblePage = x / w;
    }
}

void PhotoViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation,
                                                                    double duration)
{
    MGNViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (!m_pagingScrollView)
        return;
    // The frame goes first: the content size and the page frames are computed from it.
    m_pagingScrollView->setFrame(frameForPagingScrollView());
    m_pagingScrollView->setContentSize(contentSizeForPagingScrollView());
    for (const auto& page : m_visiblePages) {
        // The centre and scale are read while the page still has its old frame; after setFrame
        // they would describe the new layout.
        const ui::Point centre = page->pointToCenterAfterRotation();
        const double scale = page->scaleToRestoreAfterRotation();
        page->setFrame(frameForPageAtIndex(page->index()));
        page->restoreCenterPoint(centre, scale);
    }
    const double w = m_pagingScrollView->bounds().width();
    // Applies the saved page and fraction to the new width: page 2 and 0.5 at a width of 788 give
    // 394 + 1576 = 1970, again halfway through page 2.
    m_pagingScrollView->setContentOffset(
        ui::Point(w * m_percentScrolledIntoFirstVisiblePage + w * m_firstVisiblePageIndexBeforeRotation, 0));
}
