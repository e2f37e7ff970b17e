#pragma once
// A test program's proof that no secret reaches its log: a GoogleTest environment holds a log recorder from the
// first test to the last and, at the end, fails for every recorded line that holds a secret the loopback fakes
// handed out or checked (devserver::SecretLedger), as it stands or percent-encoded. The failure names the kind of
// secret and shows the line with every known secret masked.
//
// The program's debug lines are written too (each test starts with them on), so the check sees them. A program
// registers it once, from a file of its own:
//     const bool secretLogChecked = test::registerSecretLogCheck();
#include "devserver/SecretLedger.h"
#include "support/LogRecorder.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace test {

// Secrets shorter than this are left out of the check: they are everyday words or numbers, found in lines
// that hold no secret.
inline constexpr qsizetype kShortestCheckedSecret = 6;

// The forms of a secret the check looks for: as it stands and percent-encoded (in an address or a form body).
inline QStringList secretForms(const QString& secret)
{
    QStringList forms{secret};
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    if (encoded != secret)
        forms << encoded;
    return forms;
}

// `line` with every form of every secret in it replaced by "[<kind>]".
inline QString maskSecrets(QString line, const QList<devserver::SecretLedger::Entry>& secrets)
{
    // Longest first, so a secret that holds another is masked whole.
    QList<QPair<QString, QString>> forms; // form -> kind
    for (const auto& secret : secrets)
        if (secret.value.size() >= kShortestCheckedSecret)
            for (const QString& form : secretForms(secret.value))
                forms.append({form, secret.kind});
    std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [form, kind] : forms)
        line.replace(form, QLatin1Char('[') + kind + QLatin1Char(']'));
    return line;
}

// One finding per line and secret: "<kind> in: <line, masked>". Empty when no line holds a secret.
inline QStringList secretsInLines(const QStringList& lines, const QList<devserver::SecretLedger::Entry>& secrets)
{
    QStringList findings;
    for (const QString& line : lines) {
        for (const auto& secret : secrets) {
            if (secret.value.size() < kShortestCheckedSecret)
                continue;
            const QStringList forms = secretForms(secret.value);
            if (std::any_of(forms.begin(), forms.end(), [&](const QString& form) { return line.contains(form); }))
                findings << secret.kind + QStringLiteral(" in: ") + maskSecrets(line, secrets);
        }
    }
    return findings;
}

class SecretLogCheck : public ::testing::Environment {
public:
    // Written through the log at the start and at the end (kept from the usual output by a recorder of their own):
    // the check proves it saw the log only when both arrive.
    static QString startLine() { return QStringLiteral("the log of this test program is checked for secrets"); }
    static QString endLine() { return QStringLiteral("the log check of this test program ends"); }

    void SetUp() override
    {
        m_recorder = std::make_unique<LogRecorder>(LogRecorder::Output::PassOn);
        writeQuietly(startLine());
    }

    void TearDown() override
    {
        writeQuietly(endLine());
        const QStringList lines = m_recorder->lines();
        m_recorder.reset();
        EXPECT_TRUE(lines.contains(startLine()) && lines.contains(endLine()))
            << "the log check did not see the program's log (" << lines.size() << " lines recorded)";
        const QList<devserver::SecretLedger::Entry> secrets = devserver::SecretLedger::entries();
        std::printf("The log check read %lld lines for %lld secrets of the loopback fakes.\n", qlonglong(lines.size()),
                    qlonglong(secrets.size()));
        const QStringList findings = secretsInLines(lines, secrets);
        constexpr qsizetype kShown = 20;
        for (qsizetype i = 0; i < std::min(findings.size(), kShown); ++i)
            ADD_FAILURE() << "a secret reached the log: " << findings[i].toStdString();
        if (findings.size() > kShown)
            ADD_FAILURE() << findings.size() - kShown << " more lines of the log hold a secret";
    }

private:
    static void writeQuietly(const QString& line)
    {
        LogRecorder quiet;
        qInfo().noquote() << line;
    }

    std::unique_ptr<LogRecorder> m_recorder;
};

// Turns the program's debug lines on as each test starts (a test may set rules of its own, and reset them).
class DebugLinesOn : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("stw.*.debug=true"));
    }
};

// Registers the check and the debug lines with GoogleTest, which owns them from then on. Call it once, before
// the tests run (a static initialiser is early enough).
inline bool registerSecretLogCheck()
{
    ::testing::AddGlobalTestEnvironment(new SecretLogCheck);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DebugLinesOn);
    return true;
}

} // namespace test
