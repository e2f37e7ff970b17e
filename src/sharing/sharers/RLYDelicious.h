#pragma once
// Saves a link as a bookmark with the Delicious service (HTTP Basic authorization). The login is checked with
// "/v1/posts/update": a 200 reply that says "access denied" refuses it. The bookmark goes with a form POST to
// "/v1/posts/add" and counts as saved when the reply holds code="done".
#include "sharing/sharers/RLYBasicAuthSharer.h"

class RLYDelicious : public RLYBasicAuthSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Delicious"); }
    QString authorizationFormCaption() const override;
    QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const override;
    bool send() override;

protected:
    QString apiBaseSetting() const override { return QStringLiteral("DeliciousAPIBaseURL"); }
    QString defaultApiBase() const override { return QStringLiteral("https://api.del.icio.us"); }
    QString checkPath() const override { return QStringLiteral("/v1/posts/update"); }
    bool checkAccepted(RLYRequest& request) override;

private:
    void sendFinished(RLYRequest& request);
};
