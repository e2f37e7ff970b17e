/*
 * Forwards the callbacks of the web view, its scroll view and the long-press sheet as direct calls
 * on the reader's parts. The part is looked up through the reader on each call, so nothing is
 * cached here. Calls run to completion before returning, and a part's answer or a change made
 * through an out-pointer reaches the caller unaltered. Only following a long-pressed link takes
 * two steps, and their order matters.
 */
#include "reader/ReaderPageDelegate.h"

#include "reader/Reader.h"
#include "reader/ReaderActions.h"
#include "reader/ReaderCommands.h"
#include "reader/ReaderControls.h"
#include "reader/ReaderFastScroll.h"
#include "reader/ReaderLayout.h"
#include "reader/ReaderLoading.h"

bool ReaderPageDelegate::shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type)
{
    return m_reader.commands().shouldStartLoadWithRequest(request, type);
}

void ReaderPageDelegate::webViewDidStartLoad(ui::WebView*)
{
    m_reader.loading().webViewDidStartLoad();
}

void ReaderPageDelegate::webViewDidCommitLoad(ui::WebView*)
{
    m_reader.loading().webViewDidCommitLoad();
}

void ReaderPageDelegate::webViewDidFinishLoad(ui::WebView*)
{
    m_reader.loading().webViewDidFinishLoad();
}

void ReaderPageDelegate::didFailLoadWithError(ui::WebView*, const UrlError& error)
{
    m_reader.loading().didFailLoadWithError(error);
}

void ReaderPageDelegate::webViewDidReceiveMessage(ui::WebView*, const QString& message)
{
    m_reader.commands().messageReceived(message);
}

void ReaderPageDelegate::scrollViewDidScroll(ui::ScrollView* scrollView)
{
    m_reader.layout().scrollViewDidScroll(scrollView);
}

void ReaderPageDelegate::scrollViewWillBeginDragging(ui::ScrollView*)
{
    m_reader.layout().scrollViewWillBeginDragging();
}

// The target offset is handed on as a pointer, so the layout can change where the scroll comes to
// rest; the velocity is not passed on.
void ReaderPageDelegate::scrollViewWillEndDragging(ui::ScrollView*, ui::Point, ui::Point* targetContentOffset)
{
    m_reader.layout().scrollViewWillEndDragging(targetContentOffset);
}

void ReaderPageDelegate::scrollViewDidEndDragging(ui::ScrollView*, bool willDecelerate)
{
    m_reader.layout().scrollViewDidEndDragging(willDecelerate);
}

void ReaderPageDelegate::scrollViewDidEndDecelerating(ui::ScrollView*)
{
    m_reader.layout().scrollViewDidEndDecelerating();
}

void ReaderPageDelegate::scrollViewDidScrollToTop(ui::ScrollView*)
{
    m_reader.layout().scrollViewDidScrollToTop();
}

void ReaderPageDelegate::justLoadedWebView(ReaderWebView*)
{
    m_reader.loading().justLoadedWebView();
}

// A borrowed pointer: ownership stays with the reader, so the caller must not delete it.
ui::View* ReaderPageDelegate::longPressHostView()
{
    return m_reader.view().get();
}

double ReaderPageDelegate::longPressScrollbarLeftEdge() const
{
    return m_reader.fastScroll().leftEdge();
}

void ReaderPageDelegate::setIgnoreLinks(bool ignore)
{
    m_reader.commands().setIgnoreLinks(ignore);
}

void ReaderPageDelegate::longPressSaveLink(const QUrl& url, const QString& title)
{
    m_reader.actions().saveLink(url, title, QStringLiteral("long_press"));
}

void ReaderPageDelegate::longPressOpenLink(const QUrl& url)
{
    // Set before the request, so that the context is already pending when the load begins.
    m_reader.loading().setPendingUIContextForOpen(QStringLiteral("long_press"));
    m_reader.loadRequest(UrlRequest(url), true, false);
}

void ReaderPageDelegate::longPressSheetShown(const std::shared_ptr<ui::ActionSheet>& sheet)
{
    // Passed as a shared pointer, so the controls can share ownership of the sheet beyond this
    // call.
    m_reader.controls().keepSheet(sheet);
}
