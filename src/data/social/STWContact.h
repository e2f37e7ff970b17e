#pragma once
// One e-mail address of an address-book person, as a recipient; the access to the address book with its
// authorisation; and the store of recently used people (any of the three person records) in the user
// defaults:
//   "recentContacts"  archive of recency number -> person (a larger number is more recent);
//   "RLYMostRecentID" the last recency number given out (shared with the recently used sharing services).
// Every rewrite of the store (the composer on the main thread, the friends merge on the database queue) reads
// and writes both keys under one lock, so two rewrites never interleave.
#include "data/social/STWPerson.h"
#include "platform/services/AddressBook.h"

#include <QList>
#include <QMap>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <optional>

class STWContact;
using STWContactPtr = std::shared_ptr<STWContact>;

class STWContact : public STWPerson {
public:
    STWContact(AddressBookPersonPtr record, quint32 emailIndex);

    // Authorisation: on systems that ask, the status is authorised (3); on older ones the user default
    // "didAuthorizeAddressBookUse" is set.
    static bool isAddressBookUseAuthorized();
    // On systems that ask, the status is not determined (0); on older ones the default is not set.
    static bool canPromptForAddressBookUse();
    // Asks (from the main queue); the handler runs on the main queue with the answer. On older systems the
    // default is set and the handler answers YES at once.
    static void requestAddressBookAuthorizationWithHandler(std::function<void(bool granted)> handler);
    // Without access: the handler at once, on the caller's thread, with no contacts. Otherwise access is
    // asked for, every contact is read on a high-priority worker and the handler runs on the main queue.
    static void fetchAllContactsWithHandler(std::function<void(QList<STWContactPtr>)> handler);
    // One contact per address of every person of every source (people read sorted by first name); an address
    // that occurs in two entries is offered once.
    static QList<STWContactPtr> allContacts();
    static QList<STWContactPtr> contactsWithRecord(const AddressBookPersonPtr& record);
    static STWContactPtr contactWithRecord(const AddressBookPersonPtr& record, quint32 indexOfEmail);

    // Recent people: recency number -> person (the older list form reads as 0, -1, -2, ...; people that no
    // longer exist are left out).
    static QMap<qint64, STWPersonPtr> recentPeopleByDate();
    // Most recent first.
    static QList<STWPersonPtr> recentPeople();
    // Stores the person as the most recent, replacing every entry equal to it.
    static void addRecentPerson(const STWPersonPtr& person);
    static void replaceRecentPeople(const QMap<qint64, STWPersonPtr>& people, qint64 mostRecentID);
    static void resetRecentPeople();
    // Reads the store, lets `rewrite` change the people and the most recent number, and writes both back,
    // all under the store's lock.
    static void rewriteRecentPeople(const std::function<void(QMap<qint64, STWPersonPtr>& people, qint64& mostRecentID)>& rewrite);

    AddressBookPersonPtr record() const { return record_; }
    quint32 emailIndex() const { return emailIndex_; }
    // The person's composite name, read once.
    QString fullName() const override;
    QString name() const { return fullName(); }
    // The address at `emailIndex` (empty when the person has no such address), read once.
    QString email() const override;
    QStringList allEmails() const;
    QString avatarSrc() const override { return avatarSrc_; }
    void setAvatarSrc(const QString& src) override { avatarSrc_ = src; }
    bool hasLookedUpAvatar() const { return hasLookedUpAvatar_; }

    bool canLoadImageFromContact() const override { return true; }
    // At most once per contact: writes the person's picture to "STWContact_<record id>.jpg" among the
    // temporary files and sets `avatarSrc` to its file URL.
    void loadImageFromContact() override;

    // Any person with an equal e-mail.
    bool isEqual(const STWPerson& other) const override;
    QString description() const;

    // Keys "recordID" and "emailIndex".
    QVariantMap encodeWithCoder() const override;
    // Null when the person is no longer in the address book.
    static STWContactPtr initWithCoder(const QVariantMap& archive);

private:
    AddressBookPersonPtr record_;
    quint32 emailIndex_ = 0;
    mutable std::optional<QString> fullName_;
    mutable std::optional<QString> email_;
    mutable std::optional<QStringList> allEmails_;
    QString avatarSrc_;
    bool hasLookedUpAvatar_ = false;
};

// Finds the picture of any person at `size` and hands it (round) to `callback` on the main thread; a person
// without a picture source who cannot look one up gets nil at once. An unreadable picture file gives nil.
void loadPersonAvatar(const STWPersonPtr& person, const QSizeF& size, std::function<void(const QVariant& image)> callback);
