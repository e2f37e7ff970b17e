#pragma once
// One search of a contact search object's queue: the matches of `searchTerm` handed to `handler` on the main
// thread (the operation waits until the handler has run). Cancelled before it starts, or while it matches, or
// before the handler is entered, it calls nothing.
#include "friends/STWContactSearch.h"

#include "platform/foundation/Operation.h"

class STWContactSearchOperation : public Operation {
public:
    STWContactSearchOperation(std::weak_ptr<STWContactSearch> contactSearch, const QString& searchTerm,
                              STWContactSearch::Handler handler);

    void main() override;
    QString searchTerm() const { return searchTerm_; }

private:
    void deliver(const QList<STWPersonPtr>& people);

    std::weak_ptr<STWContactSearch> contactSearch_;
    QString searchTerm_;
    STWContactSearch::Handler handler_;
};
