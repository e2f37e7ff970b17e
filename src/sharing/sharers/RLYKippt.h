#pragma once
// Files a link as a clip into one of the user's lists with the Kippt service (HTTP Basic authorization). The
// login is checked with "/api/account/"; the share form's "List" row fetches the user's lists
// ("/api/lists/?limit=0") when it opens. The chosen list's address is kept with the item as the custom value
// "listURI", so a share queued while offline still goes to that list when it is replayed; "Inbox" (the start
// value) leaves it out and the service files the clip into its default list.
#include "sharing/core/RLYForm.h"
#include "sharing/sharers/RLYBasicAuthSharer.h"

#include <QMap>

class RLYKippt : public RLYBasicAuthSharer, public RLYFormOptionProvider {
public:
    QString sharerTitle() const override { return QStringLiteral("Kippt"); }
    bool canAutoShare() const override { return false; }
    QString authorizationFormCaption() const override;
    QList<RLYFormFieldSettings> shareFormFieldsForType(int shareType) const override;
    void shareFormValidate(const RLYFormValues& values) override;
    bool send() override;

    // The "List" row's options.
    void enumerateOptions(const std::shared_ptr<RLYFormOptionAnswer>& list) override;
    void cancelEnumerateOptions(RLYFormOptionAnswer* list) override;

    // The lists of a reply of "/api/lists/": (title, address) in order; false when the reply is not such a list.
    static bool parseLists(const QByteArray& reply, QList<QPair<QString, QString>>* lists);

protected:
    QString apiBaseSetting() const override { return QStringLiteral("KipptAPIBaseURL"); }
    QString defaultApiBase() const override { return QStringLiteral("https://kippt.com"); }
    QString checkPath() const override { return QStringLiteral("/api/account/"); }
    QString loggingInText() const override;
    bool checkAccepted(RLYRequest& request) override;
    void checkRefused(RLYRequest& request) override;

private:
    void didFetchLists(RLYRequest& request);
    void sendFinished(RLYRequest& request);

    std::weak_ptr<RLYFormOptionAnswer> m_picker;
    // The fetched lists' addresses by title.
    QMap<QString, QString> m_listURIs;
};
