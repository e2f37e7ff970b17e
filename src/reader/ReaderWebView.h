#pragma once
// The reader's one web view: the framework's web view that tells its delegate after every load call
// (`justLoadedWebView`), so the reader acts at the start of each load, and that offers a sheet to save, open or
// copy a link the user presses long. Main thread only.
#include "screens/MGNWebView.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/GestureRecognizer.h"

#include <QVariantMap>

#include <memory>

class ReaderWebView;

// What the web view asks of the reader that owns it.
class ReaderWebViewDelegate : public ui::WebViewDelegate {
public:
    virtual void justLoadedWebView(ReaderWebView* webView) = 0;
    // The long-press sheet: the view the sheet shows in, the next navigation to refuse, the sheet's choices.
    virtual ui::View* longPressHostView() = 0;
    virtual double longPressScrollbarLeftEdge() const = 0;
    virtual void setIgnoreLinks(bool ignore) = 0;
    // "Save Link": the reader saves the link a moment later.
    virtual void longPressSaveLink(const QUrl& url, const QString& title) = 0;
    virtual void longPressOpenLink(const QUrl& url) = 0;
    virtual void longPressSheetShown(const std::shared_ptr<ui::ActionSheet>& sheet) = 0;
};

class ReaderWebView : public MGNWebView {
public:
    explicit ReaderWebView(const ui::Rect& frame = ui::Rect());
    ~ReaderWebView() override;

    // Installs the long-press recogniser once.
    void initCustomBehaviors();

    void loadRequest(const UrlRequest& request) override;
    void loadHTMLString(const QString& html, const QUrl& baseURL) override;
    void loadData(const QByteArray& data, const QString& MIMEType, const QString& textEncodingName,
                  const QUrl& baseURL) override;

    // The press at `location` (in the reader's host view): finds the link under it and opens the sheet.
    void longPressDetected(ui::Point location);
    // The sheet's buttons: 0 save, 1 open, 2 copy; anything else cancels.
    void actionSheetClickedButtonAtIndex(int index);

    QVariantMap pendingLinkInfo() const { return m_pendingLinkInfo; }
    void setPendingLinkInfo(const QVariantMap& info) { m_pendingLinkInfo = info; }

    // The sheet's title for a link: its title (else its text) cut to 70 characters, a line break, the address
    // cut to what is left of 130.
    static QString sheetTitle(const QVariantMap& linkInfo);
    // The script that finds the link at a page point (tries the point and 10 points above and below).
    static QString longPressSearchScript(double x, double y);

    QString className() const override { return QStringLiteral("ReaderWebView"); }

private:
    std::shared_ptr<ReaderWebViewDelegate> readerDelegate() const;
    void notifyLoaded();

    QVariantMap m_pendingLinkInfo;
    std::shared_ptr<ui::LongPressGestureRecognizer> m_longPress;
    std::shared_ptr<ui::ActionSheet> m_sheet;
};
