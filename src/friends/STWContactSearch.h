#pragma once
// Finds the people matching what the user types as a recipient. One list of candidates per search object:
// the user's friends (from the friends cache) followed by the address-book contacts whose address is not a
// friend's, friends' missing names and pictures filled in from a contact with their address. Addresses are
// compared ignoring letter case, so Bob@x.com and bob@x.com are one person.
//
// Searches run one at a time on the object's own queue (width 1), which is held while the candidates load, so
// a search asked for early answers once they are ready. A new search cancels the ones before it; a cancelled
// search never calls its handler. A person matches when the term occurs in the full name or the address,
// ignoring case and accents; the matches keep the candidates' order. The handler runs on the main thread.
#include "data/social/STWPerson.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OperationQueue;
class STWContactSearch;

// One candidate with its name and address folded once for case and accents.
struct STWContactCandidate {
    STWPersonPtr person;
    QString foldedName;
    QString foldedEmail;
};

class STWContactSearch : public std::enable_shared_from_this<STWContactSearch> {
public:
    using Handler = std::function<void(const QList<STWPersonPtr>& people)>;

    // Makes the queue and starts loading the candidates.
    static std::shared_ptr<STWContactSearch> create();
    ~STWContactSearch();
    STWContactSearch(const STWContactSearch&) = delete;
    STWContactSearch& operator=(const STWContactSearch&) = delete;

    // Cancels the searches before it, then queues a search for `text`; `handler` runs on the main thread.
    void searchForContactWithString(const QString& text, Handler handler);
    // Cancels every queued or running search.
    void stopSearching();
    // Forgets the candidates and loads them again (after address-book access was granted).
    void reloadContacts();
    void loadContactsIfNeeded();

    // The candidates, or nothing while they load.
    std::optional<QList<STWPersonPtr>> allContacts() const;
    // The candidates with their folded texts (empty while loading).
    std::shared_ptr<const QList<STWContactCandidate>> candidates() const;
    bool isLoaded() const;
    OperationQueue& searchOperationQueue() { return *queue_; }

    // The contacts without those whose address is a friend's (ignoring case; friends without one ignored).
    static QList<STWPersonPtr> removeContactsMatchingFriends(const QList<STWPersonPtr>& contacts,
                                                             const QList<STWPersonPtr>& friends);
    // Friends first, each missing name or picture completed from a contact with the same address, then the
    // contacts that are not friends.
    static QList<STWPersonPtr> mergeCandidates(const QList<STWPersonPtr>& friends, const QList<STWPersonPtr>& contacts);
    // The matches of `term` among `candidates`, in their order; `cancelled` is asked now and then and stops the
    // scan (the answer is then incomplete).
    static QList<STWPersonPtr> match(const QList<STWContactCandidate>& candidates, const QString& term,
                                     const std::function<bool()>& cancelled = {});
    static QList<STWContactCandidate> foldCandidates(const QList<STWPersonPtr>& people);

private:
    STWContactSearch();
    void setCandidates(const QList<STWPersonPtr>& people, quint64 generation);

    std::unique_ptr<OperationQueue> queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<const QList<STWContactCandidate>> candidates_;
    std::optional<QList<STWPersonPtr>> allContacts_;
    quint64 generation_ = 0; // a reload makes the load before it stale
    bool loading_ = false;
};
