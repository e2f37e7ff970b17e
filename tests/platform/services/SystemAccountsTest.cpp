// The system account store: each account type keeps its own consumer, accounts and access answer in the one
// accounts file; a request is signed with its own type's consumer; an accounts file that cannot be read gives a
// clear error and no accounts (never a crash, never a token in the log).
#include "platform/foundation/Paths.h"
#include "platform/services/SystemAccounts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace system_accounts_test {
namespace {

QString message;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    message += text + QLatin1Char('\n');
}

class SystemAccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(SystemAccounts::accountsFilePath());
        QFile::remove(SystemAccounts::accessFilePath());
        for (const QString& type : SystemAccounts::accountTypes())
            SystemAccounts::setAccessAnswer(type, std::nullopt);
        // A read of the absent file clears the problem last written.
        SystemAccounts::storedAccounts(SystemAccounts::kTwitter);
    }
};

TEST_F(SystemAccountsTest, EachTypeKeepsItsOwnAccountsConsumerAndAccess)
{
    const QStringList types = SystemAccounts::accountTypes();
    ASSERT_EQ(types, (QStringList{"twitter", "facebook", "sinaweibo"}));
    for (const QString& type : types)
        ASSERT_TRUE(SystemAccounts::writeAccounts(type, "key-" + type, "secret-" + type,
                                                  {{"id-" + type, "user-" + type, "tok-" + type, "sec-" + type}}));
    // Access is per type: granting Facebook grants nothing else.
    SystemAccounts::setAccessAnswer(SystemAccounts::kFacebook, true);
    SystemAccounts::setAccessAnswer(SystemAccounts::kSinaWeibo, false);
    EXPECT_TRUE(SystemAccounts::accounts(SystemAccounts::kTwitter).isEmpty());
    ASSERT_EQ(SystemAccounts::accounts(SystemAccounts::kFacebook).size(), 1);
    EXPECT_EQ(SystemAccounts::accounts(SystemAccounts::kFacebook).first().username, "user-facebook");
    EXPECT_TRUE(SystemAccounts::accounts(SystemAccounts::kSinaWeibo).isEmpty());
    // The system's own sheets see every type's accounts whatever the application's access.
    for (const QString& type : types) {
        const QList<SystemAccount> stored = SystemAccounts::storedAccounts(type);
        ASSERT_EQ(stored.size(), 1) << type.toStdString();
        EXPECT_EQ(stored.first().identifier, "id-" + type);
        // Signed with this type's consumer and this account's token.
        const UrlRequest request = SystemAccounts::signedRequest(type, QUrl("https://example.com/post"), "POST",
                                                                 {{"status", "hello"}}, stored.first());
        const QString authorization = request.valueForHTTPHeaderField("Authorization");
        EXPECT_TRUE(authorization.contains("oauth_consumer_key=\"key-" + type + "\"")) << authorization.toStdString();
        EXPECT_TRUE(authorization.contains("oauth_token=\"tok-" + type + "\"")) << authorization.toStdString();
    }
    EXPECT_EQ(SystemAccounts::displayName(SystemAccounts::kSinaWeibo), "Sina Weibo");
    EXPECT_TRUE(SystemAccounts::accountsFileError().isEmpty());
}

struct BadFileCase {
    const char* name;
    QByteArray contents; // what the accounts file holds; "<dir>": the path is a folder
};

void PrintTo(const BadFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadableAccountsFile : public SystemAccountsTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(UnreadableAccountsFile, GivesAClearErrorAndNoAccounts)
{
    const BadFileCase& c = GetParam();
    Paths::makeDirectories(Paths::supportDirectory() + "/Accounts");
    if (c.contents == "<dir>") {
        ASSERT_TRUE(QDir().mkpath(SystemAccounts::accountsFilePath()));
    } else {
        QFile file(SystemAccounts::accountsFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.contents);
    }
    for (const QString& type : SystemAccounts::accountTypes())
        SystemAccounts::setAccessAnswer(type, true);

    message.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    for (const QString& type : SystemAccounts::accountTypes()) {
        EXPECT_TRUE(SystemAccounts::accounts(type).isEmpty()) << type.toStdString();
        EXPECT_FALSE(SystemAccounts::accountWithIdentifier(type, "id").has_value());
    }
    qInstallMessageHandler(previous);
    const QString error = SystemAccounts::accountsFileError();
    EXPECT_TRUE(error.startsWith("The accounts file")) << error.toStdString();
    // The problem is written once, and none of the file's contents with it.
    EXPECT_EQ(message.count("system accounts:"), 1) << message.toStdString();
    EXPECT_FALSE(message.contains("tok")) << message.toStdString();
    QDir(SystemAccounts::accountsFilePath()).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableAccountsFile,
    ::testing::Values(BadFileCase{"NotJson", "{\"twitter\": {\"accounts\": [{\"token\": \"tok"},
                      BadFileCase{"AnArray", "[{\"token\": \"tok\"}]"},
                      BadFileCase{"NotUtf8Text", QByteArray("\xff\xfe\x00tok", 6)},
                      BadFileCase{"AFolder", "<dir>"}));

// The accounts file holds tokens and consumer secrets: it and its folder are the owner's alone from the start,
// whatever the process's umask and whatever folder an earlier version left.
TEST_F(SystemAccountsTest, TheFilesAndTheirFolderArePrivate)
{
    const QString folder = QFileInfo(SystemAccounts::accountsFilePath()).absolutePath();
    QDir(folder).removeRecursively();
    const mode_t mask = ::umask(0);
    ASSERT_TRUE(SystemAccounts::writeAccounts(SystemAccounts::kTwitter, "key", "secret", {{"id", "user", "tok", "sec"}}));
    SystemAccounts::setAccessAnswer(SystemAccounts::kTwitter, true);
    ::umask(mask);
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(SystemAccounts::accountsFilePath()), 0600);
    EXPECT_EQ(modeOf(SystemAccounts::accessFilePath()), 0600);

    // A folder an earlier version left open is closed on the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(SystemAccounts::writeAccounts(SystemAccounts::kTwitter, "key", "secret", {}));
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(SystemAccounts::accountsFilePath()), 0600);
}

TEST_F(SystemAccountsTest, EntriesOfTheWrongShapeAreSkipped)
{
    Paths::makeDirectories(Paths::supportDirectory() + "/Accounts");
    QFile file(SystemAccounts::accountsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"twitter": {"accounts": ["alice", 7, {"identifier": "id-1", "username": "bob"}, {"username": "x"}]},
                  "facebook": ["not a section"], "sinaweibo": 3})");
    file.close();
    const QList<SystemAccount> twitter = SystemAccounts::storedAccounts(SystemAccounts::kTwitter);
    ASSERT_EQ(twitter.size(), 1);
    EXPECT_EQ(twitter.first().username, "bob");
    EXPECT_TRUE(SystemAccounts::storedAccounts(SystemAccounts::kFacebook).isEmpty());
    EXPECT_TRUE(SystemAccounts::storedAccounts(SystemAccounts::kSinaWeibo).isEmpty());
    EXPECT_TRUE(SystemAccounts::accountsFileError().isEmpty());
}

} // namespace
} // namespace system_accounts_test
