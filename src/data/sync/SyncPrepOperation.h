#pragma once
// Reads every queued action (oldest first) and hands them to the sync engine as one "send" call, or tells the
// engine there is nothing to send. Argument "options" = {"showErrors": error-reporting level of the call,
// "generation": the engine's send round this read belongs to}.
//
// Each row keeps its own row id: a row whose text is not an action (it cannot be sent, ever) is removed from
// the queue and left out of both lists, so the row ids and actions handed on stay paired.
//
// Rows carried by a "send" call whose reply has not been applied yet are "in flight": a later read leaves them
// out, so a send started while an earlier one is still on its way (a cancelled sync restarted) never sends
// them a second time. They are released when their reply has been applied or the call failed.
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

    // The rows in flight, by the database epoch they were read in (any thread).
    static bool isInFlight(quint64 epoch, const QString& rowId);
    static void releaseRows(quint64 epoch, const QVariantList& rowIds);
    static void releaseAllRows();

private:
    QStringList rowIds_;
    QVariantList actions_;
};
