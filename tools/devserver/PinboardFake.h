#pragma once
// The Pinboard bookmark API (v1), as the sharer uses it: HTTP Basic authorization (BasicAuthFake), 401
// without it; "/v1/posts/get" checks the login; "/v1/posts/add" saves a bookmark from its query and answers
// <result code="done" />. While "busy", every call is answered 429 (the service's rate limit).
#include "ServiceFake.h"

#include <mutex>

#include <QStringList>

namespace devserver {

class PinboardFake : public BasicAuthFake {
public:
    enum class Reply { Xml, Html };

    QString name() const override { return QStringLiteral("pinboard"); }
    QJsonObject settings(const QString& base) const override;

    void setBusy(bool busy)
    {
        std::lock_guard lock(m_mutex);
        m_busy = busy;
    }
    void setReply(Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
    }
    // The saved bookmarks: URL and description, oldest first.
    QList<QPair<QString, QString>> bookmarks() const
    {
        std::lock_guard lock(m_mutex);
        return m_bookmarks;
    }

protected:
    ServiceReply answer(const ServiceRequest& request, bool signedIn) override;

private:
    bool m_busy = false;
    Reply m_reply = Reply::Xml;
    QList<QPair<QString, QString>> m_bookmarks;
};

} // namespace devserver
