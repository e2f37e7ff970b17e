// Account calls of the profile screens: profile changes confirmed by the password, e-mail aliases, friend
// look-up by address, avatar upload.
#include "DevServerFixture.h"

#include "devserver/Registry.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <functional>

namespace devtest {
namespace {

// Three acctchange calls run in order: a wrong password, a taken username, then a change that goes
// through. The second pairs a free first name with a taken username, so reading first_name back as
// empty shows that the acceptable half was dropped along with the refused one.
TEST_F(DevServerTest, AccountChangeNeedsThePasswordAndChangesAllOrNothing)
{
    // bob is here to occupy the username that the second call asks for.
    server.addAccount("bob", "pw", "bob@example.org");
    const Reply wrong = client.call("acctchange", "newfirst_name=Alice&password=nope");
    EXPECT_EQ(wrong.status, "401 Unauthorized");
    EXPECT_EQ(wrong.error, "Incorrect password.");

    // The fixture's password holds & and =, which separate form fields. Sent raw, "p&ss=word"
    // would arrive as password=p plus a field ss=word, so it has to pass through escape().
    const Reply taken = client.call("acctchange", "newfirst_name=Alice&newusername=bob&password=" + escape("p&ss=word"));
    EXPECT_EQ(taken.status, "400 Bad Request");
    EXPECT_EQ(taken.error, "That username is already taken.");
    // One hash serves the whole test: it is still accepted after the account has been renamed from
    // alice to alice2.
    const QString hash = "hash=" + server.getUserHash();
    EXPECT_EQ(client.call("getuser", hash).json.value("user").toObject().value("first_name").toString(), "");

    const Reply r = client.call("acctchange", "newfirst_name=Alice&newlast_name=Liddell&newusername=alice2&newemail="
                                                  + escape("alice@example.org") + "&password=" + escape("p&ss=word"));
    ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
    EXPECT_EQ(r.json.value("status").toInt(), 1);
    const QJsonObject user = client.call("getuser", hash).json.value("user").toObject();
    EXPECT_EQ(user.value("username").toString(), "alice2");
    EXPECT_EQ(user.value("first_name").toString(), "Alice");
    // The new address waits for the mailed link; followed, it is the account's.
    EXPECT_EQ(user.value("email").toString(), "alice@example.com");
    // A fatal ASSERT, because first() on the next line must not be called on an empty list.
    ASSERT_EQ(server.confirmationLinks("alice2").size(), 1);
    EXPECT_EQ(client.page(server.confirmationLinks("alice2").first()).httpStatus, 200);
    EXPECT_EQ(client.call("getuser", hash).json.value("user").toObject().value("email").toString(), "alice@example.org");

    // Dropping the token makes the last step a fresh sign-in: the new username has to work with
    // the password that was not changed.
    client.token.clear();
    EXPECT_EQ(client.call("oauth/authorize", "grant_type=credentials&username=alice2&password=" + escape("p&ss=word"), false)
                  .status,
              "200 OK");
}

// Takes one address through its whole life: added, confirmed, found by another account, refused to
// that account, and deleted. The steps build on each other, so their order matters.
TEST_F(DevServerTest, AliasesFindTheirOwnerAndCanBeRemoved)
{
    // A second client on the same server acts as bob, while the fixture's client stays alice. The
    // look-ups below are therefore made by somebody other than the owner.
    Client bob(server);
    bob.token = server.addAccount("bob", "pw", "bob@example.org");
    ASSERT_EQ(bob.call("addAlias", "email=" + escape("robert@example.org")).status, "200 OK");
    // Unconfirmed, the address is nobody's yet; confirmed (by the mailed link), it is bob's.
    EXPECT_FALSE(client.call("getfriend", "email=" + escape("robert@example.org")).json.contains("friend"));
    // Asking again is allowed while the address is unconfirmed, and it adds a link to the list
    // instead of replacing the earlier one.
    ASSERT_EQ(bob.call("resendEmailConfirmation", "email=" + escape("robert@example.org")).status, "200 OK");
    // One mail for the addition, one for the resend; the latest link confirms.
    ASSERT_EQ(server.confirmationLinks("bob").size(), 2);
    // The list runs newest first, so first() is the link from the resend.
    ASSERT_EQ(client.page(server.confirmationLinks("bob").first()).httpStatus, 200);
    // alice asks for an address that bob has confirmed by now: a confirmed address cannot be added
    // to a second account.
    EXPECT_EQ(client.call("addAlias", "email=" + escape("robert@example.org")).status, "400 Bad Request");

    const Reply found = client.call("getfriend", "email=" + escape("robert@example.org"));
    EXPECT_EQ(found.json.value("friend").toObject().value("username").toString(), "bob");

    // The first call removes the alias and the second finds nothing left to remove, so a repeated
    // delete is reported as 404 and not as success.
    EXPECT_EQ(bob.call("deleteAlias", "email=" + escape("robert@example.org")).status, "200 OK");
    EXPECT_EQ(bob.call("deleteAlias", "email=" + escape("robert@example.org")).status, "404 Not Found");
    EXPECT_FALSE(client.call("getfriend", "email=" + escape("robert@example.org")).json.contains("friend"));
}

// The addresses as the edit-account screen loads them: the account's own (confirmed) and the added ones.
QMap<QString, QString> aliasesOf(const Reply& r)
{
    // Keyed by address, so comparisons don't depend on the order or the keys the server uses
    // inside "aliases". A reply without a user gives an empty map, because Qt's toObject() returns
    // an empty object for a missing value.
    QMap<QString, QString> aliases;
    for (const QJsonValue& v : r.json.value("user").toObject().value("aliases").toObject())
        aliases.insert(v.toObject().value("email").toString(), v.toObject().value("confirmed").toString());
    return aliases;
}

// Follows the "confirmed" flag, a string "1" or "0", from an account with its own address alone to
// one with two added addresses of which one is confirmed.
TEST_F(DevServerTest, GetUserListsTheOwnAddressAndTheAddedOnes)
{
    Client bob(server);
    bob.token = server.addAccount("bob", "pw", "bob@example.org");
    // The hash comes from the server and not from an account, so bob's and alice's calls can share
    // it.
    const QString hash = "hash=" + server.getUserHash();
    EXPECT_EQ(aliasesOf(bob.call("getuser", hash)), (QMap<QString, QString>{{"bob@example.org", "1"}}));
    ASSERT_EQ(bob.call("addAlias", "email=" + escape("robert@example.org")).status, "200 OK");
    EXPECT_EQ(aliasesOf(bob.call("getuser", hash)),
              (QMap<QString, QString>{{"bob@example.org", "1"}, {"robert@example.org", "0"}}));
    // Each addition mails its own link; following it confirms the address.
    ASSERT_EQ(server.confirmationLinks("bob").size(), 1);
    ASSERT_EQ(bob.call("addAlias", "email=" + escape("bobby@example.org")).status, "200 OK");
    const QStringList links = server.confirmationLinks("bob");
    ASSERT_EQ(links.size(), 2);
    ASSERT_EQ(client.page(links.last()).httpStatus, 200);  // the newest first: robert's link is the older one
    EXPECT_EQ(aliasesOf(bob.call("getuser", hash)).value("robert@example.org"), "1");
    EXPECT_EQ(aliasesOf(bob.call("getuser", hash)).value("bobby@example.org"), "0");
    // An account without added addresses lists its own alone.
    EXPECT_EQ(aliasesOf(client.call("getuser", hash)), (QMap<QString, QString>{{"alice@example.com", "1"}}));
}

// Each parameter is an address and whether the server should take it. The same expectation is
// applied to addAlias and to acctchange, so the two methods have to agree on what an address is.
class AddressTest : public DevServerTest, public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(AddressTest, AnAddressIsWhatTheClientWouldSend)
{
    const auto [address, accepted] = GetParam();
    const Reply added = client.call("addAlias", "email=" + escape(address));
    EXPECT_EQ(added.status, accepted ? "200 OK" : "400 Bad Request") << address;
    // The alias just added is still unconfirmed, so it doesn't stand in the way when the same
    // account asks for that address as its main one.
    const Reply changed = client.call("acctchange", "newemail=" + escape(address) + "&password=" + escape("p&ss=word"));
    EXPECT_EQ(changed.status == "200 OK", accepted) << address;
    // A link for the alias, another for the new main address: each waits for its own confirmation.
    EXPECT_EQ(server.confirmationLinks("alice").size(), accepted ? 2 : 0);
}

// The second accepted address has capitals, a plus sign and spaces around it, so none of these may
// cause a refusal. The refused ones lack the @, the domain, the name or a dot in the domain, have
// a space inside, or end in a ten-letter last label.
INSTANTIATE_TEST_SUITE_P(Addresses, AddressTest,
                         ::testing::Values(std::pair{"carol@example.org", true}, std::pair{" Carol.B+x@Mail.Example.ORG ", true},
                                           std::pair{"bob", false}, std::pair{"bob@", false}, std::pair{"@example.org", false},
                                           std::pair{"a@b", false}, std::pair{"a b@example.org", false},
                                           std::pair{"a@example.toolongtld", false}));

// The address is well formed but 312 characters long: 300 letters plus the 12 of "@example.org".
// Length is what sets it apart from the addresses accepted above.
TEST_F(DevServerTest, AVeryLongAddressIsRefused)
{
    const QString address = QString(300, 'a') + "@example.org";
    const Reply r = client.call("addAlias", "email=" + escape(address));
    EXPECT_EQ(r.status, "400 Bad Request");
    EXPECT_EQ(r.error, "Please enter a valid email address.");
}

// A picture the server takes: `format` "JPEG" or "PNG", `side` pixels square.
QByteArray avatarPicture(const char* format, int side)
{
    // RGB32 has no transparency, which suits JPEG as well as PNG.
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    // The buffer writes into `bytes` through the pointer, so `bytes` is declared first and
    // outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named explicitly because a buffer has no file name whose ending could tell Qt
    // what to write.
    image.save(&buffer, format);
    return bytes;
}

// Two servers run one after the other over the same directory. What the second one knows of bob
// and his picture can therefore only come from what the first one stored there.
TEST_F(DevServerTest, AvatarUploadIsStoredAndServedAfterARestart)
{
    // Declared outside the inner block so that the directory outlives both servers; QTemporaryDir
    // deletes it when it is destroyed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jpeg = avatarPicture("JPEG", 64);
    QString url;
    QString bobToken;
    {
        // The inner block ends this server's life before the second one opens the same directory.
        // The url and bob's token are kept outside it for the second half.
        devserver::DevServer first(dir.path());
        ASSERT_TRUE(first.start());
        bobToken = first.addAccount("bob", "pw");
        Client bob(first);
        bob.token = bobToken;
        const Reply r = bob.callMultipart("setAvatar", {}, "image", jpeg);
        ASSERT_EQ(r.status, "200 OK") << r.error.toStdString();
        url = r.json.value("url").toString();
        ASSERT_TRUE(url.startsWith(first.baseUrl()));
    }
    devserver::DevServer second(dir.path());
    ASSERT_TRUE(second.start());
    httplib::Client http("127.0.0.1", second.port());
    // The stored url begins with the first server's base address, and the second server may listen
    // on another port. So the path alone is taken from it and requested from the new port.
    const auto image = http.Get(QUrl(url).path().toStdString());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    // Byte for byte the uploaded file: the server hands the picture back without encoding it anew.
    EXPECT_EQ(QByteArray::fromStdString(image->body), jpeg);
    Client bob(second);
    // The token was issued by the first server, so this call also shows that accounts and their
    // tokens survive the restart.
    bob.token = bobToken;
    const QJsonObject user = bob.call("getuser", "hash=" + second.getUserHash()).json.value("user").toObject();
    EXPECT_EQ(QUrl(user.value("friend").toObject().value("avatar_url").toString()).path(), QUrl(url).path());
    // Only names the server gave are served.
    EXPECT_EQ(http.Get("/avatars/..%2Faccounts.sqlite")->status, 404);
}

struct BadAvatarCase {
    const char* name;
    // A function instead of finished bytes, so the picture is made when the test body calls it and
    // not while the cases are being listed.
    std::function<QByteArray()> bytes;
    // Just the number; the test compares it with the start of the status line, so 400 matches "400
    // Bad Request".
    int status;
    const char* error; // part of the reply's error text
};

class BadAvatarTest : public DevServerTest, public ::testing::WithParamInterface<BadAvatarCase> {};

// Anything but a whole JPEG or PNG picture within the limits is refused with a reason, and the avatar stays.
TEST_P(BadAvatarTest, IsRefusedWithAReason)
{
    // Read before the upload so that it can be compared afterwards. If the account has no picture,
    // a missing value reads as an empty string, and the comparison still holds.
    const QString before = client.call("getuser", "hash=" + server.getUserHash()).json.value("user").toObject()
                               .value("friend").toObject().value("avatar_url").toString();
    const Reply r = client.callMultipart("setAvatar", {}, "image", GetParam().bytes());
    EXPECT_TRUE(r.status.startsWith(QString::number(GetParam().status))) << r.status.toStdString();
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(GetParam().error))) << r.error.toStdString();
    const QString after = client.call("getuser", "hash=" + server.getUserHash()).json.value("user").toObject()
                              .value("friend").toObject().value("avatar_url").toString();
    EXPECT_EQ(after, before);
}

// A small PNG whose header is changed to claim `width` x `height` pixels (with the header's checksum redone).
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // Starts from a real 4 x 4 picture, so the claimed size is the one thing in the file that is
    // untrue.
    QByteArray png = avatarPicture("PNG", 4);
    // Signature (8), length (4), "IHDR" at 12, width at 16, height at 20, the chunk's 13 bytes end at 29.
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers with the highest byte first: i = 0 shifts by 24 and i = 3 by 0. For
        // 30000, which is 0x7530, the four bytes are 00 00 75 30.
        png[16 + i] = char((width >> (24 - 8 * i)) & 0xff);
        png[20 + i] = char((height >> (24 - 8 * i)) & 0xff);
    }
    // PNG's CRC-32, computed bit by bit after the new size is in place. With the old checksum the
    // file could be refused as damaged before its size was looked at.
    quint32 crc = 0xffffffffu;
    // The checksum covers the chunk's type and data but not its length field: 4 + 13 = 17 bytes
    // from offset 12.
    for (char c : png.mid(12, 17)) {
        // char may be signed; without the cast a byte such as 0xff would widen to 0xffffffff and
        // disturb the upper bits.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    crc ^= 0xffffffffu;
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
    return png;
}

// Each case fails for a reason of its own, shown by its error text. The fake JPEG has the right
// first and last markers with no picture between them; its length of 16 is given explicitly. The
// last case is a valid PNG followed by 5,242,880 zero bytes, so it exceeds five megabytes by the
// size of the PNG itself.
INSTANTIATE_TEST_SUITE_P(
    Pictures, BadAvatarTest,
    ::testing::Values(
        BadAvatarCase{"TruncatedJpeg", [] { const QByteArray j = avatarPicture("JPEG", 200); return j.left(j.size() / 2); },
                      400, "incomplete"},
        BadAvatarCase{"PngClaiming30000Square", [] { return pngClaiming(30000, 30000); }, 400, "4096 pixels"},
        BadAvatarCase{"NotAPicture", [] { return QByteArray("%PDF-1.4 not a picture at all"); }, 400, "JPEG or PNG"},
        BadAvatarCase{"JpegMarkerThenGarbage", [] { return QByteArray("\xff\xd8\xff\xe0 fake jpeg\xff\xd9", 16); },
                      400, "cannot be read"},
        BadAvatarCase{"LargerThanFiveMegabytes",
                      [] { return avatarPicture("PNG", 16) + QByteArray(5 * 1024 * 1024, '\0'); }, 413, "5 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace devtest

namespace devtest {
namespace {

struct ProfileChangeCase {
    const char* name;
    const char* email;  // the account's address before the change
    const char* params; // the change, without a password
    const char* status;
};

// Runs on an account made for each case, because some cases need one that has no address yet.
class AccountChangeWithoutPasswordTest : public DevServerTest, public ::testing::WithParamInterface<ProfileChangeCase> {};

// Names may change without the password; every other change needs it, a first address too.
TEST_P(AccountChangeWithoutPasswordTest, OnlyNamesNeedNoPassword)
{
    Client carol(server);
    const QString email = QString::fromUtf8(GetParam().email);
    // An empty address in the case selects the account without one; an address given to addAccount
    // is the one the change would replace.
    carol.token = email.isEmpty() ? server.addAccountWithoutAddress("carol", "pw") : server.addAccount("carol", "pw", email);
    ASSERT_FALSE(carol.token.isEmpty());
    // The parameters go out as written, so the cases must already be encoded: %40 stands for the
    // @.
    const Reply r = carol.call("acctchange", QString::fromUtf8(GetParam().params));
    EXPECT_EQ(r.status, GetParam().status) << r.error.toStdString();
    if (r.status == "200 OK") {
        EXPECT_EQ(r.json.value("status").toInt(), 1);
    }
}

// Names alone pass. NamesAndFirstAddress shows that one field needing the password is enough to
// refuse the whole request, and WrongPasswordGiven that a password is checked if it is sent, even
// where none was needed. The last argument turns each case's name into a test name, so names must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Changes, AccountChangeWithoutPasswordTest,
    ::testing::Values(ProfileChangeCase{"Names", "carol@example.org", "newfirst_name=Carol&newlast_name=Ames", "200 OK"},
                      ProfileChangeCase{"FirstAddress", "", "newemail=carol%40example.org", "401 Unauthorized"},
                      ProfileChangeCase{"NamesAndFirstAddress", "", "newfirst_name=Carol&newemail=carol%40example.org",
                                        "401 Unauthorized"},
                      ProfileChangeCase{"ReplacedAddress", "carol@example.org", "newemail=c%40example.org",
                                        "401 Unauthorized"},
                      ProfileChangeCase{"Username", "", "newusername=carol2", "401 Unauthorized"},
                      ProfileChangeCase{"Password", "", "newpassword=other", "401 Unauthorized"},
                      ProfileChangeCase{"WrongPasswordGiven", "", "newfirst_name=Carol&password=nope",
                                        "401 Unauthorized"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a product server would refuse of the text people give it: each refusal says why (the program shows it).
struct LimitCase {
    const char* name;
    const char* method;
    // A QString, because several cases build their parameters at run time, such as the megabyte
    // name.
    QString params;
    // The complete message, compared for equality.
    const char* error;
};

class LimitTest : public DevServerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, IsRefusedWithItsReason)
{
    const LimitCase& c = GetParam();
    // Sign-up is sent without an access token, hence the false for it. The names are wrapped
    // because == on two const char* would compare addresses and not text.
    const Reply r = client.call(c.method, c.params, QLatin1String(c.method) != QLatin1String("signup"));
    EXPECT_EQ(r.status, "400 Bad Request");
    EXPECT_EQ(r.error, c.error);
    const QJsonObject user = client.call("getuser", "hash=" + server.getUserHash()).json.value("user").toObject();
    EXPECT_EQ(user.value("first_name").toString(), "") << "nothing of a refused change is kept";
}

// For the case that changes the password: without the current one that call would be answered with
// 401 before the length of the new one mattered.
const QString kPasswordParam = "&password=" + escape("p&ss=word");

// MegabyteName sends 1 << 20 = 1,048,576 letters against a limit of 100. The name cases carry no
// password, since changing names needs none. Both password cases use a single character, once for
// an existing account and once at sign-up, and expect the same message.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(
        LimitCase{"MegabyteName", "acctchange", "newfirst_name=" + QString(1 << 20, 'a'),
                  "Please enter a name of at most 100 characters."},
        LimitCase{"ZeroWidthInName", "acctchange", "newfirst_name=" + escape(QString::fromUtf8("Al\u200Bice")),
                  "Please enter a name without control or invisible characters."},
        LimitCase{"DirectionOverrideInName", "acctchange", "newlast_name=" + escape(QString::fromUtf8("\u202Eecila")),
                  "Please enter a name without control or invisible characters."},
        LimitCase{"ControlInName", "acctchange", "newfirst_name=" + escape(QString("Al\x01ice")),
                  "Please enter a name without control or invisible characters."},
        LimitCase{"OneCharacterNewPassword", "acctchange", "newpassword=x" + kPasswordParam,
                  "Please choose a password of at least 6 characters."},
        LimitCase{"OneCharacterPasswordAtSignUp", "signup", "username=dora&password=x&email=dora%40example.org",
                  "Please choose a password of at least 6 characters."}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests both limits of a share, first the recipients and then the comment, once at the largest
// permitted value and once far beyond it.
TEST_F(DevServerTest, AShareBeyondTheLimitsIsRefused)
{
    server.addAccount("bob", "bobpass", "bob@example.org");
    // Sends one share and returns its result: an object if the server took it, false if it
    // refused.
    const auto share = [&](int recipients, int commentLength) {
        QJsonArray to;
        // The first recipient is bob, who has an account; the others are numbered addresses.
        // share(10000, 10) therefore addresses bob and p1 to p9999.
        for (int i = 0; i < recipients; ++i)
            to.append(QJsonObject{{"email", i == 0 ? QStringLiteral("bob@example.org") : QStringLiteral("p%1@example.org").arg(i)}});
        const Reply r = client.send({action("shared_to", {{"url", "https://example.com/limits"},
                                                           {"to", to},
                                                           {"comment", QString(commentLength, 'c')}})});
        // The request holds a single action, so its result is the first in the list.
        return r.json.value("action_results").toArray().first();
    };
    // Exactly the maximum still passes, so the limit is inclusive; the same holds for the comment
    // length below.
    EXPECT_TRUE(share(devserver::Limits::kMaxRecipients, 10).isObject());
    EXPECT_EQ(share(10000, 10), QJsonValue(false)) << "ten thousand recipients";
    // 2 << 20 is 2,097,152 characters. The refusal is the action's own result, false, and a single
    // recipient rules out the other limit as its cause.
    EXPECT_EQ(share(1, 2 << 20), QJsonValue(false)) << "a 2 MB comment";
    EXPECT_TRUE(share(1, devserver::Limits::kMaxCommentLength).isObject());
}

} // namespace
} // namespace devtest

