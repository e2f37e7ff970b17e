#pragma once
// Saves a link as a bookmark with the Pinboard service (HTTP Basic authorization). The login is checked with
// "/v1/posts/get" and accepted on an HTTP success only (401 asks for the login again; 429, the service's
// "too many requests", asks to try again later). The bookmark goes with a GET to "/v1/posts/add" and counts as
// saved on an HTTP success whose reply is empty or holds "done".
#include "sharing/sharers/RLYBasicAuthSharer.h"

class RLYPinboard : public RLYBasicAuthSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Pinboard"); }
    QString authorizationFormCaption() const override;
    QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const override;
    bool send() override;

    // The add call's path and query for the current item.
    QString addPath() const;

protected:
    QString apiBaseSetting() const override { return QStringLiteral("PinboardAPIBaseURL"); }
    QString defaultApiBase() const override { return QStringLiteral("https://api.pinboard.in"); }
    QString checkPath() const override { return QStringLiteral("/v1/posts/get"); }
    bool checkAccepted(RLYRequest& request) override;
    void checkRefused(RLYRequest& request) override;

private:
    // False when the reply refused the credentials (the re-login failure is then reported).
    bool handleResponse(RLYRequest& request);
    void sendFinished(RLYRequest& request);
};
