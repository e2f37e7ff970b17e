#include "ServiceFake.h"

#include "SubmitPagesFake.h"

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
        [] { return std::make_unique<SubmitPagesFake>(); },
        [] { return std::make_unique<AppLinksFake>(); },
    };
    return fakes;
}

bool isSecretField(const QString& name)
{
    static const QRegularExpression secret(QStringLiteral("pass|secret|token|signature|sig_hash|authorization|cookie|key"),
                                           QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

} // namespace devserver
