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

TEST_F(HeldShares, AnUnconfirmedAddressIsNobodysYetAndNoOneElseCanTakeIt)
{
    const Reply found = client.call("getfriend", "email=bob.other%40example.org");
    ASSERT_EQ(found.status, "200 OK");
    EXPECT_FALSE(found.json.contains("friend"));
    // While bob's link is current, the address is bob's to confirm: neither as an alias nor as a main address
    // may another account take it.
    const Reply added = client.call("addAlias", "email=bob.other%40example.org");
    EXPECT_EQ(added.status, "400 Bad Request");
    EXPECT_EQ(added.error, "That email address is waiting for confirmation on another account.");
    const Reply changed = client.call("acctchange", "password=" + escape("p&ss=word") + "&newemail=bob.other%40example.org");
    EXPECT_EQ(changed.status, "400 Bad Request");
    EXPECT_TRUE(server.confirmationLinks("alice").isEmpty());
    // A confirmed address stays its owner's.
    EXPECT_NE(client.call("addAlias", "email=bob%40example.org").status, "200 OK");
    // A share to the pending address waits for bob, whoever tried to take it.
    ASSERT_EQ(shareTo(QJsonObject{{"email", "bob.other@example.org"}}).status, "200 OK");
    EXPECT_EQ(heldShares(bob.call("get", "since=")).size(), 1);
    EXPECT_TRUE(heldShares(client.call("get", "since=")).isEmpty());
}

TEST_F(HeldShares, AnotherAccountsAddressCannotBeResent)
{
    EXPECT_NE(client.call("resendEmailConfirmation", "email=bob.other%40example.org").status, "200 OK");
    EXPECT_NE(client.call("resendEmailConfirmation", "email=bob%40example.org").status, "200 OK");
    EXPECT_NE(bob.call("resendEmailConfirmation", "email=bob%40example.org").status, "200 OK") << "already confirmed";
    EXPECT_TRUE(server.confirmationLinks("alice").isEmpty());
    EXPECT_EQ(server.confirmationLinks("bob").size(), 1) << "only the mail of bob's own addition";
}

TEST_F(HeldShares, AShareToAnAccountWithoutAnAddressArrivesOnceItsFirstAddressIsConfirmed)
{
    // An account made without an address.
    Client carol(server);
    const Reply signup = carol.call("signup", "username=carol&password=carolpw", false);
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

    // A first address needs the password too (the account's token alone does not claim an address)...
    const Reply unproven = carol.call("acctchange", "newfirst_name=Carol&newemail=carol%40example.org");
    EXPECT_EQ(unproven.status, "401 Unauthorized");
    // ...and waits for its confirmation: until then it is nobody's and the share stays held.
    ASSERT_EQ(carol.call("acctchange", "password=carolpw&newemail=carol%40example.org").status, "200 OK");
    get = carol.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 0);
    EXPECT_EQ(get.json.value("account").toObject().value("email").toString(), "");
    EXPECT_FALSE(client.call("getfriend", "email=carol%40example.org").json.contains("friend"));
    // The server's outbox shows the mailed link; following it confirms the address.
    const QStringList links = server.confirmationLinks("carol");
    ASSERT_EQ(links.size(), 1);
    EXPECT_TRUE(client.page("/mail/").body.contains(links[0].toUtf8()));
    EXPECT_EQ(client.page(links[0]).httpStatus, 200);
    get = carol.call("get", "since=");
    EXPECT_EQ(pendingShares(get), 1);
    EXPECT_TRUE(heldShares(get).isEmpty());
    EXPECT_EQ(get.json.value("account").toObject().value("email").toString(), "carol@example.org");
    EXPECT_EQ(client.call("getfriend", "email=carol%40example.org").json.value("friend").toObject().value("username").toString(),
              "carol");
}

} // namespace
} // namespace devtest
