#pragma once
// A native, horizontally paged walkthrough: it reads a list of page records from a JSON file of the web-app
// folder ({"pages": [{"type", "id", ...}, ...]}), makes one page screen per record it knows, lays the pages side
// by side in a paging container with a page control, and commits a page-view action ("pv") whenever a swipe
// ends on another page. Records of an unknown type are skipped; a missing or unreadable file gives no pages.
// Subclasses name their file (`pageDataURL`) and add page types (`newPageForData`). Main thread only.
#include "screens/MGNViewController.h"
#include "screens/STWScrollViewController.h"

#include "platform/foundation/Url.h"
#include "platform/ui/Label.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageControl.h"

#include <QVariantMap>

#include <limits>
#include <memory>
#include <vector>

class STWWalkthroughViewController;
class STWPageViewController;

// One page of a walkthrough.
class STWWalkthroughPageController : public MGNViewController {
public:
    STWWalkthroughViewController* walkthrough() const { return m_walkthrough; }
    void setWalkthrough(STWWalkthroughViewController* w) { m_walkthrough = w; }
    const QVariantMap& pageData() const { return m_pageData; }
    // Keeps the record and shows it.
    void setPageData(const QVariantMap& data);
    virtual void updatePageData() {}
    // Fills the bounds of the walkthrough's page container (origin 0, 0).
    virtual void layout();
    // A plain view of the screen's size.
    void loadView() override;
    void viewDidLoad() override;
    bool shouldShowRotatationLock() const override { return false; }

private:
    STWWalkthroughViewController* m_walkthrough = nullptr; // not owned
    QVariantMap m_pageData;
};
using STWWalkthroughPageControllerPtr = std::shared_ptr<STWWalkthroughPageController>;

// An information page (type "info"): a title, a picture and a description.
class STWWalkthroughInfoPageController : public STWWalkthroughPageController {
public:
    void loadView() override;
    void layout() override;
    void updatePageData() override;
    ui::Rect contentFrame();
    std::shared_ptr<ui::Label> titleLabel() const { return m_titleLabel; }
    std::shared_ptr<ui::Label> descriptionLabel() const { return m_descriptionLabel; }
    std::shared_ptr<ui::ImageView> imageView() const { return m_imageView; }

private:
    std::shared_ptr<ui::Label> m_titleLabel, m_descriptionLabel;
    std::shared_ptr<ui::ImageView> m_imageView;
};

class STWPageViewControllerDelegate {
public:
    virtual ~STWPageViewControllerDelegate() = default;
    // A swipe ended on another page.
    virtual void pageViewControllerDidFinishPaging(STWPageViewController&) {}
};

// The paging container: child screens side by side in a paging scroll view, with a page control.
class STWPageViewController : public STWScrollViewController {
public:
    static constexpr int kNotFound = std::numeric_limits<int>::max();

    void loadScrollView() override;
    void loadToolbars() override {}
    void viewWillAppear(bool animated) override;
    bool shouldShowRotatationLock() const override { return false; }

    const std::vector<std::shared_ptr<ui::ViewController>>& allViewControllers() const { return m_children; }
    void setAllViewControllers(const std::vector<std::shared_ptr<ui::ViewController>>& children);
    void layout();
    ui::Rect frameForViewAtIndex(int index);
    std::shared_ptr<ui::ViewController> visibleViewController();
    void setVisibleViewController(const std::shared_ptr<ui::ViewController>& child, bool animated);
    int indexOfViewController(const ui::ViewController* child) const;
    std::shared_ptr<ui::ViewController> viewControllerAtIndex(int index) const;
    void showNextPage() { showNextPage(true); }
    void showNextPage(bool animated);
    void showPreviousPage(bool animated);
    ui::Rect frameForPageControlInBounds(const ui::Rect& bounds) const;
    void updatePageControl();
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled);
    std::shared_ptr<ui::PageControl> pageControl() const { return m_pageControl; }

    STWPageViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(STWPageViewControllerDelegate* d) { m_delegate = d; }

    void scrollViewDidEndDecelerating(ui::ScrollView* scrollView) override;

private:
    std::vector<std::shared_ptr<ui::ViewController>> m_children;
    std::shared_ptr<ui::PageControl> m_pageControl;
    bool m_pagingEnabled = false;
    STWPageViewControllerDelegate* m_delegate = nullptr; // not owned
};

class STWWalkthroughViewController : public STWScrollViewController, public STWPageViewControllerDelegate {
public:
    void loadScrollView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    ui::ModalPresentationStyle modalPresentationStyle() const override;

    virtual bool hasRainbowBar() const;
    // The walkthrough file; none here.
    virtual Url pageDataURL() { return Url(); }
    void loadPages() { loadFileAtURL(pageDataURL()); }
    void loadFileAtURL(const Url& url);
    // The page for a record: an information page for "info", else none. Subclasses extend it.
    virtual STWWalkthroughPageControllerPtr newPageForData(const QVariantMap& data);
    // The section of the page-view actions; none here.
    virtual QString pageViewSection() const { return QString(); }

    const std::vector<STWWalkthroughPageControllerPtr>& pages() const { return m_pages; }
    void setPages(const std::vector<STWWalkthroughPageControllerPtr>& pages);
    STWWalkthroughPageControllerPtr selectedPage();
    int selectedPageIndex();
    STWWalkthroughPageControllerPtr pageForIndex(int index) const;
    int indexForPage(const STWWalkthroughPageController* page) const;

    void pageViewControllerDidFinishPaging(STWPageViewController& container) override;
    void pageViewedForView(const QString& view, const QString& event);
    void pageViewedForSection(const QString& section, const QString& view, const QString& event);
    void pageViewedForABTestNamed(const QString& test, const QString& option, bool onlyOnce = false);

    std::shared_ptr<STWPageViewController> pageViewController() const { return m_pageViewController; }
    std::shared_ptr<MGNRainbowBar> rainbowBar() const { return m_rainbowBar; }
    std::shared_ptr<MGNRainbowBar> backgroundRainbowBar() const { return m_backgroundRainbowBar; }
    // The top toolbar on tablets, the bottom toolbar on phones.
    MGNToolbarPtr primaryToolbar() const;

private:
    std::vector<STWWalkthroughPageControllerPtr> m_pages;
    std::shared_ptr<STWPageViewController> m_pageViewController;
    std::shared_ptr<MGNRainbowBar> m_rainbowBar, m_backgroundRainbowBar;
};
