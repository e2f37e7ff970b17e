// Address-book contacts, typed addresses, the recent-people store and person avatars.
#include "data/list/ListServices.h"
#include "data/social/RecentPeople.h"
#include "data/social/STWContact.h"
#include "data/social/STWFriend.h"
#include "data/social/STWManualContact.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"
#include "support/Wait.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Checks address-book contacts, typed addresses and friends as kinds of one person type, together
// with the stored list of recent people and the loading of avatars. The fixture points the address
// book at a folder of the test's own, resets authorization and the recent list, and installs a
// list service that records image requests. Tests write people into that folder or build them
// directly, then hand them to the store, which numbers them: a higher number is more recent, and
// an equal person replaces the older entry. Results that arrive later are awaited with a helper
// that runs the event loop.
class ContactsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Paths::home() + "/contacts-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // An earlier run may have left people in the same folder, and they would turn up in the
        // contact lists.
        Paths::removeRecursively(root);
        AddressBook::setFolder(root);
        AddressBook::resetAuthorization();
        // The default answer is yes, but resetting the authorization means that access is still
        // missing until a test asks for it.
        AddressBook::setAccessResponder([] { return true; });
        AddressBook::setSupportsAuthorization(true);
        // Clears the grant that the path for older systems remembers, so that one test's consent
        // does not carry over into the next.
        UserDefaults::standardUserDefaults().setObject(QVariant(), "didAuthorizeAddressBookUse");
        STWContact::resetRecentPeople();
        services = std::make_shared<RecordingListServices>();
        ListServices::setShared(services);
    }
    void TearDown() override
    {
        // These are static settings shared by the process, so they are put back for tests that do
        // not use this fixture.
        ListServices::setShared(nullptr);
        AddressBook::setFolder(QString());
        AddressBook::setAccessResponder(nullptr);
        AddressBook::resetAuthorization();
    }

    // Writes the person to the given source and returns the record as the address book reads it,
    // with the file path and record id that tests use later. The family name is fixed, so "Ann"
    // has the full name "Ann Test".
    AddressBookPersonPtr addPerson(const QString& uid, const QString& first, const QStringList& emails,
                                   const QByteArray& picture = {}, const QString& source = {})
    {
        AddressBookPerson person;
        person.uid = uid;
        person.firstName = first;
        person.lastName = "Test";
        person.emails = emails;
        person.imageData = picture;
        // An EXPECT and not an ASSERT, since googletest's fatal checks can be used only in
        // functions that return void.
        EXPECT_FALSE(AddressBook::writePerson(person, source).isEmpty());
        return AddressBook::open()->personWithRecordId(AddressBook::recordIdForUid(uid));
    }

    // Reports only that an answer came, not that it was yes; the granted flag is ignored. It
    // relies on the fixture's responder, which agrees. The flag is atomic so that the callback may
    // set it from another thread.
    bool grantAccess()
    {
        std::atomic<bool> done{false};
        AddressBook::requestAccess([&done](bool) { done = true; });
        return test::waitUntil([&done] { return bool(done); });
    }

    QString root;
    std::shared_ptr<RecordingListServices> services;
};

TEST_F(ContactsTest, OneContactPerAddress)
{
    const auto record = addPerson("p1", "Ann", {"ann@example.com", "ann@work.example.com"});
    ASSERT_TRUE(record);
    const auto contacts = STWContact::contactsWithRecord(record);
    ASSERT_EQ(contacts.size(), 2);
    EXPECT_EQ(contacts[0]->emailIndex(), 0u);
    EXPECT_EQ(contacts[1]->emailIndex(), 1u);
    EXPECT_EQ(contacts[0]->fullName(), contacts[1]->fullName());
    EXPECT_EQ(contacts[0]->fullName(), "Ann Test");
    EXPECT_EQ(contacts[1]->email(), "ann@work.example.com");
    EXPECT_EQ(contacts[1]->allEmails().size(), 2);
    // Both contacts come from one record, yet they differ because their addresses do. The checks
    // below show the other side: a typed contact or a friend with the same address is equal to the
    // contact.
    EXPECT_FALSE(contacts[0]->isEqual(*contacts[1]));
    EXPECT_TRUE(contacts[1]->isEqual(STWManualContact("", "ann@work.example.com")));
    auto sameAddressFriend = std::make_shared<STWFriend>();
    sameAddressFriend->setEmail("ann@example.com");
    EXPECT_TRUE(contacts[0]->isEqual(*sameAddressFriend));
    // A person without an address gives no contact at all, so callers may get an empty list for a
    // valid record.
    EXPECT_TRUE(STWContact::contactsWithRecord(addPerson("p2", "NoMail", {})).isEmpty());
    EXPECT_TRUE(contacts[0]->description().contains("Ann Test - ann@example.com"));
}

TEST_F(ContactsTest, AllContactsOverEverySourceWithoutRepeatedAddresses)
{
    addPerson("p1", "Ann", {"ann@example.com"});
    addPerson("p2", "Bo", {"bo@example.com", "shared@example.com"}, {}, "work");
    addPerson("p3", "Cy", {"shared@example.com"}, {}, "work");
    QStringList emails;
    for (const auto& contact : STWContact::allContacts())
        emails << contact->email();
    emails.sort();
    EXPECT_EQ(emails, (QStringList{"ann@example.com", "bo@example.com", "shared@example.com"}));
}

TEST_F(ContactsTest, FetchAllContactsNeedsAccess)
{
    addPerson("p1", "Ann", {"ann@example.com"});
    bool called = false;
    // Starts with one null entry, so finding the list empty proves that the handler really
    // delivered an empty one.
    QList<STWContactPtr> received{nullptr};
    STWContact::fetchAllContactsWithHandler([&](QList<STWContactPtr> contacts) {
        called = true;
        received = contacts;
    });
    EXPECT_TRUE(called) << "without access the answer comes at once";
    EXPECT_TRUE(received.isEmpty());

    ASSERT_TRUE(grantAccess());
    // Must be cleared after the first answer, or the check that nothing has arrived yet would see
    // the old value.
    called = false;
    STWContact::fetchAllContactsWithHandler([&](QList<STWContactPtr> contacts) {
        called = true;
        received = contacts;
    });
    EXPECT_FALSE(called) << "with access the contacts arrive later, on the main queue";
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0]->email(), "ann@example.com");
}

TEST_F(ContactsTest, AuthorizationOnSystemsThatAsk)
{
    // Not authorized but still able to prompt is the undecided state. After a refusal both are
    // false, so a caller needs the two answers together to know whether asking makes sense.
    EXPECT_FALSE(STWContact::isAddressBookUseAuthorized());
    EXPECT_TRUE(STWContact::canPromptForAddressBookUse());
    AddressBook::setAccessResponder([] { return false; });
    // The optional keeps "no answer yet" apart from "the answer is no", which a plain bool could
    // not do.
    std::optional<bool> answer;
    STWContact::requestAddressBookAuthorizationWithHandler([&](bool granted) { answer = granted; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(STWContact::isAddressBookUseAuthorized());
    EXPECT_FALSE(STWContact::canPromptForAddressBookUse());
}

TEST_F(ContactsTest, AuthorizationOnOlderSystems)
{
    // Here the system has no authorization of its own, so the app's stored
    // "didAuthorizeAddressBookUse" value decides. Once it is set, the app counts as authorized and
    // has no reason to prompt again.
    AddressBook::setSupportsAuthorization(false);
    EXPECT_TRUE(STWContact::canPromptForAddressBookUse());
    EXPECT_FALSE(STWContact::isAddressBookUseAuthorized());
    std::optional<bool> answer;
    STWContact::requestAddressBookAuthorizationWithHandler([&](bool granted) { answer = granted; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey("didAuthorizeAddressBookUse"));
    EXPECT_FALSE(STWContact::canPromptForAddressBookUse());
    EXPECT_TRUE(STWContact::isAddressBookUseAuthorized());
    // TearDown does not touch this switch, so it is put back here for tests that run without the
    // fixture.
    AddressBook::setSupportsAuthorization(true);
}

TEST_F(ContactsTest, ManualContactShowsItsAddressWithoutAName)
{
    EXPECT_EQ(STWManualContact("", "typed@example.com").fullName(), "typed@example.com");
    EXPECT_EQ(STWManualContact("Ty", "typed@example.com").fullName(), "Ty");
    // With neither a name nor an address the full name is null, not just empty.
    EXPECT_TRUE(STWManualContact("", "").fullName().isNull());
}

TEST_F(ContactsTest, RecentPeopleNumbersAndReplacement)
{
    EXPECT_TRUE(STWContact::recentPeople().isEmpty());
    STWContact::addRecentPerson(std::make_shared<STWManualContact>("", "a@example.com"));
    EXPECT_EQ(STWContact::recentPeopleByDate().keys(), QList<qint64>{1});
    STWContact::addRecentPerson(std::make_shared<STWManualContact>("B", "b@example.com"));
    STWContact::addRecentPerson(std::make_shared<STWManualContact>("Again", "a@example.com"));
    const auto byDate = STWContact::recentPeopleByDate();
    EXPECT_EQ(byDate.keys(), (QList<qint64>{2, 3})) << "the same address leaves one entry, now the most recent";
    const auto people = STWContact::recentPeople();
    ASSERT_EQ(people.size(), 2);
    // recentPeople goes from the highest number down, the reverse of the key order in
    // recentPeopleByDate.
    EXPECT_EQ(people[0]->fullName(), "Again");
    EXPECT_EQ(people[1]->email(), "b@example.com");

    auto cy = std::make_shared<STWFriend>();
    cy->setLocalFriendId(300);
    cy->setName("Cy");
    cy->setEmail("cy@example.com");
    STWContact::addRecentPerson(cy);
    auto cyAgain = std::make_shared<STWFriend>();
    cyAgain->setLocalFriendId(300);
    // This record has neither a name nor an address; the shared local id 300 alone makes it
    // replace the first. The first took 4 and this one takes 5, so 4 disappears from the keys.
    STWContact::addRecentPerson(cyAgain);
    EXPECT_EQ(STWContact::recentPeopleByDate().keys(), (QList<qint64>{2, 3, 5})) << "friends are equal by local id";

    STWContact::resetRecentPeople();
    EXPECT_TRUE(STWContact::recentPeople().isEmpty());
    // Resetting also removes the counter, which the favourite sharers draw from as well, so
    // numbering starts again at 1 for both.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("RLYMostRecentID"));
}

// A Send stores its recipients in one update: the store ends as adding them one by one would leave it (each
// replacing every entry equal to it), whatever mix of typed addresses and friends, repeats included.
TEST_F(ContactsTest, RecentPeopleAddedTogetherEndAsAddedOneByOne)
{
    const auto friendWith = [](std::optional<qint64> localId, const QString& email) {
        auto f = std::make_shared<STWFriend>();
        f->setLocalFriendId(localId);
        f->setEmail(email);
        f->setName(QStringLiteral("F%1").arg(localId.value_or(0)));
        return f;
    };
    // Leaves four entries numbered 1 to 4. It resets the counter first, so both ways of adding
    // start from the same numbers and can be compared.
    const auto seed = [&] {
        STWContact::resetRecentPeople();
        STWContact::addRecentPerson(std::make_shared<STWManualContact>("", "a@example.com"));
        STWContact::addRecentPerson(friendWith(300, "f300@example.com"));
        STWContact::addRecentPerson(friendWith(std::nullopt, "loose@example.com"));
        STWContact::addRecentPerson(std::make_shared<STWManualContact>("", "b@example.com"));
    };
    // Covers an address that is already stored, a stored friend with a new address, a typed
    // address that matches a friend's, and repeats within the list itself.
    const QList<STWPersonPtr> added{std::make_shared<STWManualContact>("", "b@example.com"),
                                    friendWith(300, "other@example.com"),
                                    std::make_shared<STWManualContact>("", "f300@example.com"),
                                    std::make_shared<STWManualContact>("Cee", "c@example.com"),
                                    friendWith(std::nullopt, "loose@example.com"),
                                    friendWith(301, "a@example.com"),
                                    std::make_shared<STWManualContact>("", "c@example.com"),
                                    std::make_shared<STWManualContact>("", "b@example.com")};
    // Each line holds number, name and address, so a different order or a different survivor among
    // equal people shows up as a difference.
    const auto snapshot = [] {
        QStringList entries;
        const auto byDate = STWContact::recentPeopleByDate();
        for (auto it = byDate.cbegin(); it != byDate.cend(); ++it)
            entries << QStringLiteral("%1 %2 %3").arg(it.key()).arg(it.value()->fullName(), it.value()->email());
        return entries;
    };
    seed();
    for (const auto& person : added)
        STWContact::addRecentPerson(person);
    const QStringList oneByOne = snapshot();
    seed();
    RecentPeople::addAll(added);
    EXPECT_EQ(snapshot(), oneByOne);
    // Repeats use up numbers too: the seed ends at 4 and the eight added people bring the counter
    // to 12, even though fewer entries remain.
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("RLYMostRecentID"), 4 + added.size());
}

TEST_F(ContactsTest, ASendToFifteenHundredPeopleStoresThemAllInOrder)
{
    QList<STWPersonPtr> added;
    for (int i = 0; i < 1500; ++i)
        added << std::make_shared<STWManualContact>("", QStringLiteral("p%1@example.com").arg(i));
    RecentPeople::addAll(added);
    const auto people = STWContact::recentPeople();
    // No upper limit cuts the list, and the typed addresses all differ, so nothing is replaced.
    ASSERT_EQ(people.size(), 1500);
    EXPECT_EQ(people.first()->email(), "p1499@example.com") << "the last added is the most recent";
    EXPECT_EQ(people.last()->email(), "p0@example.com");
}

// Friend records are equal by local id only when both have one: two friends known only by their server ids
// are two people, and the recent-people list keeps both.
struct FriendPairCase {
    const char* name;
    std::optional<qint64> firstLocalId, secondLocalId;
    bool equal;
};

// ContactsTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base.
class FriendEquality : public ContactsTest, public ::testing::WithParamInterface<FriendPairCase> {};

TEST_P(FriendEquality, RecentPeopleKeepEveryDistinctFriend)
{
    const FriendPairCase& c = GetParam();
    auto first = std::make_shared<STWFriend>();
    first->setLocalFriendId(c.firstLocalId);
    // The server ids differ in every row, 42 against 43, including the row expected to be equal.
    // So a shared local id is enough, and the server id does not decide.
    first->setFriendId(42);
    first->setName("Cy");
    auto second = std::make_shared<STWFriend>();
    second->setLocalFriendId(c.secondLocalId);
    second->setFriendId(43);
    second->setName("Di");
    EXPECT_EQ(first->isEqual(static_cast<const STWPerson&>(*second)), c.equal);
    // A record equals itself even in the row where neither friend has a local id.
    EXPECT_TRUE(first->isEqual(static_cast<const STWPerson&>(*first)));
    STWContact::addRecentPerson(first);
    STWContact::addRecentPerson(second);
    // For an equal pair the second push replaces the first, leaving one entry; otherwise both
    // stay.
    EXPECT_EQ(STWContact::recentPeople().size(), c.equal ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, FriendEquality,
    ::testing::Values(FriendPairCase{"NeitherHasALocalId", std::nullopt, std::nullopt, false},
                      FriendPairCase{"OnlyOneHasALocalId", 300, std::nullopt, false},
                      FriendPairCase{"DifferentLocalIds", 300, 301, false},
                      FriendPairCase{"SameLocalId", 300, 300, true}),
    [](const ::testing::TestParamInfo<FriendPairCase>& info) { return std::string(info.param.name); });

TEST_F(ContactsTest, OlderArrayFormReadsAsZeroAndNegativeNumbers)
{
    const auto record = addPerson("p1", "Ann", {"ann@example.com"});
    STWFriend cy;
    cy.setLocalFriendId(300);
    cy.setName("Cy");
    cy.setAvatarSrc("https://a/cy.png");
    UserDefaults::standardUserDefaults().setObject(
        QVariantList{STWManualContact("Ty", "t@example.com").encodeWithCoder(), cy.encodeWithCoder(),
                     STWContact(record, 0).encodeWithCoder()},
        "recentContacts");
    const auto byDate = STWContact::recentPeopleByDate();
    // The old form is a plain list with the most recent first, and the number comes from the
    // position: index 0 gives 0, index 1 gives -1, index 2 gives -2. All lie below 1, the first
    // number the counter hands out, so people added later sort ahead of them.
    ASSERT_EQ(byDate.keys(), (QList<qint64>{-2, -1, 0}));
    EXPECT_EQ(byDate.value(0)->fullName(), "Ty");
    // The cast checks that the kind of person survives encoding, so that fields only a friend has,
    // such as the local id, can be read back.
    const auto friendRecord = std::dynamic_pointer_cast<STWFriend>(byDate.value(-1));
    ASSERT_TRUE(friendRecord);
    EXPECT_EQ(friendRecord->localFriendId(), 300);
    EXPECT_EQ(friendRecord->avatarSrc(), "https://a/cy.png");
    EXPECT_EQ(byDate.value(-2)->email(), "ann@example.com");

    STWContact::addRecentPerson(std::make_shared<STWManualContact>("", "new@example.com"));
    EXPECT_EQ(STWContact::recentPeople().first()->email(), "new@example.com");
}

TEST_F(ContactsTest, DeletedAddressBookPersonLeavesTheRecentPeople)
{
    const auto record = addPerson("p1", "Ann", {"ann@example.com"});
    STWContact::addRecentPerson(STWContact::contactWithRecord(record, 0));
    STWContact::addRecentPerson(std::make_shared<STWManualContact>("", "t@example.com"));
    ASSERT_EQ(STWContact::recentPeople().size(), 2);
    // Removes the person's file behind the store's back. The stored contact depends on that record
    // and is left out on reading, while the typed address carries all it needs in its own entry.
    ASSERT_TRUE(Paths::removeRecursively(record->filePath));
    const auto people = STWContact::recentPeople();
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people[0]->email(), "t@example.com");
}

TEST_F(ContactsTest, ConcurrentRewritesLoseNothing)
{
    constexpr int perThread = 40;
    std::atomic<bool> backgroundDone{false};
    // The thread is detached and cannot be joined, so the atomic flag it sets last is what tells
    // the test that its pushes are finished.
    detachThread([&backgroundDone] {
        for (int i = 0; i < perThread; ++i)
            STWContact::addRecentPerson(std::make_shared<STWManualContact>("", QString("bg%1@example.com").arg(i)));
        backgroundDone = true;
    });
    // Runs while the background thread is adding. The prefixes "bg" and "main" keep all addresses
    // different, so no entry may be replaced.
    for (int i = 0; i < perThread; ++i)
        STWContact::addRecentPerson(std::make_shared<STWManualContact>("", QString("main%1@example.com").arg(i)));
    ASSERT_TRUE(test::waitUntil([&backgroundDone] { return bool(backgroundDone); }, 20000));
    // Each add reads the stored list, changes it and writes it back. If two of them overlapped,
    // one write would undo the other and fewer than 2 * 40 = 80 entries would remain; the counter
    // must reach 80 too.
    EXPECT_EQ(STWContact::recentPeopleByDate().size(), 2 * perThread);
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey("RLYMostRecentID").toLongLong(), 2 * perThread);
}

TEST_F(ContactsTest, AvatarOfAnAddressBookPersonWithPicture)
{
    const QByteArray picture("\xff\xd8\xff\xe0jpeg", 8);
    const auto contact = STWContact::contactWithRecord(addPerson("p1", "Ann", {"ann@example.com"}, picture), 0);
    QVariant image;
    bool called = false;
    loadPersonAvatar(contact, QSizeF(40, 40), [&](const QVariant& loaded) {
        image = loaded;
        called = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_EQ(image.toByteArray(), picture) << "the recording image service hands back the file's data";
    EXPECT_TRUE(contact->hasLookedUpAvatar());
    const QUrl url(contact->avatarSrc());
    // The picture has been saved as a file named after the record id, and the contact's avatar
    // source now points to it. Being local, it makes no request to the thumbnail service.
    ASSERT_TRUE(url.isLocalFile());
    EXPECT_TRUE(url.toLocalFile().endsWith(QString("STWContact_%1.jpg").arg(contact->record()->recordId)));
    EXPECT_TRUE(services->imageRequests().isEmpty());
}

TEST_F(ContactsTest, AvatarWithoutPictureOrSource)
{
    const auto contact = STWContact::contactWithRecord(addPerson("p1", "Ann", {"ann@example.com"}), 0);
    bool called = false;
    loadPersonAvatar(contact, QSizeF(40, 40), [&](const QVariant&) { called = true; });
    // Lets events run for a moment so that a late callback would be caught before the test claims
    // there was none.
    test::runEventsFor(50);
    EXPECT_FALSE(called) << "no picture, no request: the screen keeps its default avatar";
    // The lookup is marked as done even though it found nothing, so the flag means "tried" and not
    // "has a picture".
    EXPECT_TRUE(contact->hasLookedUpAvatar());
    EXPECT_TRUE(contact->avatarSrc().isEmpty());
    EXPECT_TRUE(services->imageRequests().isEmpty());

    // An optional around the image separates a callback that never came from one that brought an
    // invalid image. The second is expected here, unlike for the address-book person above, whose
    // callback is not called.
    std::optional<QVariant> typed;
    loadPersonAvatar(std::make_shared<STWManualContact>("", "t@example.com"), QSizeF(40, 40),
                     [&](const QVariant& image) { typed = image; });
    ASSERT_TRUE(typed.has_value()) << "a typed address answers at once";
    EXPECT_FALSE(typed->isValid());
}

TEST_F(ContactsTest, AvatarFromTheWebGoesToTheThumbnailService)
{
    auto cy = std::make_shared<STWFriend>();
    cy->setLocalFriendId(300);
    cy->setAvatarSrc("https://a.example.com/cy.png");
    loadPersonAvatar(cy, QSizeF(30, 20), [](const QVariant&) {});
    const auto requests = services->imageRequests();
    ASSERT_EQ(requests.size(), 1);
    const QVariantMap d = requests[0].dictionary;
    EXPECT_EQ(d.value("src"), "https://a.example.com/cy.png");
    EXPECT_EQ(intValue(d.value("width")), 30);
    EXPECT_EQ(intValue(d.value("height")), 20);
    // The caller gave no key, so the loader made one of 64 characters. The direct calls below pass
    // their own, and it arrives unchanged.
    EXPECT_EQ(d.value("notificationKey").toString().size(), 64);
    EXPECT_EQ(intValue(d.value("circleMask")), 1);
    EXPECT_TRUE(requests[0].getUIImage);
    EXPECT_TRUE(bool(requests[0].imageLoadedBlock));

    cy->avatarWithSize(QSizeF(10, 10), QString("key-1"));
    STWFriend().avatarWithSize(QSizeF(10, 10), QString("key-2")); // no source: no request
    // One request from the loader and one from the friend with a source; the friend without a
    // source adds none.
    ASSERT_EQ(services->imageRequests().size(), 2);
    EXPECT_EQ(services->imageRequests()[1].dictionary.value("notificationKey"), "key-1");
    // A request made with a key does not ask for the image itself, while the one from
    // loadPersonAvatar did and carried a callback to receive it.
    EXPECT_FALSE(services->imageRequests()[1].getUIImage);
}

TEST_F(ContactsTest, UnreadablePictureFileGivesNil)
{
    auto person = std::make_shared<STWManualContact>("", "t@example.com");
    // The file does not exist, but the source is set, so loading is tried and the callback must
    // still come to report the failure.
    person->setAvatarSrc(QUrl::fromLocalFile(root + "/missing.jpg").toString());
    bool called = false;
    // Starts with a valid value, so finding it invalid afterwards shows that the callback
    // overwrote it.
    QVariant image{1};
    loadPersonAvatar(person, QSizeF(40, 40), [&](const QVariant& loaded) {
        image = loaded;
        called = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return called; }));
    EXPECT_FALSE(image.isValid());
}

} // namespace
