#pragma once
// The picture service of e-mail addresses, on loopback: GET "/avatar/<md5 of the address>.jpg?s=640&d=404&r=pg"
// answers a 640 x 640 JPEG for an address it knows (the demo account's "demo@example.com" and those added with
// `addAddress`), 404 for any other digest, and 400 for another size, default or rating than the ones the
// application asks for. `failures()` makes the next calls fail (401, 404, 500, garbage, no answer).
#include "AvatarFailures.h"
#include "ServiceFake.h"

#include <QMap>

#include <mutex>

namespace devserver {

class GravatarFake : public ServiceFake {
public:
    static constexpr const char* kDemoAddress = "demo@example.com";

    GravatarFake();

    QString name() const override { return QStringLiteral("gravatar"); }
    QJsonObject settings(const QString& base) const override;
    QString signIn() const override;
    ServiceReply handle(const ServiceRequest& request) override;

    // Knows `address` (trimmed and lower-cased, as the service digests it) from now on.
    void addAddress(const QString& address);
    // The digest the service files an address under.
    static QString digest(const QString& address);
    AvatarFailures& failures() { return m_failures; }
    // The digests asked for, in order.
    QStringList requested() const;

private:
    mutable std::mutex m_mutex;
    QMap<QString, int> m_known; // digest -> picture seed
    QStringList m_requested;
    AvatarFailures m_failures;
};

} // namespace devserver
