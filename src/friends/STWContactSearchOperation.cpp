/*
 * Answers one search. An empty term gets an empty list without looking at the candidates; any
 * other term is matched against the search object's list and the result goes to deliver().
 */
#include "friends/STWContactSearchOperation.h"

#include "platform/foundation/MainQueue.h"

STWContactSearchOperation::STWContactSearchOperation(std::weak_ptr<STWContactSearch> contactSearch,
                                                     const QString& searchTerm, STWContactSearch::Handler handler)
    : contactSearch_(std::move(contactSearch)), searchTerm_(searchTerm), handler_(std::move(handler))
{
    setName(QStringLiteral("STWContactSearchOperation"));
}

void STWContactSearchOperation::main()
{
    if (isCancelled())
        return;
    if (searchTerm_.isEmpty()) {
        deliver({});
        return;
    }
    // The candidates are read once; the search object itself is not kept, so it is never released here.
    std::shared_ptr<const QList<STWContactCandidate>> candidates;
    if (const auto search = contactSearch_.lock())
        candidates = search->candidates();
    if (!candidates || isCancelled())
        return;
    const QList<STWPersonPtr> found = STWContactSearch::match(*candidates, searchTerm_, [this] { return isCancelled(); });
    // Dropped before deliver() waits for the main thread, so the wait does not keep an outdated
    // list alive.
    candidates.reset();
    if (!isCancelled())
        deliver(found);
}

void STWContactSearchOperation::deliver(const QList<STWPersonPtr>& people)
{
    // A cancel can arrive after the test in main(), so it is tested again here. The call is
    // synchronous, which lets `people` be captured by reference.
    dispatchMainSync([this, &people] {
        if (!isCancelled() && handler_)
            handler_(people);
    });
}
