#pragma once
// Usage and error reports to the server, as quiet calls that never show an alert: campaign statistics ("stat",
// queued, only when connected), error logs ("error"), meta values ("meta") and tracked values ("trackValue"),
// the last three started at once on the calling thread.
#include "data/sync/APIRequest.h"

class STWTracker {
public:
    static APIRequestPtr trackCampaign(qint32 campaign, qint32 model, qint32 version, qint32 stage);
    static APIRequestPtr trackError(const QString& log);
    static APIRequestPtr trackMeta(qint32 identifier, const QString& value);
    static APIRequestPtr trackValue(qint32 identifier, const QString& value);
    // The requests are returned for tests; callers ignore them (nothing is reported back).
};
