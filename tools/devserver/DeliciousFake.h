#pragma once
// The Delicious bookmark API, as the sharer uses it: HTTP Basic authorization (BasicAuthFake);
// "/v1/posts/update" answers a wrong login with "access denied" inside a 200 reply, as the service does;
// "/v1/posts/add" saves a bookmark (401 without a valid login) and answers <result code="done" />.
#include "ServiceFake.h"

#include <mutex>

#include <QStringList>

namespace devserver {

class DeliciousFake : public BasicAuthFake {
public:
    // How the add call answers: the service's XML, or a page in another format.
    enum class Reply { Xml, Html };

    QString name() const override { return QStringLiteral("delicious"); }
    QJsonObject settings(const QString& base) const override;

    void setReply(Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
    }
    // The saved bookmarks' URLs, oldest first.
    QStringList bookmarks() const
    {
        std::lock_guard lock(m_mutex);
        return m_bookmarks;
    }

protected:
    ServiceReply answer(const ServiceRequest& request, bool signedIn) override;

private:
    Reply m_reply = Reply::Xml;
    QStringList m_bookmarks;
};

} // namespace devserver
