// The whole program's log is checked for the secrets the loopback fakes handed out or checked (registered here);
// the tests below check that check on lines of their own, never through the log.
#include "devserver/OAuthProviderFake.h"
#include "devserver/SecretLedger.h"
#include "devserver/TumblrFake.h"
#include "devserver/WordPressDotComFake.h"
#include "support/SecretLogCheck.h"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

[[maybe_unused]] const bool secretLogChecked = test::registerSecretLogCheck();

// Secrets as the fakes issue them, recorded in the ledger by the fakes themselves.
struct IssuedSecrets {
    IssuedSecrets()
    {
        devserver::TumblrFake tumblr;
        tumblrAccount = tumblr.issueAccessToken();
        devserver::WordPressDotComFake wordPress;
        wordPressToken = wordPress.issueToken();
        devserver::OAuthProviderFake provider; // its consumer secret is checked by the fake
    }
    // "%T" stands for the Tumblr token secret, "%W" for the WordPress token, "%P" for the provider's consumer
    // secret percent-encoded.
    QString line(const char* pattern) const
    {
        return QString::fromLatin1(pattern)
            .replace(QStringLiteral("%T"), tumblrAccount.tokenSecret)
            .replace(QStringLiteral("%W"), wordPressToken)
            .replace(QStringLiteral("%P"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                QString::fromLatin1(devserver::OAuthProviderFake::kConsumerSecret))));
    }
    devserver::OAuthSecrets tumblrAccount;
    QString wordPressToken;
};

struct LineCase {
    const char* name;
    const char* line;
    QStringList kinds; // the kinds of secret found, in the ledger's order
};

class SecretLogLines : public ::testing::TestWithParam<LineCase> {
protected:
    IssuedSecrets issued;
};

TEST_P(SecretLogLines, AreCaughtWithTheirKindAndShownMasked)
{
    const LineCase& c = GetParam();
    const QList<devserver::SecretLedger::Entry> secrets = devserver::SecretLedger::entries();
    const QStringList findings = test::secretsInLines({QStringLiteral("an ordinary line"), issued.line(c.line)}, secrets);
    QStringList kinds;
    for (const QString& finding : findings) {
        kinds << finding.section(QStringLiteral(" in: "), 0, 0);
        // No finding shows a secret, in any form.
        for (const auto& secret : secrets) {
            if (secret.value.size() < test::kShortestCheckedSecret)
                continue;
            for (const QString& form : test::secretForms(secret.value)) {
                EXPECT_FALSE(finding.contains(form)) << "a finding shows a " << secret.kind.toStdString();
            }
        }
    }
    kinds.sort();
    EXPECT_EQ(kinds, c.kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecretLogLines,
    ::testing::Values(
        LineCase{"NoSecret", "posted to the blog: 201", {}},
        LineCase{"TokenSecretAsItStands", "signing key: &%T", {"access token secret"}},
        LineCase{"BearerToken", "Authorization: Bearer %W", {"OAuth 2 access token"}},
        LineCase{"PercentEncodedConsumerSecret", "client_secret=%P&grant_type=code", {"consumer secret"}},
        LineCase{"TwoSecretsInOneLine", "%W then %T", {"OAuth 2 access token", "access token secret"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(SecretLogCheck, MasksEverySecretInTheLineItShows)
{
    const IssuedSecrets issued;
    const QStringList findings = test::secretsInLines({issued.line("token %W, secret %T.")},
                                                      devserver::SecretLedger::entries());
    ASSERT_EQ(findings.size(), 2);
    for (const QString& finding : findings)
        EXPECT_TRUE(finding.endsWith(QStringLiteral(" in: token [OAuth 2 access token], secret [access token secret]."))) << finding.toStdString();
}

TEST(SecretLogCheck, LeavesOutSecretsTooShortToTellApart)
{
    const QList<devserver::SecretLedger::Entry> secrets{{QStringLiteral("bearer token"), QStringLiteral("t-1")}};
    EXPECT_TRUE(test::secretsInLines({QStringLiteral("waiting for t-1")}, secrets).isEmpty());
    const QList<devserver::SecretLedger::Entry> longer{{QStringLiteral("bearer token"), QStringLiteral("token-1")}};
    EXPECT_EQ(test::secretsInLines({QStringLiteral("waiting for token-1")}, longer),
              QStringList{QStringLiteral("bearer token in: waiting for [bearer token]")});
}

} // namespace
