#pragma once
// "stw-test://endless/": a page whose answer never comes, so its load stays under way until stopped.
#include "platform/web/EngineWebPage.h"

#include <QList>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace webtest {

class EndlessSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { m_jobs << job; } // never answered
    QList<QPointer<QWebEngineUrlRequestJob>> m_jobs;
};

inline void installEndlessScheme()
{
    static EndlessSchemeHandler* handler = nullptr;
    if (handler)
        return;
    handler = new EndlessSchemeHandler(ui::webViewProfile());
    ui::webViewProfile()->installUrlSchemeHandler("stw-test", handler);
}

} // namespace webtest
