#pragma once
// Reports to the product's server that its text service parsed an article badly ("reportArticleView" with the
// article's address). Needs the network: offline, the report waits in the offline share queue ("Queued!") and
// is sent quietly once the network returns. The reader starts it from its report page's link. Every report
// carries its share's key: the server keeps a report sent again (a replay whose answer was lost) only once.
#include "data/sync/APIRequest.h"
#include "sharing/core/RLYSharer.h"

class RLYReportArticle : public RLYSharer {
public:
    QString sharerTitle() const override { return QStringLiteral("Report Issue with this Article"); }
    QString sharerActionSheetTitle() const override { return QStringLiteral("Report Article"); }
    QString sharerIconName() const override { return QStringLiteral("ReportArticle"); }
    bool canShareURL() const override { return true; }
    bool requiresAuthentication() const override { return false; }
    bool shouldAutoShare() const override { return true; }

    bool send() override;
    void stopSending() override;
    // The server's answer (main thread).
    void reportCallback(const APIRequestPtr& request);

private:
    APIRequestPtr call_;
};
