#pragma once
// The product web site's pages that the application opens: the signed-in "goto" page (credentials posted, a
// session cookie set, then a redirect to a page of this site), the account page it leads to, the password-reset
// page "/forgot", the other-app authorization page "/auth/authorize", the "/redirect" link, the report page
// for pages that save badly, the download page "/go" (where shared links and mail signatures lead) and the
// pages "/app/<name>" of the other apps a share can open. Plain server-rendered HTML; every value shown is escaped, every redirect target is
// checked. Not thread-safe; the server serialises access.
#include "OAuthApps.h"
#include "Registry.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace devserver {

using FormFields = QList<QPair<QString, QString>>;

struct SiteRequest {
    QString method;  // "GET" or "POST"
    QString path;
    FormFields query;
    FormFields form;
    QString cookie;  // the Cookie header
};

struct SiteReply {
    int status = 200;
    QByteArray body;
    QString location;   // a redirect's target
    QString setCookie;  // a Set-Cookie header
};

class SitePages {
public:
    SitePages(Registry& registry, OAuthApps& apps);
    bool createTables();

    static bool isSitePath(const QString& path);
    // `base`: this server's "http://127.0.0.1:<port>", the site's own origin.
    SiteReply handle(const SiteRequest& request, const QString& base);

    static constexpr const char* kReportPath = "/support/report";

    // "reportArticleView": the user reported that the article view of `url` is wrong. A report with the
    // `shareKey` of one kept before is that one again: it is not kept twice. False when it could not be stored.
    bool recordArticleViewReport(qint64 userId, const QString& url, const QString& shareKey = QString());
    // The addresses the user reported, oldest first.
    QStringList articleViewReports(qint64 userId) const;

private:
    SiteReply gotoPage(const SiteRequest& r, const QString& base);
    SiteReply account(const SiteRequest& r);
    SiteReply forgot(const SiteRequest& r);
    SiteReply authorize(const SiteRequest& r);
    SiteReply redirect(const SiteRequest& r);
    SiteReply report(const SiteRequest& r);
    SiteReply home(const SiteRequest& r);
    SiteReply download(const SiteRequest& r);
    SiteReply appPage(const SiteRequest& r);
    Account sessionAccount(const SiteRequest& r) const;

    Registry& registry_;
    OAuthApps& apps_;
    QHash<QString, qint64> sessions_;  // session cookie -> user id
};

} // namespace devserver
