/*
 * Converts a friend record between its forms: dictionaries of rows, shares and server data on one
 * side, the archive map on the other, with ids held as optionals and missing texts as null
 * strings. A share dictionary is first renamed to the common keys and then takes the same path as
 * the others. Both public avatar calls end in one private request to the thumbnail service.
 */
#include "data/social/STWFriend.h"

#include "data/extras/StringAdditions.h"
#include "data/list/ListServices.h"
#include "platform/foundation/Values.h"

std::shared_ptr<STWFriend> STWFriend::friendWithDictionary(const QVariantMap& d)
{
    auto person = std::make_shared<STWFriend>();
    if (!isAbsentOrNull(d.value("local_friend_id")))
        person->localFriendId_ = longLongValue(d.value("local_friend_id"));
    if (!isAbsentOrNull(d.value("friend_id")))
        person->friendId_ = longLongValue(d.value("friend_id"));
    if (!isAbsentOrNull(d.value("name")))
        person->name_ = stringValue(d.value("name"));
    if (!isAbsentOrNull(d.value("username")))
        person->username_ = stringValue(d.value("username"));
    if (!isAbsentOrNull(d.value("email")))
        person->email_ = stringValue(d.value("email"));
    if (!isAbsentOrNull(d.value("avatar_url")))
        person->avatarSrc_ = stringValue(d.value("avatar_url"));
    // Runs after all three texts are read, since it compares them. With name and user name both
    // "ann" the name becomes null, and fullName() then falls back to the e-mail or the user name.
    if (!person->name_.isNull() && (person->name_ == person->username_ || person->name_ == person->email_))
        person->name_ = QString();
    // An id of 0 still counts as set here, because the test is whether the optional holds a value;
    // a record with only a name or user name is refused.
    if (!person->localFriendId_ && !person->friendId_ && person->email_.isNull())
        return nullptr;
    return person;
}

std::shared_ptr<STWFriend> STWFriend::friendWithShareDictionary(const QVariantMap& share)
{
    return friendWithDictionary({
        {"local_friend_id", share.value("from_local_friend_id")},
        {"friend_id", share.value("from_friend_id")},
        {"name", share.value("from_friend_name")},
        {"username", share.value("from_friend_username")},
        {"email", share.value("from_friend_email")},
        {"avatar_url", share.value("avatar_url")},
    });
}

QVariantMap STWFriend::dictionary() const
{
    // Unset fields get no key at all, so friendWithDictionary() can rebuild a copy from the
    // result; the cache's allFriends() copies records this way.
    QVariantMap d;
    if (localFriendId_)
        d.insert("local_friend_id", *localFriendId_);
    if (friendId_)
        d.insert("friend_id", *friendId_);
    if (!name_.isNull())
        d.insert("name", name_);
    if (!username_.isNull())
        d.insert("username", username_);
    if (!email_.isNull())
        d.insert("email", email_);
    if (!avatarSrc_.isNull())
        d.insert("avatar_url", avatarSrc_);
    return d;
}

QString STWFriend::fullName() const
{
    if (!name_.isEmpty())
        return name_;
    if (!email_.isEmpty())
        return email_;
    return username_;
}

bool STWFriend::isEqual(const STWFriend& other) const
{
    // A record without a local id is nobody in particular: it equals only itself.
    if (this == &other)
        return true;
    // Two separate records with the same friend id or e-mail but no local ids are unequal.
    return localFriendId_ && other.localFriendId_ && *localFriendId_ == *other.localFriendId_;
}

bool STWFriend::isEqual(const STWPerson& other) const
{
    // A person of another kind fails the cast and is unequal, even with the same e-mail.
    const auto* person = dynamic_cast<const STWFriend*>(&other);
    return person && isEqual(*person);
}

void STWFriend::requestAvatar(const QSizeF& size, const QString& notificationKey,
                              std::function<void(const QVariant& image)> imageLoaded) const
{
    // The thumbnail service makes no request from a dictionary without "src": no avatar, no announcement.
    if (avatarSrc_.isEmpty())
        return;
    ThumbnailRequest request;
    request.dictionary = {{"width", size.width()},   {"height", size.height()},      {"src", avatarSrc_},
                          {"allowUpScale", 1},       {"notificationKey", notificationKey},
                          {"tryToFetchFromSource", 1}, {"circleMask", 1},            {"wantsPNG", true}};
    // Tested before the next line moves the callback away, because a moved-from function has no
    // dependable state.
    request.getUIImage = bool(imageLoaded);
    request.imageLoadedBlock = std::move(imageLoaded);
    ListServices::shared()->makeImageRequest(request);
}

void STWFriend::avatarWithSize(const QSizeF& size, const QString& notificationKey) const
{
    requestAvatar(size, notificationKey, nullptr);
}

void STWFriend::avatarWithSize(const QSizeF& size, std::function<void(const QVariant& image)> imageLoaded) const
{
    // The caller supplies no key and is answered through the callback, so each call draws a random
    // one.
    requestAvatar(size, randomASCIIStringWithLength(64), std::move(imageLoaded));
}

QVariantMap STWFriend::encodeWithCoder() const
{
    // Archive keys are spelled differently from the dictionary keys ("localFriendId", not
    // "local_friend_id"), so the two maps cannot be exchanged.
    QVariantMap archive{{"$class", QStringLiteral("STWFriend")}};
    if (localFriendId_)
        archive.insert("localFriendId", *localFriendId_);
    if (friendId_)
        archive.insert("friendId", *friendId_);
    if (!name_.isNull())
        archive.insert("name", name_);
    if (!email_.isNull())
        archive.insert("email", email_);
    if (!username_.isNull())
        archive.insert("username", username_);
    if (!avatarSrc_.isNull())
        archive.insert("avatarSrc", avatarSrc_);
    return archive;
}

std::shared_ptr<STWFriend> STWFriend::initWithCoder(const QVariantMap& archive)
{
    // Unlike friendWithDictionary(), this neither drops a repeated name nor returns null: an
    // archive without these keys gives an empty record.
    auto person = std::make_shared<STWFriend>();
    if (archive.contains("localFriendId"))
        person->localFriendId_ = longLongValue(archive.value("localFriendId"));
    if (archive.contains("friendId"))
        person->friendId_ = longLongValue(archive.value("friendId"));
    if (archive.contains("name"))
        person->name_ = stringValue(archive.value("name"));
    if (archive.contains("email"))
        person->email_ = stringValue(archive.value("email"));
    if (archive.contains("username"))
        person->username_ = stringValue(archive.value("username"));
    if (archive.contains("avatarSrc"))
        person->avatarSrc_ = stringValue(archive.value("avatarSrc"));
    return person;
}
