#pragma once
// The delegate of the reader's web view: it hands each of the view's calls to the part of the reader that owns
// it (navigation decisions and the page's messages to `ReaderCommands`, load events and every load call to
// `ReaderLoading`, scrolling to `ReaderLayout`, the long-press sheet's choices to the reader's actions and
// loads). It keeps no state of its own. The web view holds it weakly; the reader owns it.
//
// Main thread; one to a reader, which it never outlives.
#include "reader/ReaderWebView.h"

class Reader;

class ReaderPageDelegate : public ReaderWebViewDelegate {
public:
    explicit ReaderPageDelegate(Reader& reader) : m_reader(reader) {}

    // ui::WebViewDelegate
    bool shouldStartLoadWithRequest(ui::WebView*, const UrlRequest& request, ui::WebViewNavigationType type) override;
    void webViewDidStartLoad(ui::WebView*) override;
    void webViewDidCommitLoad(ui::WebView*) override;
    void webViewDidFinishLoad(ui::WebView*) override;
    void didFailLoadWithError(ui::WebView*, const UrlError& error) override;
    void webViewDidReceiveMessage(ui::WebView*, const QString& message) override;

    // ui::ScrollViewDelegate (the web view's scroll view)
    void scrollViewDidScroll(ui::ScrollView* scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView* scrollView) override;
    void scrollViewWillEndDragging(ui::ScrollView* scrollView, ui::Point velocity, ui::Point* targetContentOffset) override;
    void scrollViewDidEndDragging(ui::ScrollView* scrollView, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView* scrollView) override;
    void scrollViewDidScrollToTop(ui::ScrollView* scrollView) override;

    // ReaderWebViewDelegate
    void justLoadedWebView(ReaderWebView* webView) override;
    ui::View* longPressHostView() override;
    double longPressScrollbarLeftEdge() const override;
    void setIgnoreLinks(bool ignore) override;
    void longPressSaveLink(const QUrl& url, const QString& title) override;
    void longPressOpenLink(const QUrl& url) override;
    void longPressSheetShown(const std::shared_ptr<ui::ActionSheet>& sheet) override;

private:
    Reader& m_reader;
};
