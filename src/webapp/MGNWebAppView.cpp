/*
 * Passes each of four scroll events first to the base class and then to the web delegate, if one
 * is still alive.
 */
#include "webapp/MGNWebAppView.h"

void MGNWebAppView::scrollViewDidScroll(ui::ScrollView* scrollView)
{
    MGNWebView::scrollViewDidScroll(scrollView);
    // The locked pointer keeps the delegate alive for the length of the call; an expired or unset
    // one ends the event here.
    if (auto d = webDelegate())
        d->webAppViewDidScroll(this);
}

void MGNWebAppView::scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate)
{
    MGNWebView::scrollViewDidEndDragging(scrollView, willDecelerate);
    if (auto d = webDelegate())
        d->webAppViewDidEndDragging(this, willDecelerate);
}

void MGNWebAppView::scrollViewDidEndDecelerating(ui::ScrollView* scrollView)
{
    MGNWebView::scrollViewDidEndDecelerating(scrollView);
    if (auto d = webDelegate())
        d->webAppViewDidEndDecelerating(this);
}

void MGNWebAppView::scrollViewDidScrollToTop(ui::ScrollView* scrollView)
{
    MGNWebView::scrollViewDidScrollToTop(scrollView);
    if (auto d = webDelegate())
        d->webAppViewDidScrollToTop(this);
}
