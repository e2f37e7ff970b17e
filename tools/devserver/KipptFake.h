#pragma once
// The Kippt API, as the sharer uses it: HTTP Basic authorization ("demo" / "demo"), 401 without it;
// "/api/account/" checks the login; "/api/lists/" gives the user's lists ({"objects": [{"title",
// "resource_uri"}]}); "/api/clips/" takes a clip as JSON and answers 201. The lists' reply can be switched to
// text that is not JSON or to titles that are not strings.
#include "ServiceFake.h"

#include <mutex>

#include <QJsonObject>
#include <QList>

namespace devserver {

class KipptFake : public ServiceFake {
public:
    enum class Lists { Good, NotJson, NotStrings, Empty };

    QString name() const override { return QStringLiteral("kippt"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override { return QStringLiteral("user demo, password demo"); }
    ServiceReply handle(const ServiceRequest& request) override;

    void setLists(Lists lists)
    {
        std::lock_guard lock(m_mutex);
        m_lists = lists;
    }
    // The clips received, oldest first.
    QList<QJsonObject> clips() const
    {
        std::lock_guard lock(m_mutex);
        return m_clips;
    }

private:
    mutable std::mutex m_mutex; // the server thread answers, the test reads
    Lists m_lists = Lists::Good;
    QList<QJsonObject> m_clips;
};

} // namespace devserver
