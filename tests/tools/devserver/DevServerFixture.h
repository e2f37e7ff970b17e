#pragma once
// A server started on a free loopback port with one account ("alice") and a client signed in as her.
#include "DevServerClient.h"

#include "devserver/SecretLedger.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

#include <QSet>
#include <QTemporaryDir>

namespace devtest {

// The kind of secret the ledger holds `value` as ("" when it does not hold it).
inline QString ledgerKind(const QString& value)
{
    for (const auto& entry : devserver::SecretLedger::entries())
        if (entry.value == value)
            return entry.kind;
    return {};
}

// The shares a "get" lists as held for unconfirmed addresses, in order (a dictionary when there are any, an empty
// array when there are none).
inline QJsonArray heldShares(const Reply& get)
{
    QJsonArray list;
    const QJsonValue held = get.json.value("unconfirmed_shares");
    for (const QJsonValue& v : held.toObject())
        list.append(v);
    return list;
}

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        token = server.addAccount("alice", "p&ss=word");
        ASSERT_FALSE(token.isEmpty());
        client.token = token;
    }

    static QJsonObject action(const QString& name, const QJsonObject& data = {})
    {
        QJsonObject a = data;
        a["action"] = name;
        a["time"] = QDateTime::currentSecsSinceEpoch();
        return a;
    }

    // Item ids of a reply's "list".
    static QSet<QString> listIds(const Reply& r)
    {
        const QStringList keys = r.json.value("list").toObject().keys();
        return QSet<QString>(keys.begin(), keys.end());
    }

    devserver::DevServer server;
    Client client{server};
    QString token;
};

} // namespace devtest
