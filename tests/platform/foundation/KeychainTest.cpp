/*
 * Exercises the keychain's file store, the probe for a secret service, and the redaction of values
 * for the log. The fixture selects the file store and removes its directory, so each of its tests
 * starts without entries. A password is found by service and account together and lies in a
 * property list nested in that order. Reading gives a null string when there is no entry, and an
 * empty but not null string for a stored empty password. Several tests look at the file itself to
 * check its contents, its permissions and what becomes of it when damaged.
 */
#include "platform/foundation/Keychain.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Plist.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <mutex>
#include <sys/stat.h>

namespace {

// The file form, in this process's temporary home, starting without a keychain file.
class KeychainFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("STW_KEYCHAIN", "file");
        // A failed assertion in SetUp skips the test body, so no test goes on to write into a
        // keychain other than the file.
        ASSERT_EQ(Keychain::backend(), Keychain::Backend::File);
        // Removes the whole directory and not just the file, because a damaged file set aside by
        // an earlier test lies next to it.
        Paths::removeRecursively(QFileInfo(Keychain::filePath()).absolutePath());
    }
};

TEST_F(KeychainFileTest, setReplaceReadAndDelete)
{
    EXPECT_TRUE(Keychain::passwordForService("Stowly", "password").isNull());

    // The password comes first, then service and account; reading and deleting take the latter two
    // in the same order.
    ASSERT_TRUE(Keychain::setPassword("s3cret&=", "Stowly", "password"));
    ASSERT_TRUE(Keychain::setPassword("tok", "RLY_AUTHRLYTwitter", "accessKey"));
    EXPECT_EQ(Keychain::passwordForService("Stowly", "password"), "s3cret&=");
    // Both parts must match: a known service with another account finds nothing, nor does a known
    // account under another service.
    EXPECT_TRUE(Keychain::passwordForService("Stowly", "other").isNull());
    EXPECT_TRUE(Keychain::passwordForService("Other", "password").isNull());

    ASSERT_TRUE(Keychain::setPassword("n\xc3\xa9w", "Stowly", "password"));
    EXPECT_EQ(Keychain::passwordForService("Stowly", "password"), QString::fromUtf8("n\xc3\xa9w"));

    EXPECT_TRUE(Keychain::deletePassword("Stowly", "password"));
    EXPECT_TRUE(Keychain::passwordForService("Stowly", "password").isNull());
    EXPECT_TRUE(Keychain::deletePassword("Stowly", "password")); // nothing left to delete
    // Deleting one entry, even twice, must leave those of other services in place.
    EXPECT_EQ(Keychain::passwordForService("RLY_AUTHRLYTwitter", "accessKey"), "tok");
}

TEST_F(KeychainFileTest, emptyAndNullPasswords)
{
    ASSERT_TRUE(Keychain::setPassword("", "S", "a"));
    const QString empty = Keychain::passwordForService("S", "a");
    // A null string also counts as empty, so only this check tells a stored empty password from a
    // missing entry.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    EXPECT_TRUE(Keychain::setPassword(QString(), "S", "a")); // nothing to store: deleted
    EXPECT_TRUE(Keychain::passwordForService("S", "a").isNull());
}

TEST_F(KeychainFileTest, entriesAreOnDiskForTheNextLaunch)
{
    ASSERT_TRUE(Keychain::setPassword("1394000000.000000", "RLY_AUTHRLYFacebook", "expirationDate"));
    // Reads the file directly and not through Keychain, so a value held only in memory could not
    // pass.
    const QVariantMap file = Plist::readFile(Keychain::filePath()).toMap();
    EXPECT_EQ(file.value("RLY_AUTHRLYFacebook").toMap().value("expirationDate"), QVariant("1394000000.000000"));
    EXPECT_EQ(Keychain::filePath(), Paths::home() + "/Library/Keychains/keychain.plist");
}

TEST_F(KeychainFileTest, onlyTheUserMayReadTheFile)
{
    // With a mask of 0 the system takes no permission bits away, so the modes checked below are
    // those the keychain asks for itself.
    const mode_t savedMask = ::umask(0); // even with a permissive umask
    // The result is kept and asserted only after the mask is restored, since a failed assertion
    // returns at once and would leave the mask at 0 for later tests.
    const bool stored = Keychain::setPassword("x", "S", "a");
    ::umask(savedMask);
    ASSERT_TRUE(stored);
    EXPECT_EQ(test::permissions(Keychain::filePath()), 0600);
    EXPECT_EQ(test::permissions(QFileInfo(Keychain::filePath()).absolutePath()), 0700);

    // Loosens the existing file to check that the next write brings it back to 0600, not only the
    // one that creates it.
    ASSERT_EQ(::chmod(QFile::encodeName(Keychain::filePath()).constData(), 0644), 0);
    ASSERT_TRUE(Keychain::setPassword("y", "S", "a"));
    EXPECT_EQ(test::permissions(Keychain::filePath()), 0600);
}

// Qt's message handler is a plain function and cannot capture, so the list to fill is reached
// through this pointer. While it is null, messages are dropped.
QStringList* capturedMessages = nullptr;
std::mutex capturedMutex;

void capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(capturedMutex);
    if (capturedMessages)
        capturedMessages->append(message);
}

TEST_F(KeychainFileTest, anUnreadableFileIsSetAsideAndNoSecretIsLogged)
{
    QStringList messages;
    capturedMessages = &messages;
    // Switches on every level of these categories, so a secret written only to a debug message is
    // caught as well.
    QLoggingCategory::setFilterRules("stw.*=true");
    const QtMessageHandler previous = qInstallMessageHandler(capture);

    ASSERT_TRUE(Keychain::setPassword("Hunter2-secret", "S", "a"));
    const QByteArray whole = Paths::readFile(Keychain::filePath());
    ASSERT_TRUE(Paths::writeFile(Keychain::filePath(), whole.left(whole.size() / 2))); // cut short

    // The damaged file is treated as holding no entries, and this read is what sets it aside; the
    // store that follows starts a new file.
    EXPECT_TRUE(Keychain::passwordForService("S", "a").isNull());
    EXPECT_TRUE(QFile::exists(Keychain::filePath() + ".corrupt"));
    ASSERT_TRUE(Keychain::setPassword("Other-secret", "S", "b"));
    EXPECT_EQ(Keychain::passwordForService("S", "b"), "Other-secret");
    // The result is left unchecked on purpose of the test's subject: what counts is that the
    // messages of a refused write do not quote the password.
    Keychain::setPassword(QString("Zq9\x01secret"), "S", "c"); // refused by the file format

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // The list is a local of this test, so the pointer must not outlive it.
    capturedMessages = nullptr;

    EXPECT_FALSE(messages.isEmpty()); // the set-aside file was reported
    for (const QString& m : messages) {
        // Looks for a distinctive part of each password, so a message that quotes only a piece of
        // it fails too.
        EXPECT_FALSE(m.contains("Hunter2")) << m.toStdString();
        EXPECT_FALSE(m.contains("Other-secret")) << m.toStdString();
        EXPECT_FALSE(m.contains("Zq9")) << m.toStdString();
    }
}

TEST(KeychainProbeTest, findsNoSecretServiceWithoutASessionBus)
{
    // qgetenv gives a null array for an unset variable, which lets the code below restore only
    // what was set before.
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"); // GLib looks for $XDG_RUNTIME_DIR/bus too
    qunsetenv("DISPLAY");
    qunsetenv("XDG_RUNTIME_DIR");
    // Two ways of having no bus are tried: first an address whose socket does not exist, then no
    // address at all, where the library falls back on its own search.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/stw-test-bus");
    const bool found = Keychain::probeSecretService();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool foundWithoutAddress = Keychain::probeSecretService();
    // The environment is restored before the results are checked. An address that was unset at the
    // start needs nothing, as it has just been unset again.
    if (!savedBus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    if (!savedDisplay.isNull())
        qputenv("DISPLAY", savedDisplay);
    if (!savedRuntime.isNull())
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    EXPECT_FALSE(found);
    EXPECT_FALSE(foundWithoutAddress);
}

TEST(LogTest, redactedHidesTheValueAndItsLength)
{
    // Texts of 7 and 26 characters must give the same output, so not even the length shows.
    EXPECT_EQ(redacted("hunter2"), redacted("a much longer secret value"));
    EXPECT_FALSE(redacted("hunter2").contains("hunter2"));
    // Whether there is a value at all remains visible in the log.
    EXPECT_NE(redacted(""), redacted("x"));
}

} // namespace
