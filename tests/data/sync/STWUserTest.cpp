// The signed-in account's values: display name, unconfirmed shares, signed-in state, sign-out, and where the
// secrets are kept.
#include "SyncTestSupport.h"

#include "platform/foundation/Keychain.h"

using namespace synctest;

namespace {

// Each test sets values on the fixture's user object and reads them back through its getters, and
// where it matters also straight from the user defaults or the keychain. The access token and the
// legacy password belong in the keychain and must not show up in the defaults, so a sign-out has
// to clear both places.
class STWUserTest : public ServerTest {
protected:
    STWUser* user = STWUser::loggedInUser();
};

struct NameCase {
    const char* first;
    const char* last;
    const char* username;
    const char* display;
};
// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from ServerTest.
class DisplayNameTest : public STWUserTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DisplayNameTest, JoinsWhatIsThere)
{
    user->setFirstName(GetParam().first);
    user->setLastName(GetParam().last);
    user->setUsername(GetParam().username);
    EXPECT_EQ(user->displayName(), GetParam().display);
}

// The user name stands in only when both names are empty; a single name is shown without a stray
// space.
INSTANTIATE_TEST_SUITE_P(Names, DisplayNameTest,
                         ::testing::Values(NameCase{"Ann", "Lee", "ann1", "Ann Lee"}, NameCase{"Ann", "", "ann1", "Ann"},
                                           NameCase{"", "Lee", "ann1", "Lee"}, NameCase{"", "", "ann1", "ann1"}));

TEST_F(STWUserTest, UnconfirmedSharesDropNoEmailEntriesOnlyAfterThePromptWasIgnored)
{
    const QVariantList shares{QVariantMap{{"email", "noemail"}}, QVariantMap{{"email", "noemail"}},
                              QVariantMap{{"email", "bo@example.com"}}};
    user->setUnconfirmedShares(shares);
    EXPECT_EQ(user->unconfirmedShares().size(), 3);

    // With the flag set, storing the same three entries keeps one: both "noemail" entries are
    // dropped.
    setDefault("didIgnorePromptToAddEmail", true);
    user->setUnconfirmedShares(shares);
    ASSERT_EQ(user->unconfirmedShares().size(), 1);
    EXPECT_EQ(user->unconfirmedShares().at(0).toMap().value("email"), "bo@example.com");

    user->setUnconfirmedShares(QVariantList{QVariantMap{{"email", "noemail"}}});
    // When filtering leaves nothing, the key is absent instead of holding an empty list.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("unconfirmedShares"));
    user->setUnconfirmedShares(QVariant::fromValue(nullptr));
    EXPECT_TRUE(user->unconfirmedShares().isEmpty());
}

TEST_F(STWUserTest, SignedInWithATokenOrWithANameAndLegacyPassword)
{
    EXPECT_FALSE(user->isLoggedIn());
    user->setUsername("gina");
    EXPECT_FALSE(user->isLoggedIn());
    user->setLegacyPassword("pw");
    EXPECT_TRUE(user->isLoggedIn());
    // Both halves of the name and password pair go first, so the token alone accounts for the
    // signed-in state.
    user->removeLegacyPassword();
    user->setUsername(QString());
    user->setAccessToken("tok");
    EXPECT_TRUE(user->isLoggedIn());
}

TEST_F(STWUserTest, SecretsLiveInTheKeychainAndLogoutRemovesEverything)
{
    user->setUsername("hal");
    user->setAccessToken("tok-9");
    user->setLegacyPassword("pw-9");
    user->setFirstName("Hal");
    user->setAvatarURL(QUrl("https://img.example.com/a b.png"));
    user->setHasSetAvatar(true);
    EXPECT_EQ(user->avatarURL(), QUrl("https://img.example.com/a b.png"));
    EXPECT_TRUE(user->hasSetAvatar());

    const QVariantMap stored = UserDefaults::standardUserDefaults().dictionaryRepresentation();
    for (const QVariant& value : stored)
        EXPECT_FALSE(value.toString().contains("tok-9") || value.toString().contains("pw-9"));
    EXPECT_EQ(Keychain::passwordForService("Stowly", STWUser::kKeychainTokenAccount), "tok-9");

    user->logout();
    EXPECT_FALSE(user->isLoggedIn());
    EXPECT_TRUE(user->username().isEmpty());
    EXPECT_TRUE(user->firstName().isEmpty());
    EXPECT_TRUE(user->avatarURL().isEmpty());
    // isNull() asks for more than isEmpty(): an empty but non-null string would fail here.
    EXPECT_TRUE(Keychain::passwordForService("Stowly", STWUser::kKeychainTokenAccount).isNull());
    EXPECT_TRUE(Keychain::passwordForService("Stowly", STWUser::kKeychainPasswordAccount).isNull());
}

TEST_F(STWUserTest, NullUserNameIsToldApart)
{
    // Stores the null directly under the key, past setUsername(). The name then reads as empty
    // while hasNSNullUsername() still reports the null; setting a real name replaces it.
    UserDefaults::standardUserDefaults().setObject(QVariant::fromValue(nullptr), "username");
    EXPECT_TRUE(user->hasNSNullUsername());
    EXPECT_TRUE(user->username().isEmpty());
    user->setUsername("ivy");
    EXPECT_FALSE(user->hasNSNullUsername());
}

} // namespace
