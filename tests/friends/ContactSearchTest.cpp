// Searching the recipients' candidates: friends from the cache, then address-book contacts.
#include "friends/FriendsTestSupport.h"

#include "data/social/STWFriend.h"
#include "friends/STWContactSearch.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace recipientstest;

namespace {

// Checks the search that merges cached friends with address-book contacts: what a term matches, in
// which order people come, and when the handler may run. The fixture fills the database and the
// book and grants access before any search object exists, because creating one starts the loading
// of candidates. Answers arrive through the event loop, so the tests wait for them. Three tests
// suspend the main operation queue to hold the loading back, and resume it to see which handlers
// are still called.
QStringList names(const QList<STWPersonPtr>& people)
{
    QStringList out;
    for (const auto& person : people)
        out << person->fullName();
    return out;
}

class ContactSearchTest : public RecipientsDatabaseTest {
protected:
    void SetUp() override
    {
        RecipientsDatabaseTest::SetUp();
        addFriend(300, 42, "Sam Porter", "sam@example.com", "https://a.example/sam.png");
        addFriend(301, 43, "", "lee@example.com");        // no name: a contact fills it in
        addFriend(302, 44, "Bob Friend", "bob@x.com");    // a contact with the same address in capitals
        addContact("c1", "José", "Álvarez", {"jose@corp.example.com"});
        // Shares its address with friend 43 except for the case of the letters, so the two count
        // as one person and the friend takes this name.
        addContact("c2", "Lee", "Ångström", {"LEE@Example.com"});
        addContact("c3", "Bob", "Contact", {"Bob@X.com"});
        // Each address makes a candidate of its own, which is why Ann Zed is expected twice below.
        addContact("c4", "Ann", "Zed", {"ann@home.example.org", "ann@work.example.org"});
        ASSERT_TRUE(grantAccess());
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // timeout the failure is recorded and the caller still gets the search, not yet loaded.
    std::shared_ptr<STWContactSearch> readySearch(int timeoutMs = 5000)
    {
        auto search = STWContactSearch::create();
        EXPECT_TRUE(test::waitUntil([&] { return search->isLoaded(); }, timeoutMs));
        return search;
    }

    // The handler's answer for one term.
    std::optional<QList<STWPersonPtr>> searchFor(STWContactSearch& search, const QString& term)
    {
        // Shared with the handler, so an answer that comes after the wait has given up writes to
        // live memory and not to a finished stack frame.
        auto answer = std::make_shared<std::optional<QList<STWPersonPtr>>>();
        search.searchForContactWithString(term, [answer](const QList<STWPersonPtr>& people) { *answer = people; });
        // The result is not checked here: a timeout shows as an empty optional, which is different
        // from an answer with no people.
        test::waitUntil([&] { return answer->has_value(); });
        return *answer;
    }
};

struct SearchCase {
    const char* label;
    const char* term;
    QStringList expected; // full names, in order
};

class ContactSearchCases : public ContactSearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ContactSearchCases, MatchesNamesAndAddresses)
{
    auto search = readySearch();
    const auto found = searchFor(*search, QString::fromUtf8(GetParam().term));
    // Stops here when the handler never ran, since the next line dereferences the answer.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(names(*found), GetParam().expected);
}

// For "example", Sam and Lee match as friends, then Ann's two addresses and José's as contacts.
// Bob is missing because his address is at x.com, and Lee's own card adds no second Lee. "NoMatch"
// and "Empty" still expect the handler to be called, with an empty list.
INSTANTIATE_TEST_SUITE_P(
    Terms, ContactSearchCases,
    ::testing::Values(SearchCase{"Capitals", "SAM", {"Sam Porter"}},
                      SearchCase{"NoAccentsFindsAccents", "alvarez", {"José Álvarez"}},
                      SearchCase{"AccentsFindAccents", "Ángs", {"Lee Ångström"}},
                      SearchCase{"InsideAnAddress", "corp.exam", {"José Álvarez"}},
                      SearchCase{"FriendCompletedFromContact", "lee", {"Lee Ångström"}},
                      SearchCase{"SameAddressInOtherCaseOnce", "bob", {"Bob Friend"}},
                      // Friends first in the cache's order, then contacts in the book's (by first name).
                      SearchCase{"CandidatesOrderKept", "example", {"Sam Porter", "Lee Ångström", "Ann Zed", "Ann Zed", "José Álvarez"}},
                      SearchCase{"NoMatch", "zzz", {}},
                      SearchCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ContactSearchTest, FriendKeepsItsKindWhenCompleted)
{
    auto search = readySearch();
    const auto found = searchFor(*search, "lee");
    // One result only: the contact completes the friend and is not listed beside it.
    ASSERT_TRUE(found && found->size() == 1);
    // The cast gives null for any other kind of person, so this shows that the merged result is
    // still a friend, with its id 43.
    const auto person = std::dynamic_pointer_cast<STWFriend>(found->front());
    ASSERT_TRUE(person);
    EXPECT_EQ(person->friendId(), 43);
    EXPECT_EQ(person->name(), "Lee Ångström");
}

TEST_F(ContactSearchTest, SameOrderAtEveryKeystroke)
{
    auto search = readySearch();
    const auto first = searchFor(*search, "e");
    ASSERT_TRUE(first.has_value());
    // With fewer people a changed order could go unnoticed.
    ASSERT_GT(first->size(), 3);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(names(*searchFor(*search, "e")), names(*first));
}

TEST_F(ContactSearchTest, SearchBeforeLoadingAnswersAfterIt)
{
    // Suspended before the search is created, or the loading might finish before the term is asked
    // for.
    DataOperationQueue::mainQueue()->setSuspended(true); // the friends are not read yet
    auto search = STWContactSearch::create();
    std::optional<QStringList> answer;
    search->searchForContactWithString("sam", [&answer](const QList<STWPersonPtr>& people) { answer = names(people); });
    // Gives a premature answer time to arrive; without it the checks below would pass trivially.
    test::runEventsFor(150);
    // EXPECT lets the test go on after a failure and resume the queue, which later tests share.
    EXPECT_FALSE(search->isLoaded());
    EXPECT_FALSE(answer.has_value()) << "a search waits for the candidates";
    DataOperationQueue::mainQueue()->setSuspended(false);
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringList{"Sam Porter"});
}

// Covers two ways to cancel: a newer term replaces a waiting one, so of "s", "sa" and "sam" only
// the last answers, and stopSearching drops the current one.
TEST_F(ContactSearchTest, CancelledSearchNeverCallsBack)
{
    DataOperationQueue::mainQueue()->setSuspended(true);
    auto search = STWContactSearch::create();
    int stale = 0, stopped = 0;
    std::optional<QStringList> last;
    search->searchForContactWithString("s", [&stale](const QList<STWPersonPtr>&) { ++stale; });
    search->searchForContactWithString("sa", [&stale](const QList<STWPersonPtr>&) { ++stale; });
    search->searchForContactWithString("sam", [&last](const QList<STWPersonPtr>& people) { last = names(people); });
    DataOperationQueue::mainQueue()->setSuspended(false);
    ASSERT_TRUE(test::waitUntil([&] { return last.has_value(); }));
    search->searchForContactWithString("jose", [&stopped](const QList<STWPersonPtr>&) { ++stopped; });
    // No events run between starting "jose" and this call, so the search is stopped before an
    // answer can be delivered through the event loop.
    search->stopSearching();
    test::runEventsFor(200);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(*last, QStringList{"Sam Porter"});
}

TEST_F(ContactSearchTest, ReleasedSearchNeverCallsBack)
{
    DataOperationQueue::mainQueue()->setSuspended(true);
    int called = 0;
    {
        auto search = STWContactSearch::create();
        search->searchForContactWithString("sam", [&called](const QList<STWPersonPtr>&) { ++called; });
    }
    DataOperationQueue::mainQueue()->setSuspended(false);
    // The held-back work has to run to its end before the count means anything; a late callback
    // would come from there.
    listtest::drainQueue();
    test::runEventsFor(150);
    EXPECT_EQ(called, 0);
}

TEST_F(ContactSearchTest, WithoutAccessFriendsAlone)
{
    // SetUp has already granted access, so that decision is cleared first for the refusing
    // responder to be asked.
    AddressBook::resetAuthorization();
    AddressBook::setAccessResponder([] { return false; });
    std::atomic<bool> done{false};
    AddressBook::requestAccess([&done](bool) { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return bool(done); }));
    auto search = readySearch();
    EXPECT_EQ(names(*searchFor(*search, "e")), (QStringList{"Sam Porter", "lee@example.com", "Bob Friend"}));
}

TEST_F(ContactSearchTest, BrokenCardAndHugePhotoLoseNothing)
{
    QFile broken(bookFolder + "/broken.vcf");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Wrong in several ways at once: bytes that are not valid UTF-8 in the address, a photo that
    // is not base64, and no END line.
    broken.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half\r\nEMAIL;TYPE=INTERNET:half@\xff\xfe\r\nPHOTO;ENCODING=b:@@@@\r\n");
    broken.close();
    // Base64 makes the photo a third larger, from 20 MB to about 27, hence the minute allowed for
    // loading.
    addContact("big", "Lee", "Bigphoto", {"lee@example.com"}, QByteArray(20 * 1024 * 1024, '\x7f'));
    auto search = readySearch(60000); // reading a card of 27 MB
    // Looks for people from other cards, to show that neither the broken card nor the huge one
    // keeps them from being read.
    const auto found = searchFor(*search, "zed");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(names(*found), (QStringList{"Ann Zed", "Ann Zed"}));
    EXPECT_EQ(names(*searchFor(*search, "alvarez")), QStringList{"José Álvarez"});
}

} // namespace
