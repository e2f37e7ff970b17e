#pragma once
// Reads every queued action (oldest first) and hands them to the sync engine as one "send" call, or tells the
// engine there is nothing to send. Argument "options" = {"showErrors": error-reporting level of the call}.
//
// Each row keeps its own row id: a row whose text is not an action (it cannot be sent, ever) is removed from
// the queue and left out of both lists, so the row ids and actions handed on stay paired.
#include "data/DataOperation.h"

#include <QStringList>
#include <QVariantList>

class SyncPrepOperation : public DataOperation {
public:
    using DataOperation::DataOperation;

    bool operation() override;

    // What the last run read: the rows' ids (as text) and their actions, in the same order.
    QStringList rowIds() const { return rowIds_; }
    QVariantList actions() const { return actions_; }

private:
    QStringList rowIds_;
    QVariantList actions_;
};
