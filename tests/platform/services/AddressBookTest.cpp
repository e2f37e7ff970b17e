// The address book over a vCard folder: reading cards, sources, record ids, writing, authorisation.
#include "platform/services/AddressBook.h"

#include "platform/foundation/Paths.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The folder, responder and authorisation state are set through static calls and outlive a single
// test, so the fixture resets them both before and after each one.
class AddressBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name is part of the path, so each test in this fixture has its own
        // folder.
        root = Paths::home() + "/contacts-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Cards left by an earlier run would change the counts and sources the tests expect.
        Paths::removeRecursively(root);
        AddressBook::setFolder(root);
        AddressBook::resetAuthorization();
        AddressBook::setAccessResponder(nullptr);
        AddressBook::setSupportsAuthorization(true);
    }
    void TearDown() override
    {
        // A responder may capture a test's local variables by reference, so it must not stay
        // installed for later tests.
        AddressBook::setFolder(QString());
        AddressBook::setAccessResponder(nullptr);
        AddressBook::resetAuthorization();
    }

    // Creates the parent folders first, so "work/bob.vcf" also makes the "work" source. A failed
    // ASSERT here leaves only this helper, not the calling test.
    void writeFile(const QString& relative, const QByteArray& text)
    {
        const QString path = root + "/" + relative;
        ASSERT_TRUE(Paths::makeDirectories(path.left(path.lastIndexOf('/'))));
        ASSERT_TRUE(Paths::writeFile(path, text));
    }

    QString root;
};

TEST_F(AddressBookTest, ParsesVersion3And4Cards)
{
    const QByteArray pngBytes("\x89PNG\r\n\x1a\nrest", 12);
    // The first card uses CRLF line ends and the others plain LF. It also folds an address: the
    // line break and the one space after it vanish, so "jane@wo" and "rk.example.com" join into
    // one address.
    const QByteArray text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\\, PhD\r\n"
        "item1.EMAIL;TYPE=INTERNET:jane@example.com\r\nEMAIL;TYPE=WORK:jane@wo\r\n rk.example.com\r\n"
        "PHOTO;ENCODING=b;TYPE=PNG:" + pngBytes.toBase64() + "\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:4.0\nUID:two\nN:;Bo;;;\nEMAIL:mailto:bo@example.com\n"
        "PHOTO:data:image/jpeg;base64," + QByteArray("jpegdata").toBase64() + "\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:4.0\nORG:Acme\\; Inc;Dept\nEND:VCARD\n";
    const auto people = AddressBook::parseVCards(text, "/x/people.vcf", "work");
    ASSERT_EQ(people.size(), 3);
    EXPECT_EQ(people[0].compositeName(), "Jane Doe, PhD");
    EXPECT_EQ(people[0].firstName, "Jane");
    EXPECT_EQ(people[0].emails, (QStringList{"jane@example.com", "jane@work.example.com"}));
    EXPECT_EQ(people[0].imageData, pngBytes);
    EXPECT_EQ(people[0].source, "work");
    // With no FN field the name is built from N, whose family part is empty here.
    EXPECT_EQ(people[1].compositeName(), "Bo");
    EXPECT_EQ(people[1].emails, QStringList{"bo@example.com"});
    EXPECT_EQ(people[1].imageData, "jpegdata");
    // With neither FN nor N, the first ORG component serves as the name. The escaped semicolon
    // belongs to that component, while the plain one ends it and leaves "Dept" out.
    EXPECT_EQ(people[2].compositeName(), "Acme; Inc");
    EXPECT_TRUE(people[2].emails.isEmpty());
    EXPECT_EQ(people[0].recordId, AddressBook::recordIdForUid("one"));
    EXPECT_NE(people[0].recordId, people[1].recordId);
    EXPECT_GT(people[2].recordId, 0) << "a card without UID still gets an id";
}

TEST_F(AddressBookTest, SourcesAndPeopleSortedByFirstName)
{
    writeFile("zed.vcf", "BEGIN:VCARD\nUID:z\nN:Last;zoe;;;\nEMAIL:z@example.com\nEND:VCARD\n");
    writeFile("amy.vcf", "BEGIN:VCARD\nUID:a\nN:Last;Amy;;;\nEMAIL:a@example.com\nEND:VCARD\n");
    writeFile("work/bob.vcf", "BEGIN:VCARD\nUID:b\nN:Last;Bob;;;\nEND:VCARD\n");
    writeFile("work/notes.txt", "not a card");
    writeFile("empty/readme", "nothing");
    const auto book = AddressBook::open();
    // Cards directly in the root belong to the source named "". The "empty" folder holds no .vcf
    // file, so it is not listed.
    EXPECT_EQ(book->sources(), (QStringList{"", "work"}));
    const auto people = book->peopleInSource("");
    ASSERT_EQ(people.size(), 2);
    EXPECT_EQ(people[0]->firstName, "Amy");
    EXPECT_EQ(people[1]->firstName, "zoe");
    // The lookup by id covers the whole book, so it finds a card in "work" as well. The assertion
    // guards the dereference on the next line.
    ASSERT_TRUE(book->personWithRecordId(AddressBook::recordIdForUid("b")));
    EXPECT_EQ(book->personWithRecordId(AddressBook::recordIdForUid("b"))->source, "work");
    EXPECT_EQ(book->personWithRecordId(12345), nullptr);
}

TEST_F(AddressBookTest, WrittenPersonReadsBack)
{
    AddressBookPerson person;
    // The separator and the dots must not steer where the card is stored, yet the uid has to read
    // back unchanged, as the record id check at the end shows.
    person.uid = "../escape attempt";
    person.firstName = "Ann";
    person.lastName = "Lee";
    // The semicolon in the second address is a vCard separator, so it must survive both writing
    // and reading.
    person.emails = {"ann@example.com", "ann;x@example.com"};
    // 300 bytes become 400 base64 characters, well over the 75 octets at which vCard lines are
    // folded.
    person.imageData = QByteArray(300, 'j'); // long enough to be folded
    const QString path = AddressBook::writePerson(person, "../outside");
    EXPECT_TRUE(path.isEmpty()) << "a source outside the folder is refused";
    const QString written = AddressBook::writePerson(person, "home");
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written.startsWith(root + "/home/"));

    const auto people = AddressBook::open()->peopleInSource("home");
    ASSERT_EQ(people.size(), 1);
    EXPECT_EQ(people[0]->compositeName(), "Ann Lee");
    EXPECT_EQ(people[0]->emails, person.emails);
    EXPECT_EQ(people[0]->imageData, person.imageData);
    EXPECT_EQ(people[0]->recordId, AddressBook::recordIdForUid(person.uid));
}

TEST_F(AddressBookTest, AccessIsAskedOnceAndRemembered)
{
    // Atomic because the responder and the callbacks may run on another thread than the test.
    std::atomic<int> asked{0};
    AddressBook::setAccessResponder([&asked] {
        ++asked;
        return false;
    });
    EXPECT_EQ(AddressBook::authorizationStatus(), AddressBook::NotDetermined);
    std::atomic<int> answers{0};
    // Starts as true, so reading false later proves that a callback stored it.
    std::atomic<bool> lastAnswer{true};
    for (int i = 0; i < 2; ++i)
        AddressBook::requestAccess([&](bool granted) {
            // Stored before the counter goes up, so once the wait sees the final count the answer
            // is already in place.
            lastAnswer = granted;
            ++answers;
        });
    // Both requests get an answer, but the responder runs once: two answers against one question.
    ASSERT_TRUE(test::waitUntil([&] { return answers == 2; }));
    EXPECT_FALSE(lastAnswer);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(AddressBook::authorizationStatus(), AddressBook::Denied);

    // The denial is remembered, so without this reset the new responder would not be consulted.
    AddressBook::resetAuthorization();
    AddressBook::setAccessResponder([] { return true; });
    AddressBook::requestAccess([&](bool granted) {
        lastAnswer = granted;
        ++answers;
    });
    // The counter carries on from the two earlier answers, hence three.
    ASSERT_TRUE(test::waitUntil([&] { return answers == 3; }));
    EXPECT_TRUE(lastAnswer);
    EXPECT_EQ(AddressBook::authorizationStatus(), AddressBook::Authorized);
}


// The contacts the demo run puts into a fresh address book (tools/demo-contacts).
struct DemoContact {
    // UTF-8 bytes, converted with fromUtf8 before the comparison.
    const char* name;
    QStringList emails;
    // Runs parallel to the addresses, one label for each in the same order, with "" for an address
    // that has no label.
    QStringList labels;
    bool hasPicture;
};

// Reads the folder named by a build-time macro instead of a temporary one, so tests here must not
// write cards.
class DemoContactsTest : public ::testing::TestWithParam<DemoContact> {
protected:
    void SetUp() override { AddressBook::setFolder(QStringLiteral(STW_DEMO_CONTACTS_DIR)); }
    void TearDown() override { AddressBook::setFolder(QString()); }
};

TEST_P(DemoContactsTest, ReadsAsThePersonItDescribes)
{
    const auto book = AddressBook::open();
    ASSERT_TRUE(book);
    // Matches the number of cases listed below; adding a demo contact means changing both.
    EXPECT_EQ(book->allPeople().size(), 3);
    AddressBookPersonPtr found;
    for (const AddressBookPersonPtr& p : book->allPeople()) {
        if (p->compositeName() == QString::fromUtf8(GetParam().name))
            found = p;
    }
    ASSERT_TRUE(found) << GetParam().name;
    EXPECT_EQ(found->emails, GetParam().emails);
    EXPECT_EQ(found->emailLabels, GetParam().labels);
    // Asserted rather than expected, so the picture checks below run only when the image is really
    // there.
    ASSERT_EQ(found->hasImageData(), GetParam().hasPicture);
    if (GetParam().hasPicture) {
        EXPECT_TRUE(found->imageData.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_LT(found->imageData.size(), 2048) << "a small picture";
    }
    // Compares pointers, so the lookup by id must return the very object found in the list, not an
    // equal copy.
    EXPECT_EQ(book->personWithRecordId(found->recordId), found);
}

INSTANTIATE_TEST_SUITE_P(
    AddressBook, DemoContactsTest,
    ::testing::Values(DemoContact{"Zo\u00eb \u00c5ngstr\u00f6m", {"zoe.angstrom@example.org"}, {""}, false},
                      DemoContact{"Marco Bellini", {"marco@example.net", "marco.bellini@work.example.net"}, {"home", "work"}, false},
                      DemoContact{"Sam Porter", {"sam@demo.test"}, {""}, true}));

} // namespace
