#pragma once
// Anyone an item can be sent to: a friend known to the server (STWFriend), one e-mail address of an
// address-book person (STWContact) or an address the user typed (STWManualContact). The composer, its
// recipient autocomplete and the share picker treat them alike through this interface.
//
// Keyed archiving: `encodeWithCoder` gives the person's archive, a dictionary whose "$class" names the record
// type; `STWPerson::decode` reads any of the three back.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class STWPerson;
using STWPersonPtr = std::shared_ptr<STWPerson>;

class STWPerson {
public:
    virtual ~STWPerson() = default;

    // The name to show.
    virtual QString fullName() const = 0;
    // The one e-mail address this person stands for.
    virtual QString email() const = 0;
    // URL text of the person's picture; empty when unknown.
    virtual QString avatarSrc() const = 0;
    virtual void setAvatarSrc(const QString& src) = 0;

    // The record type's own equality (friends: equal local ids; contacts and typed addresses: equal e-mail).
    virtual bool isEqual(const STWPerson& other) const = 0;

    // Whether the person can look its picture up in the address book, and does so (at most once).
    virtual bool canLoadImageFromContact() const { return false; }
    virtual void loadImageFromContact() {}

    // The keyed-archive form, with "$class" set to the record type.
    virtual QVariantMap encodeWithCoder() const = 0;
    // A person from its archive; null for an unknown form, or for an address-book person that no longer exists.
    static STWPersonPtr decode(const QVariant& archive);
};

// A person travels in notifications' userInfo (for example the recipient chosen from the autocomplete list).
Q_DECLARE_METATYPE(STWPersonPtr)
