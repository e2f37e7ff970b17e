#pragma once
// The Kippt API, as the sharer uses it: HTTP Basic authorization (BasicAuthFake), 401 without it;
// "/api/account/" checks the login; "/api/lists/" gives the user's lists ({"objects": [{"title",
// "resource_uri"}]}); "/api/clips/" takes a clip as JSON and answers 201. The lists' reply can be switched to
// text that is not JSON or to titles that are not strings.
#include "ServiceFake.h"

#include <mutex>

#include <QJsonObject>
#include <QList>

namespace devserver {

class KipptFake : public BasicAuthFake {
public:
    enum class Lists { Good, NotJson, NotStrings, Empty };

    QString name() const override { return QStringLiteral("kippt"); }
    QJsonObject settings(const QString& base) const override;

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

protected:
    ServiceReply answer(const ServiceRequest& request, bool signedIn) override;

private:
    Lists m_lists = Lists::Good;
    QList<QJsonObject> m_clips;
};

} // namespace devserver
