#pragma once
// The web view of web-app pages: after the base's own handling of its inner scroll view it reports four scroll
// events to its web delegate (not owned).
#include "screens/MGNWebView.h"

#include <memory>

class MGNWebAppView;

class MGNWebAppViewDelegate {
public:
    virtual ~MGNWebAppViewDelegate() = default;
    virtual void webAppViewDidScroll(MGNWebAppView*) {}
    virtual void webAppViewDidEndDragging(MGNWebAppView*, bool willDecelerate) { (void)willDecelerate; }
    virtual void webAppViewDidEndDecelerating(MGNWebAppView*) {}
    virtual void webAppViewDidScrollToTop(MGNWebAppView*) {}
};

class MGNWebAppView : public MGNWebView {
public:
    using MGNWebView::MGNWebView;
    ~MGNWebAppView() override { m_webDelegate.reset(); }

    std::shared_ptr<MGNWebAppViewDelegate> webDelegate() const { return m_webDelegate.lock(); }
    void setWebDelegate(const std::shared_ptr<MGNWebAppViewDelegate>& d) { m_webDelegate = d; }

    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView* scrollView) override;
    void scrollViewDidScrollToTop(ui::ScrollView* scrollView) override;

    QString className() const override { return QStringLiteral("MGNWebAppView"); }

private:
    std::weak_ptr<MGNWebAppViewDelegate> m_webDelegate;
};
