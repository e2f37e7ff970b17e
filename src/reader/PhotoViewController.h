#pragma once
// The full-screen pager over an article's images: one zoomable page per image (sorted by "image_id"), 20
// points of black between neighbours, the caption and credit in a strip above the toolbar, arrows to step, a
// tap to hide or show the bars, "Close" to leave. Images are read from the offline store's files; nothing is
// fetched. Each is decoded at most at the size a page shows it (zoomed in), and only the pages shown and their
// neighbours keep theirs.
//
// The paging content is as wide as the pages (the paging view's width times the number of images), so the
// last image can be scrolled to. Main thread only.
#include "platform/ui/ImageScrollView.h"
#include "platform/ui/Label.h"
#include "screens/MGNViewController.h"

#include <QVariantList>
#include <QVariantMap>

#include <set>

class PhotoViewController : public MGNViewController, public ui::ScrollViewDelegate {
public:
    // `images`: image id -> {"image_id", "src", "caption", "credit"}; `start`: the image id to show first
    // (0: the first image).
    PhotoViewController(const QVariantMap& images, int start);
    ~PhotoViewController() override;

    void loadView() override;
    // The paging view, made again each time the viewer is about to appear.
    void buildPagingView();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    ui::Rect frameForPagingScrollView() const;
    ui::Rect frameForPageAtIndex(int index) const;
    ui::Size contentSizeForPagingScrollView() const;
    int imageCount() const { return int(m_images.size()); }
    ui::ImagePtr imageAtIndex(int index);
    // Whether the picture of the page at `index` is decoded and kept.
    bool holdsImage(int index) const;
    // The largest a page shows a picture, in pixels.
    static QSize largestShown();

    void tilePages();
    std::shared_ptr<ui::ImageScrollView> dequeueRecycledPage();
    bool isDisplayingPageForIndex(int index) const;
    void configurePage(const std::shared_ptr<ui::ImageScrollView>& page, int index);

    int currentPage() const;
    void goToPage(int index);
    void moveBack();
    void moveForward();
    void tapped();
    void showBars();
    void hideBars();
    // The caption strip's text for an image: caption, " - ", "Photo by: " and credit as present.
    static QString captionText(const QVariantMap& image);

    void willRotateToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation orientation, double duration) override;

    void scrollViewDidScroll(ui::ScrollView* scrollView) override;

    const QVariantList& images() const { return m_images; }
    std::shared_ptr<ui::ScrollView> pagingScrollView() const { return m_pagingScrollView; }
    const std::set<std::shared_ptr<ui::ImageScrollView>>& visiblePages() const { return m_visiblePages; }
    std::shared_ptr<ui::BarButtonItem> left() const { return m_left; }
    std::shared_ptr<ui::BarButtonItem> right() const { return m_right; }
    std::shared_ptr<ui::Label> caption() const { return m_caption; }
    std::shared_ptr<ui::View> captionWrapper() const { return m_captionWrapper; }

    // The last page index the scroll handler saw (one value for the application; -1 before the first).
    static int lastPageIndexSeen();

private:
    QVariantList m_images;
    QList<ui::ImagePtr> m_imageObjects; // null until loaded
    int m_start = 0;
    std::shared_ptr<ui::ScrollView> m_pagingScrollView;
    std::set<std::shared_ptr<ui::ImageScrollView>> m_recycledPages, m_visiblePages;
    std::shared_ptr<ui::BarButtonItem> m_left, m_right;
    std::shared_ptr<ui::View> m_captionWrapper;
    std::shared_ptr<ui::Label> m_caption;
    int m_firstVisiblePageIndexBeforeRotation = 0;
    double m_percentScrolledIntoFirstVisiblePage = 0;
};
