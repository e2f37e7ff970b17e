#pragma once
// The header above a scroll view's content on phones: pulling the content down fills the sync icon, the label
// says to keep pulling or to release, and letting go once the whole header shows (past its height below the
// top inset) asks the delegate to start a refresh. While refreshing, the header's height is added to the
// scroll view's top insets so the header stays in view, and the icon spins. Main thread only.
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "screens/PullToRefreshViewDelegate.h"
#include "screens/SyncSpinnerView.h"

#include <memory>

class PullToRefreshView : public ui::View {
public:
    enum State { Normal = 0, Armed = 1, Refreshing = 2 };

    explicit PullToRefreshView(const ui::Rect& frame);

    std::shared_ptr<PullToRefreshViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<PullToRefreshViewDelegate>& delegate);

    // Fed by the owner for every scroll and when the user lets go.
    void scrollViewDidScroll(ui::ScrollView& scrollView);
    void scrollViewDidEndDragging(ui::ScrollView& scrollView);
    // Asks the delegate to begin; starts refreshing when it agrees.
    void trigger();
    bool isRefreshing() const { return m_isRefreshing; }
    void setIsRefreshing(bool refreshing);
    void cancel();

    void updateState();
    int state() const { return m_state; }
    void setState(int state);
    void updateColors();
    void updateIconAnimation();
    bool canPullToRefresh() const { return !isHidden(); }
    void tapped() {}
    ui::Rect rectOfIconViewInBounds(const ui::Rect& bounds) const;
    ui::Rect rectOfTextLabelInBounds(const ui::Rect& bounds) const;

    std::shared_ptr<SyncSpinnerView> iconView() const { return m_iconView; }
    std::shared_ptr<ui::Label> textLabel() const { return m_textLabel; }
    std::shared_ptr<ui::Button> button() const { return m_button; }
    ui::EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const ui::EdgeInsets& e) { m_contentInset = e; setNeedsLayout(); }
    ui::EdgeInsets currentAdjustmentsToScrollInsets() const { return m_adjustments; }

    void layoutSubviews() override;
    QString className() const override { return QStringLiteral("PullToRefreshView"); }

    static inline const QString kRotationKey = QStringLiteral("SyncRotationAnimation");

private:
    std::shared_ptr<ui::ScrollView> scrollView() const;

    std::shared_ptr<SyncSpinnerView> m_iconView;
    std::shared_ptr<ui::Label> m_textLabel;
    std::shared_ptr<ui::Button> m_button;
    std::weak_ptr<PullToRefreshViewDelegate> m_delegate;
    int m_state = Normal;
    bool m_isRefreshing = false;
    ui::EdgeInsets m_contentInset{12, 11, 12, 11};
    ui::EdgeInsets m_adjustments;
};
