/*
 * Gives a test an address book folder named after it, emptied before use, and an access prompt
 * that answers yes, on top of what the list database fixture sets up. SetUp has to run before the
 * helpers: addContact writes into the folder chosen there, and addFriend inserts into the list
 * database. TearDown undoes the address book settings, which are static and would otherwise carry
 * over, before the base class takes down its own part.
 */
#pragma once
// Recipient tests' common ground: a fresh list database with a few friends, and an address book in its own
// folder with access granted.
#include "data/list/ListTestSupport.h"
#include "data/social/STWContact.h"
#include "data/social/STWFriendsCache.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/AddressBook.h"
#include "support/Wait.h"

#include <atomic>

namespace recipientstest {

class RecipientsDatabaseTest : public listtest::ListDatabaseTest {
protected:
    void SetUp() override
    {
        ListDatabaseTest::SetUp();
        STWFriendsCache::shared()->clear();
        STWContact::resetRecentPeople();
        bookFolder = Paths::home() + "/book-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder left by an earlier run of the same test would bring its contacts into this one.
        Paths::removeRecursively(bookFolder);
        AddressBook::setFolder(bookFolder);
        AddressBook::resetAuthorization();
        AddressBook::setAccessResponder([] { return true; });
        AddressBook::setSupportsAuthorization(true);
        UserDefaults::standardUserDefaults().setObject(QVariant(), "didAuthorizeAddressBookUse");
    }
    void TearDown() override
    {
        AddressBook::setFolder(QString());
        AddressBook::setAccessResponder(nullptr);
        AddressBook::resetAuthorization();
        ListDatabaseTest::TearDown();
    }

    void addContact(const QString& uid, const QString& first, const QString& last, const QStringList& emails,
                    const QByteArray& picture = {})
    {
        AddressBookPerson person;
        person.uid = uid;
        person.firstName = first;
        person.lastName = last;
        person.emails = emails;
        person.imageData = picture;
        ASSERT_FALSE(AddressBook::writePerson(person).isEmpty());
    }
    // localId ties the friend to the address. An empty name or avatar is stored as NULL, not as
    // empty text, and the username comes from friendId: 1001 gives u1001.
    void addFriend(qint64 localId, qint64 friendId, const QString& name, const QString& email,
                   const QString& avatar = {})
    {
        listtest::execute("INSERT INTO friends (local_friend_id, friend_id, username, name, avatar_url) VALUES (?, ?, ?, ?, ?)",
                          {localId, friendId, QString("u%1").arg(friendId), name.isEmpty() ? QVariant() : QVariant(name),
                           avatar.isEmpty() ? QVariant() : QVariant(avatar)});
        listtest::execute("INSERT INTO ac_emails (local_friend_id, email) VALUES (?, ?)", {localId, email});
    }
    // True means that the request was answered, not that access was given: the callback's argument
    // is dropped.
    bool grantAccess()
    {
        std::atomic<bool> done{false};
        AddressBook::requestAccess([&done](bool) { done = true; });
        return test::waitUntil([&done] { return bool(done); });
    }

    QString bookFolder;
};

} // namespace recipientstest
