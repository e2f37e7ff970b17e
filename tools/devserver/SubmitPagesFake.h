#pragma once
// Fakes of other people's pages that a share fills in, mounted with the other outside services:
//  - "/svc/submit/<site>/...": the submission pages of the web services the web-template sharers open (a
//    bookmarking site, a news site, ...). They need no account: each answers any GET with a page that shows the
//    fields of the filled query, as the site received them; the server's listing keeps every request.
//  - "/svc/apps/<app>?url=<address>": what another application would have received when a share opened it
//    through its URL scheme (the demo's url-schemes registry routes the scheme here): the address and its fields.
#include "ServiceFake.h"

namespace devserver {

class SubmitPagesFake : public ServiceFake {
public:
    // The sites, by the name in their path, with the application setting that names their host.
    static const QList<QPair<QString, QString>>& sites();

    QString name() const override { return QStringLiteral("submit"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override { return QStringLiteral("no account: the submission pages take anything"); }
    ServiceReply handle(const ServiceRequest& request) override;
};

class AppLinksFake : public ServiceFake {
public:
    QString name() const override { return QStringLiteral("apps"); }
    QJsonObject settings(const QString&) const override { return {}; }
    QString signIn() const override { return QStringLiteral("no account: shows what another app would receive"); }
    ServiceReply handle(const ServiceRequest& request) override;
};

} // namespace devserver
