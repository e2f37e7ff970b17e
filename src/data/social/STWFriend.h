#pragma once
// One person the user shares with: a local friend id (from the list's local id counter), the server's friend
// id when the server knows them, names, one e-mail address and the avatar's URL. Rows of `friends` joined with
// `ac_emails`, share dictionaries and the server's friend JSON all become this record.
#include "data/social/STWPerson.h"

#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class STWFriend : public STWPerson {
public:
    // Keys local_friend_id, friend_id, name, username, email, avatar_url; absent and null values set nothing.
    // The name is dropped when it only repeats the user name or the e-mail. Null unless the record has a local
    // id, a friend id or an e-mail.
    static std::shared_ptr<STWFriend> friendWithDictionary(const QVariantMap& dictionary);
    // The sender of a share: from_local_friend_id, from_friend_id, from_friend_name, from_friend_username,
    // from_friend_email and avatar_url of a share dictionary.
    static std::shared_ptr<STWFriend> friendWithShareDictionary(const QVariantMap& share);

    // The fields that are set, under their dictionary keys.
    QVariantMap dictionary() const;
    // The name when not empty, else the e-mail when not empty, else the user name.
    QString fullName() const override;
    // Equal local ids.
    bool isEqual(const STWFriend& other) const;
    // Another friend with an equal local id (a record without a local id equals only itself).
    bool isEqual(const STWPerson& other) const override;

    // Asks the thumbnail service for the round avatar at `size`, announced under `notificationKey`. Nothing
    // without an avatar source.
    void avatarWithSize(const QSizeF& size, const QString& notificationKey) const;
    // The same, handing the image to `imageLoaded` (on the main thread) instead.
    void avatarWithSize(const QSizeF& size, std::function<void(const QVariant& image)> imageLoaded) const;

    // Keys "localFriendId", "friendId", "name", "email", "username", "avatarSrc", each only when set.
    QVariantMap encodeWithCoder() const override;
    static std::shared_ptr<STWFriend> initWithCoder(const QVariantMap& archive);

    std::optional<qint64> localFriendId() const { return localFriendId_; }
    void setLocalFriendId(std::optional<qint64> id) { localFriendId_ = id; }
    std::optional<qint64> friendId() const { return friendId_; }
    void setFriendId(std::optional<qint64> id) { friendId_ = id; }
    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    QString username() const { return username_; }
    void setUsername(const QString& username) { username_ = username; }
    QString email() const override { return email_; }
    void setEmail(const QString& email) { email_ = email; }
    QString avatarSrc() const override { return avatarSrc_; }
    void setAvatarSrc(const QString& src) override { avatarSrc_ = src; }

private:
    void requestAvatar(const QSizeF& size, const QString& notificationKey,
                       std::function<void(const QVariant& image)> imageLoaded) const;

    std::optional<qint64> localFriendId_;
    std::optional<qint64> friendId_;
    QString name_;
    QString username_;
    QString email_;
    QString avatarSrc_;
};

using STWFriendPtr = std::shared_ptr<STWFriend>;
