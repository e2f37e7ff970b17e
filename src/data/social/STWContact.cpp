/*
 * Turns address-book records into contacts, one per email address, and keeps the store of recent
 * people in the user defaults. That store is a map from a growing number to an archived person,
 * plus the last number given out, so a higher number means more recent. Changes to it read, edit
 * and write back both values under one mutex. Address-book loading and avatar decoding run on
 * background queues and return their results through the main queue.
 */
#include "data/social/STWContact.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/extras/StringAdditions.h"
#include "data/list/ListServices.h"
#include "data/social/RecentPeople.h"
#include "data/social/STWFriend.h"
#include "data/social/STWManualContact.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Values.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <mutex>

namespace {

const QString kRecentContacts = QStringLiteral("recentContacts");
const QString kMostRecentID = QStringLiteral("RLYMostRecentID");
const QString kDidAuthorize = QStringLiteral("didAuthorizeAddressBookUse");

// Recursive, so a rewrite callback, which runs with the lock held, can still call
// recentPeopleByDate() on the same thread.
std::recursive_mutex& recentMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Reads either stored form into a map ordered from oldest to most recent. Entries that cannot be
// decoded are left out, so the next rewrite stores the list without them. Callers hold
// recentMutex().
QMap<qint64, STWPersonPtr> readRecentPeople()
{
    QMap<qint64, STWPersonPtr> people;
    const QVariant stored = getDefault(kRecentContacts);
    if (stored.typeId() == QMetaType::QVariantList) {
        // The older form: most recent first.
        const QVariantList list = stored.toList();
        // Negated indexes keep the order: items 0, 1, 2 get numbers 0, -1, -2, so the first stays
        // the highest. A counter starting at 0 then gives the next person 1, above them all.
        for (qsizetype i = 0; i < list.size(); ++i)
            if (auto person = STWPerson::decode(list.at(i)))
                people.insert(-qint64(i), person);
    } else if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            bool ok = false;
            // The text keys sort as "10" before "9"; converting them to integers restores the
            // numeric order. A key that is not a number is skipped.
            const qint64 number = it.key().toLongLong(&ok);
            if (!ok)
                continue;
            if (auto person = STWPerson::decode(it.value()))
                people.insert(number, person);
        }
    }
    return people;
}

// The counter must not fall behind the map: with an entry at 8 and a stored counter of 7, the next
// addition would take number 8 and overwrite that entry.
void writeRecentPeople(const QMap<qint64, STWPersonPtr>& people, qint64 mostRecentID)
{
    QVariantMap archive;
    for (auto it = people.constBegin(); it != people.constEnd(); ++it)
        if (it.value())
            archive.insert(QString::number(it.key()), it.value()->encodeWithCoder());
    // Both keys in one write of the defaults file.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setValues({{kRecentContacts, archive}, {kMostRecentID, mostRecentID}});
    defaults.synchronize();
}

} // namespace

// Picks the class to rebuild from the archive's "$class" text. A value that is not a map, or has
// another class name, gives null, which readers of the store treat as an entry to drop.
STWPersonPtr STWPerson::decode(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap archive = value.toMap();
    const QString type = stringValue(archive.value("$class"));
    if (type == QLatin1String("STWFriend"))
        return STWFriend::initWithCoder(archive);
    if (type == QLatin1String("STWManualContact"))
        return STWManualContact::initWithCoder(archive);
    if (type == QLatin1String("STWContact"))
        return STWContact::initWithCoder(archive);
    return nullptr;
}

STWContact::STWContact(AddressBookPersonPtr record, quint32 emailIndex) : record_(std::move(record)), emailIndex_(emailIndex) {}

bool STWContact::isAddressBookUseAuthorized()
{
    // Where the address book reports an authorization status, that status decides; elsewhere the
    // app's own stored flag stands in for it.
    if (AddressBook::supportsAuthorization())
        return AddressBook::authorizationStatus() == AddressBook::Authorized;
    return boolValue(getDefault(kDidAuthorize));
}

bool STWContact::canPromptForAddressBookUse()
{
    if (AddressBook::supportsAuthorization())
        return AddressBook::authorizationStatus() == AddressBook::NotDetermined;
    // Tests for a missing flag, not a false one: a stored false counts as already answered.
    return isAbsentOrNull(getDefault(kDidAuthorize));
}

// Runs the request on the main queue and sends the answer back there, whichever thread
// requestAccess answers on. Without authorization support nobody is asked: the flag is stored and
// the handler gets true. An empty handler is allowed.
void STWContact::requestAddressBookAuthorizationWithHandler(std::function<void(bool granted)> handler)
{
    dispatchMain([handler = std::move(handler)] {
        if (AddressBook::supportsAuthorization()) {
            AddressBook::requestAccess([handler](bool granted) {
                dispatchMain([handler, granted] {
                    if (handler)
                        handler(granted);
                });
            });
        } else {
            setDefault(kDidAuthorize, true);
            if (handler)
                handler(true);
        }
    });
}

// Without authorization the handler runs at once, on the caller's thread, with an empty list, and
// no request is made. Otherwise the address book is read on a global queue and the handler gets
// the list through the main queue.
void STWContact::fetchAllContactsWithHandler(std::function<void(QList<STWContactPtr>)> handler)
{
    if (!isAddressBookUseAuthorized()) {
        if (handler)
            handler({});
        return;
    }
    requestAddressBookAuthorizationWithHandler([handler = std::move(handler)](bool) {
        dispatchGlobal(DispatchPriority::High, [handler] {
            const QList<STWContactPtr> contacts = allContacts();
            dispatchMain([handler, contacts] {
                if (handler)
                    handler(contacts);
            });
        });
    });
}

// Walks the sources in order and keeps the first contact for each address, so a person found in
// two sources is listed once. The comparison is exact, so addresses differing in case both stay.
QList<STWContactPtr> STWContact::allContacts()
{
    const auto book = AddressBook::open();
    QList<AddressBookPersonPtr> people;
    for (const QString& source : book->sources())
        people += book->peopleInSource(source);
    QList<STWContactPtr> contacts;
    QSet<QString> seen; // contacts are equal when their addresses are
    for (const auto& person : people) {
        for (const auto& contact : contactsWithRecord(person)) {
            if (seen.contains(contact->email()))
                continue;
            seen.insert(contact->email());
            contacts.append(contact);
        }
    }
    return contacts;
}

QList<STWContactPtr> STWContact::contactsWithRecord(const AddressBookPersonPtr& record)
{
    QList<STWContactPtr> contacts;
    if (!record)
        return contacts;
    // A record with three addresses gives contacts with indexes 0, 1 and 2; one without addresses
    // gives none.
    for (qsizetype i = 0; i < record->emails.size(); ++i)
        contacts.append(contactWithRecord(record, quint32(i)));
    return contacts;
}

STWContactPtr STWContact::contactWithRecord(const AddressBookPersonPtr& record, quint32 indexOfEmail)
{
    return std::make_shared<STWContact>(record, indexOfEmail);
}

// The name is read from the record once and then kept, even when it is null, so later changes to
// the record do not show here.
QString STWContact::fullName() const
{
    if (!fullName_)
        fullName_ = record_ ? record_->compositeName() : QString();
    return *fullName_;
}

QStringList STWContact::allEmails() const
{
    if (!allEmails_)
        allEmails_ = record_ ? record_->emails : QStringList();
    return *allEmails_;
}

QString STWContact::email() const
{
    if (!email_) {
        const QStringList emails = allEmails_ ? *allEmails_ : (record_ ? record_->emails : QStringList());
        // An index past the end gives a null address: index 2 with two addresses, for example,
        // which can happen when an archived index outlives an address.
        email_ = emailIndex_ < quint32(emails.size()) ? emails.at(emailIndex_) : QString();
    }
    return *email_;
}

void STWContact::loadImageFromContact()
{
    if (!avatarSrc_.isEmpty() || hasLookedUpAvatar_)
        return;
    // Set before the lookup, so a missing record, a missing image or a failed file is not tried
    // again on this object.
    hasLookedUpAvatar_ = true;
    if (!record_)
        return;
    const auto person = AddressBook::open()->personWithRecordId(record_->recordId);
    if (!person || !person->hasImageData())
        return;
    const QString path = ListServices::shared()->pathByCreatingTemporaryFileForData(
        person->imageData, QStringLiteral("STWContact_%1.jpg").arg(record_->recordId));
    if (!path.isEmpty())
        avatarSrc_ = QUrl::fromLocalFile(path).toString();
}

// Only the address counts, not the name or record. Two contacts without an address are therefore
// equal.
bool STWContact::isEqual(const STWPerson& other) const
{
    return other.email() == email();
}

QString STWContact::description() const
{
    return QStringLiteral("<STWContact %1: %2 - %3>")
        .arg(QStringLiteral("0x%1").arg(quintptr(this), 0, 16), fullName(), email());
}

// Stores just the record id and the address index. Name and addresses are read again from the
// address book when decoding, so they follow later edits there.
QVariantMap STWContact::encodeWithCoder() const
{
    return {{"$class", QStringLiteral("STWContact")},
            {"recordID", record_ ? record_->recordId : 0},
            {"emailIndex", qint64(emailIndex_)}};
}

STWContactPtr STWContact::initWithCoder(const QVariantMap& archive)
{
    const auto person = AddressBook::open()->personWithRecordId(qint32(longLongValue(archive.value("recordID"))));
    // A record no longer in the address book gives null, and the recent entry is dropped on
    // reading.
    if (!person)
        return nullptr;
    // Negative indexes become 0 before the cast, since -1 as quint32 would be 4294967295.
    return contactWithRecord(person, quint32(std::max<qint64>(0, longLongValue(archive.value("emailIndex")))));
}

QMap<qint64, STWPersonPtr> STWContact::recentPeopleByDate()
{
    std::lock_guard lock(recentMutex());
    return readRecentPeople();
}

QList<STWPersonPtr> STWContact::recentPeople()
{
    const QMap<qint64, STWPersonPtr> byDate = recentPeopleByDate();
    QList<STWPersonPtr> people;
    // Walks the ascending map backwards, stepping before each read because constEnd() is past the
    // last entry. Numbers 3, 5, 9 are listed as 9, 5, 3.
    for (auto it = byDate.constEnd(); it != byDate.constBegin();) {
        --it;
        if (!people.contains(it.value())) // one record under several numbers is listed at its latest
            people.append(it.value());
    }
    return people;
}

void STWContact::addRecentPerson(const STWPersonPtr& person)
{
    if (!person)
        return;
    // With entries 4 and 7 and a counter of 7, adding someone equal to entry 4 removes it and
    // stores the person as 8, leaving 7 and 8.
    rewriteRecentPeople([&person](QMap<qint64, STWPersonPtr>& people, qint64& mostRecentID) {
        for (auto it = people.begin(); it != people.end();) {
            if (it.value() && it.value()->isEqual(*person))
                it = people.erase(it);
            else
                ++it;
        }
        mostRecentID += 1;
        people.insert(mostRecentID, person);
    });
}

// Gives the same result as adding the people one by one. With 1: a, 2: b and counter 2, adding a,
// c, a stores a as 3 (dropping 1), c as 4, then a as 5 (dropping 3), leaving 2: b, 4: c, 5: a. An
// empty list leaves the store untouched.
void RecentPeople::addAll(const QList<STWPersonPtr>& added)
{
    if (added.isEmpty())
        return;
    STWContact::rewriteRecentPeople([&added](QMap<qint64, STWPersonPtr>& people, qint64& mostRecentID) {
        // Who an entry equals is decided by the stored entry (isEqual): a friend by its local id, a contact or
        // a typed address by the other's address; a friend without a local id equals only itself, and no
        // person read back from the store is the object stored. The entries indexed by those keys find what a
        // new person replaces without comparing it with every entry.
        QHash<QString, QSet<qint64>> byEmail;
        QHash<qint64, QSet<qint64>> byFriendId;
        // Returns the set an entry is filed under, creating it if needed, or null for a friend
        // without a local id. The pointer is used at once, because a later insertion into the hash
        // may move the set.
        const auto indexOf = [&](const STWPersonPtr& person) -> QSet<qint64>* {
            if (const auto* buddy = dynamic_cast<const STWFriend*>(person.get()))
                return buddy->localFriendId() ? &byFriendId[*buddy->localFriendId()] : nullptr;
            return &byEmail[person->email()];
        };
        for (auto it = people.cbegin(); it != people.cend(); ++it)
            if (it.value())
                if (QSet<qint64>* numbers = indexOf(it.value()))
                    numbers->insert(it.key());
        for (const STWPersonPtr& person : added) {
            if (!person)
                continue;
            // A copy, so the index can be changed while looping over it. A new friend is looked up
            // by address too, since stored contacts and typed addresses compare by address.
            QSet<qint64> equal = byEmail.value(person->email());
            if (const auto* buddy = dynamic_cast<const STWFriend*>(person.get()); buddy && buddy->localFriendId())
                equal.unite(byFriendId.value(*buddy->localFriendId()));
            for (const qint64 number : std::as_const(equal)) {
                const STWPersonPtr gone = people.take(number);
                // The removed entry is also taken out of the index, so its number is not found
                // again for a later person.
                if (QSet<qint64>* numbers = gone ? indexOf(gone) : nullptr)
                    numbers->remove(number);
            }
            mostRecentID += 1;
            people.insert(mostRecentID, person);
            // Indexing the new entry lets a later duplicate in the same list replace it.
            if (QSet<qint64>* numbers = indexOf(person))
                numbers->insert(mostRecentID);
        }
    });
}

// Stores the counter as given, so callers must pass a number no lower than the highest key.
void STWContact::replaceRecentPeople(const QMap<qint64, STWPersonPtr>& people, qint64 mostRecentID)
{
    std::lock_guard lock(recentMutex());
    writeRecentPeople(people, mostRecentID);
}

// The lock covers the read, the edit and the write, so additions from two threads cannot overwrite
// each other's result. The callback edits both values in place and should be short, as other users
// of the store wait for it.
void STWContact::rewriteRecentPeople(
    const std::function<void(QMap<qint64, STWPersonPtr>& people, qint64& mostRecentID)>& rewrite)
{
    std::lock_guard lock(recentMutex());
    QMap<qint64, STWPersonPtr> people = readRecentPeople();
    qint64 mostRecentID = longLongValue(getDefault(kMostRecentID));
    rewrite(people, mostRecentID);
    writeRecentPeople(people, mostRecentID);
}

void STWContact::resetRecentPeople()
{
    std::lock_guard lock(recentMutex());
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(QVariant(), kRecentContacts);
    defaults.setObject(QVariant(), kMostRecentID);
    defaults.synchronize();
}

// Finds an avatar source, loading it from the contact if needed, then either crops a local file
// itself or asks the thumbnail service. The callback is not certain to run: a null person, or a
// source still empty after loading, ends without it. A person who cannot load an image gets a null
// image at once, on the calling thread.
void loadPersonAvatar(const STWPersonPtr& person, const QSizeF& size, std::function<void(const QVariant& image)> callback)
{
    if (!person)
        return;
    if (person->avatarSrc().isEmpty()) {
        if (!person->canLoadImageFromContact()) {
            if (callback)
                callback(QVariant());
            return;
        }
        person->loadImageFromContact();
    }
    const QString source = person->avatarSrc();
    if (source.isEmpty())
        return; // the thumbnail service makes no request without a source: the default avatar stays
    const QUrl url(source);
    if (url.isLocalFile()) {
        // Reading and cropping happen off the main thread, and the callback returns to it. A
        // failed read gives a null image.
        dispatchGlobal(DispatchPriority::Background, [path = url.toLocalFile(), size, callback = std::move(callback)] {
            bool ok = false;
            const QByteArray data = Paths::readFile(path, &ok);
            const QVariant image = ok ? ListServices::shared()->imageInCircle(data, size) : QVariant();
            dispatchMain([callback, image] {
                if (callback)
                    callback(image);
            });
        });
        return;
    }
    ThumbnailRequest request;
    request.dictionary = {{"width", size.width()},
                          {"height", size.height()},
                          {"src", source},
                          {"notificationKey", randomASCIIStringWithLength(64)},
                          {"allowUpScale", 1},
                          {"tryToFetchFromSource", 1},
                          {"circleMask", 1},
                          {"wantsPNG", true}};
    request.getUIImage = true;
    // The local-file branch also moves the callback, so its return must stay ahead of this second
    // move.
    request.imageLoadedBlock = std::move(callback);
    ListServices::shared()->makeImageRequest(request);
}
