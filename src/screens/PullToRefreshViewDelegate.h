#pragma once
// Main thread only: the header calls it from its scroll view's calls.
#include "platform/ui/ScrollView.h"

#include <QString>

#include <memory>

class PullToRefreshView;

class PullToRefreshViewDelegate {
public:
    virtual ~PullToRefreshViewDelegate() = default;
    // The label's text for a state (0 keep pulling, 1 release, 2 refreshing).
    virtual QString pullToRefreshLabelForScrollState(int state) = 0;
    virtual std::shared_ptr<ui::ScrollView> scrollViewForPullToRefresh(PullToRefreshView& view) = 0;
    // The user let go while armed; true starts refreshing.
    virtual bool pullToRefreshDidBeginRefreshing(PullToRefreshView& view) = 0;
    virtual void pullToRefreshDidCancelRefreshing(PullToRefreshView& view) = 0;
};
