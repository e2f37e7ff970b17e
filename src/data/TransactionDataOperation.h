#pragma once
// A database operation whose work runs inside one exclusive transaction. Statements that fail inside it do
// not stop the others; whatever succeeded is committed, whatever `operation` returns.
#include "data/DataOperation.h"

class TransactionDataOperation : public DataOperation {
public:
    explicit TransactionDataOperation(std::shared_ptr<Database> db = nullptr);

    // checkSafety; begin; success = operation(); willCommit(); commit; sendCallback. When the transaction
    // cannot begin the work is skipped; when it cannot commit it is rolled back. Either reports failure.
    void main() override;

    // Whether the last run's transaction was committed.
    bool committed() const { return committed_; }

protected:
    // Runs inside the transaction after `operation`, right before the commit: the place for bookkeeping that
    // must be committed together with the work.
    virtual void willCommit();

private:
    std::atomic<bool> committed_{false};
};
