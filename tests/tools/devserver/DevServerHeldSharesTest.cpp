// Addresses and shares that wait for them: an address is an account's only once confirmed, a share to an
// unconfirmed address (or to an account without any) is held and listed in the recipient's "unconfirmed_shares",
// and confirming (by the mailed single-use link) delivers it. Only the owner of an unconfirmed address can have
// its confirmation sent again.
#include "DevServerFixture.h"

namespace devtest {
namespace {

class HeldShares : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        bobToken = server.addAccount("bob", "pw", "bob@example.org");
        bob.token = bobToken;
        ASSERT_EQ(bob.call("addAlias", "email=bob.other%40example.org").status, "200 OK");
    }

    Reply shareTo(const QJsonObject& recipient)
    {
        return client.send({action("shared_to", {{"url", "https://example.com/held"},
                                                  {"title", "Held"},
                                                  {"to", QJsonArray{recipient}},
                                                  {"comment", "For you"}})});
    }

    static int pendingShares(const Reply& get)
    {
        int count = 0;
        for (const QJsonValue& item : get.json.value("list").toObject())
            count += item.toObject().value("shares").toObject().size();
        return count;
    }

    Client bob{server};
    QString bobToken;
};

TEST_F(HeldShares, AShareToAnUnconfirmedAddressIsHeldAndArrivesOnConfirming)
{
    ASSERT_EQ(shareTo(QJsonObject{{"email", "bob.other@example.org"}}).status, "200 OK");
    Reply get = bob.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 0);
    const QJsonArray held = heldShares(get);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].toObject().value("email").toString(), "bob.other@example.org");
    EXPECT_EQ(held[0].toObject().value("from").toString(), "alice");

    ASSERT_EQ(bob.call("resendEmailConfirmation", "email=bob.other%40example.org").status, "200 OK");
    // The addition mailed a link, the resend another (the newest first).
    const QStringList links = server.confirmationLinks("bob");
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(client.page(links[0]).httpStatus, 200);
    EXPECT_EQ(client.page(links[0]).httpStatus, 404) << "a link confirms once";

    get = bob.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 1);
    EXPECT_TRUE(heldShares(get).isEmpty());
}

TEST_F(HeldShares, AnUnconfirmedAddressIsNobodysYet)
{
    const Reply found = client.call("getfriend", "email=bob.other%40example.org");
    ASSERT_EQ(found.status, "200 OK");
    EXPECT_FALSE(found.json.contains("friend"));
    // Another account may add it too (the latest to add it waits to confirm it)...
    EXPECT_EQ(client.call("addAlias", "email=bob.other%40example.org").status, "200 OK");
    // ...but a confirmed address stays its owner's.
    EXPECT_NE(client.call("addAlias", "email=bob%40example.org").status, "200 OK");
}

TEST_F(HeldShares, AnotherAccountsAddressCannotBeResent)
{
    EXPECT_NE(client.call("resendEmailConfirmation", "email=bob.other%40example.org").status, "200 OK");
    EXPECT_NE(client.call("resendEmailConfirmation", "email=bob%40example.org").status, "200 OK");
    EXPECT_NE(bob.call("resendEmailConfirmation", "email=bob%40example.org").status, "200 OK") << "already confirmed";
    EXPECT_TRUE(server.confirmationLinks("alice").isEmpty());
    EXPECT_EQ(server.confirmationLinks("bob").size(), 1) << "only the mail of bob's own addition";
}

TEST_F(HeldShares, AShareToAnAccountWithoutAnAddressIsListedAsNoEmail)
{
    // An account made without an address.
    Client carol(server);
    const Reply signup = carol.call("signup", "username=carol&password=pw", false);
    ASSERT_EQ(signup.status, "200 OK") << signup.error.toStdString();
    carol.token = signup.json.value("access_token").toString();
    ASSERT_FALSE(carol.token.isEmpty());
    const QString carolId =
        carol.call("get", "since=").json.value("account").toObject().value("friend").toObject().value("friend_id").toString();
    ASSERT_FALSE(carolId.isEmpty());
    const Reply sent = shareTo(QJsonObject{{"friend_id", carolId}});
    ASSERT_EQ(sent.status, "200 OK");
    Reply get = carol.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 0);
    const QJsonArray held = heldShares(get);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(held[0].toObject().value("email").toString(), "noemail");

    // Once carol has an address, the share arrives.
    ASSERT_EQ(carol.call("acctchange", "password=pw&newemail=carol%40example.org").status, "200 OK");
    get = carol.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 1);
    EXPECT_TRUE(heldShares(get).isEmpty());
}

TEST_F(HeldShares, AFirstAddressGivenWithoutThePasswordReleasesWhatWasHeld)
{
    // The profile prompt sets a first address (with the names) without asking for the password.
    Client dave(server);
    const Reply signup = dave.call("signup", "username=dave&password=pw", false);
    ASSERT_EQ(signup.status, "200 OK") << signup.error.toStdString();
    dave.token = signup.json.value("access_token").toString();
    const QString daveId =
        dave.call("get", "since=").json.value("account").toObject().value("friend").toObject().value("friend_id").toString();
    ASSERT_FALSE(daveId.isEmpty());
    ASSERT_EQ(shareTo(QJsonObject{{"friend_id", daveId}}).status, "200 OK");
    Reply get = dave.call("get", "since=");
    ASSERT_EQ(pendingShares(get), 0);
    ASSERT_EQ(heldShares(get).size(), 1);
    EXPECT_EQ(heldShares(get)[0].toObject().value("email").toString(), "noemail");

    const Reply changed = dave.call("acctchange", "newfirst_name=Dave&newlast_name=Doe&newemail=dave%40example.org");
    ASSERT_EQ(changed.status, "200 OK") << changed.error.toStdString();
    get = dave.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 1);
    EXPECT_TRUE(heldShares(get).isEmpty());
    EXPECT_EQ(get.json.value("account").toObject().value("email").toString(), "dave@example.org");
}

} // namespace
} // namespace devtest
