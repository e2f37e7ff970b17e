#include "ServiceFake.h"

#include "DeliciousFake.h"
#include "KipptFake.h"
#include "PinboardFake.h"
#include "StatusPostFake.h"
#include "SubmitPagesFake.h"
#include "TwitterFake.h"

#include <QRegularExpression>

namespace devserver {

QString ServiceRequest::value(const QString& name) const
{
    for (const auto* fields : {&query, &form}) {
        for (const auto& f : *fields) {
            if (f.first == name)
                return f.second;
        }
    }
    return {};
}

const std::vector<ServiceFakeFactory>& builtInServiceFakes()
{
    // One line per outside service's fake: [] { return std::make_unique<SomeServiceFake>(); },
    static const std::vector<ServiceFakeFactory> fakes{
        [] { return std::make_unique<PinboardFake>(); },
        [] { return std::make_unique<DeliciousFake>(); },
        [] { return std::make_unique<KipptFake>(); },
        [] { return std::make_unique<SubmitPagesFake>(); },
        [] { return std::make_unique<AppLinksFake>(); },
        [] {
            auto twitter = std::make_unique<TwitterFake>();
            twitter->addDemoTweet();
            return twitter;
        },
        [] { return std::make_unique<StatusPostFake>(StatusPostFake::Service::Facebook); },
        [] { return std::make_unique<StatusPostFake>(StatusPostFake::Service::SinaWeibo); },
    };
    return fakes;
}

ServiceReply xmlReply(int status, const QByteArray& body)
{
    return {status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body, QStringLiteral("text/xml"), {}};
}

bool basicAuthMatches(const ServiceRequest& request, const QString& username, const QString& password)
{
    const QString header = request.headers.value(QStringLiteral("authorization"));
    if (!header.startsWith(QLatin1String("Basic ")))
        return false;
    const QByteArray expected = (username + QLatin1Char(':') + password).toUtf8();
    const auto decoded = QByteArray::fromBase64Encoding(header.mid(6).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && *decoded == expected;
}

bool isSecretField(const QString& name)
{
    static const QRegularExpression secret(QStringLiteral("pass|secret|token|signature|sig_hash|authorization|cookie|key"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

} // namespace devserver
