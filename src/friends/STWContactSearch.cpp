/*
 * Keeps one merged list of friends and contacts and runs text searches over it, one at a time. A
 * load fetches the contacts, then reads the friends through a database operation, merges both and
 * stores the result along with a folded form used for matching. The search queue is suspended
 * during a load, so early searches wait instead of finding nothing. The mutex guards the lists,
 * the loading flag and the generation number by which a reload discards the result of an older
 * load.
 */
#include "friends/STWContactSearch.h"

#include "friends/GetAutoCompleteFriendsOperation.h"
#include "friends/STWContactSearchOperation.h"

#include "data/DataOperationQueue.h"
#include "data/social/STWContact.h"
#include "data/social/STWFriend.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/Text.h"

#include <QHash>
#include <QSet>

std::shared_ptr<STWContactSearch> STWContactSearch::create()
{
    std::shared_ptr<STWContactSearch> search(new STWContactSearch());
    // Loading starts here and not in the constructor, because weak_from_this gives an empty
    // pointer until a shared_ptr owns the object.
    search->loadContactsIfNeeded();
    return search;
}

STWContactSearch::STWContactSearch() : queue_(std::make_unique<OperationQueue>())
{
    queue_->setName(QStringLiteral("STWContactSearchQueue"));
    queue_->setMaxConcurrentOperationCount(1);
}

STWContactSearch::~STWContactSearch()
{
    queue_->cancelAllOperations();
}

// A new search replaces the ones before it: these are cancelled first, then the new one is queued.
// If a load is needed, the queue is already suspended when the operation is added.
void STWContactSearch::searchForContactWithString(const QString& text, Handler handler)
{
    stopSearching();
    loadContactsIfNeeded();
    queue_->addOperation(std::make_shared<STWContactSearchOperation>(weak_from_this(), text, std::move(handler)));
}

void STWContactSearch::stopSearching()
{
    queue_->cancelAllOperations();
}

void STWContactSearch::reloadContacts()
{
    {
        std::lock_guard lock(mutex_);
        allContacts_.reset();
        candidates_.reset();
        loading_ = false;
        // Marks any running load as outdated: a load started under generation 0 finds 1 when it
        // finishes and its result is dropped. The lock is released before the new load starts, as
        // loadContactsIfNeeded takes it itself.
        ++generation_;
    }
    loadContactsIfNeeded();
}

std::optional<QList<STWPersonPtr>> STWContactSearch::allContacts() const
{
    std::lock_guard lock(mutex_);
    return allContacts_;
}

// Hands out a shared, constant list, so a search can go on with its snapshot while a reload
// replaces the member.
std::shared_ptr<const QList<STWContactCandidate>> STWContactSearch::candidates() const
{
    std::lock_guard lock(mutex_);
    return candidates_;
}

bool STWContactSearch::isLoaded() const
{
    std::lock_guard lock(mutex_);
    return allContacts_.has_value();
}

void STWContactSearch::loadContactsIfNeeded()
{
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Testing and setting the flag under one lock keeps two callers from both starting a load.
        if (allContacts_ || loading_)
            return;
        loading_ = true;
        generation = generation_;
    }
    queue_->setSuspended(true); // searches asked for meanwhile wait for the candidates
    std::weak_ptr<STWContactSearch> weak = weak_from_this();
    STWContact::fetchAllContactsWithHandler([weak, generation](QList<STWContactPtr> found) {
        if (!weak.lock())
            return;
        QList<STWPersonPtr> contacts;
        contacts.reserve(found.size());
        for (const auto& contact : found)
            contacts.append(contact);
        auto friendsOperation = std::make_shared<GetAutoCompleteFriendsOperation>();
        // The completion block belongs to the operation, so a strong pointer in it would make the
        // operation keep itself alive.
        std::weak_ptr<GetAutoCompleteFriendsOperation> weakOperation = friendsOperation;
        friendsOperation->setCompletionBlock([weak, weakOperation, contacts, generation] {
            QList<STWPersonPtr> friends;
            if (const auto operation = weakOperation.lock())
                for (const auto& person : operation->friends())
                    friends.append(person);
            const QList<STWPersonPtr> merged = mergeCandidates(friends, contacts);
            if (const auto self = weak.lock())
                self->setCandidates(merged, generation);
        });
        DataOperationQueue::mainQueue()->addOperation(friendsOperation);
    });
}

void STWContactSearch::setCandidates(const QList<STWPersonPtr>& people, quint64 generation)
{
    // Folding the whole list is done before taking the lock, so readers are not held up by it.
    auto folded = std::make_shared<const QList<STWContactCandidate>>(foldCandidates(people));
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_)
            return; // a reload started a newer load, which resumes the queue
        candidates_ = std::move(folded);
        allContacts_ = people;
        loading_ = false;
    }
    queue_->setSuspended(false);
}

namespace {

// Makes addresses comparable regardless of case and outer spaces: " ABC " and "abc" give the same
// key.
QString addressKey(const QString& email)
{
    return email.trimmed().toCaseFolded();
}

} // namespace

QList<STWPersonPtr> STWContactSearch::removeContactsMatchingFriends(const QList<STWPersonPtr>& contacts,
                                                                    const QList<STWPersonPtr>& friends)
{
    // Friends with an empty address are left out, since their empty key would otherwise remove
    // contacts that have no address.
    QSet<QString> friendAddresses;
    for (const auto& person : friends)
        if (person && !person->email().isEmpty())
            friendAddresses.insert(addressKey(person->email()));
    QList<STWPersonPtr> kept;
    for (const auto& contact : contacts)
        if (contact && !friendAddresses.contains(addressKey(contact->email())))
            kept.append(contact);
    return kept;
}

// Friends come first in their own order, then the contacts whose address no friend has. A friend
// lacking a name or picture is completed from the contact with the same address: one with a name
// but no picture keeps the name and takes only the picture.
QList<STWPersonPtr> STWContactSearch::mergeCandidates(const QList<STWPersonPtr>& friends,
                                                      const QList<STWPersonPtr>& contacts)
{
    QHash<QString, STWPersonPtr> contactByAddress; // the first contact of each address
    for (const auto& contact : contacts)
        if (contact && !contact->email().isEmpty() && !contactByAddress.contains(addressKey(contact->email())))
            contactByAddress.insert(addressKey(contact->email()), contact);

    QList<STWPersonPtr> merged;
    merged.reserve(friends.size() + contacts.size());
    for (const auto& person : friends) {
        if (!person)
            continue;
        const auto asFriend = std::dynamic_pointer_cast<STWFriend>(person);
        const bool noName = asFriend ? asFriend->name().isEmpty() : person->fullName().isEmpty();
        const STWPersonPtr contact = contactByAddress.value(addressKey(person->email()));
        if (!contact || (!noName && !person->avatarSrc().isEmpty())) {
            merged.append(person);
            continue;
        }
        // The cache's records are shared: complete a copy.
        STWPersonPtr completed = person;
        if (asFriend) {
            auto copy = STWFriend::friendWithDictionary(asFriend->dictionary());
            if (copy) {
                if (noName)
                    copy->setName(contact->fullName());
                completed = copy;
            }
        }
        // Only a copy is ever written to; if none could be made, the friend goes into the list as
        // it was.
        if (completed != person && completed->avatarSrc().isEmpty())
            completed->setAvatarSrc(contact->avatarSrc());
        merged.append(completed);
    }
    merged += removeContactsMatchingFriends(contacts, friends);
    return merged;
}

// Done once per load, so a search folds only its term. People must not be null, which
// mergeCandidates ensures by skipping nulls.
QList<STWContactCandidate> STWContactSearch::foldCandidates(const QList<STWPersonPtr>& people)
{
    QList<STWContactCandidate> folded;
    folded.reserve(people.size());
    for (const auto& person : people)
        folded.append({person, foldCaseAndDiacritics(person->fullName()), foldCaseAndDiacritics(person->email())});
    return folded;
}

// Finds the term anywhere in the name or address, so "ann" matches "joanna". Results keep the
// candidates' order, which puts friends first, and an empty term finds nothing.
QList<STWPersonPtr> STWContactSearch::match(const QList<STWContactCandidate>& candidates, const QString& term,
                                            const std::function<bool()>& cancelled)
{
    QList<STWPersonPtr> found;
    const QString needle = foldCaseAndDiacritics(term);
    if (needle.isEmpty())
        return found;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // Asks about cancellation at every 256th candidate, so 600 candidates mean three checks,
        // at 0, 256 and 512. A cancelled run returns what it has found so far, not an empty list.
        if (cancelled && (i & 255) == 0 && cancelled())
            break;
        const STWContactCandidate& candidate = candidates[i];
        if (candidate.foldedName.contains(needle) || candidate.foldedEmail.contains(needle))
            found.append(candidate.person);
    }
    return found;
}
