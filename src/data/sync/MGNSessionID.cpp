/*
 * Issues a time-based id under a lock and moves its expiry forward on every read.
 */
#include "data/sync/MGNSessionID.h"

QString MGNSessionID::sessionID()
{
    std::lock_guard lock(mutex_);
    const QDateTime current = now();
    // The limit itself counts as expired: after a read at 12:00:00, one at 12:20:00 gets a new id.
    if (!timeout_.isValid() || timeout_ <= current)
        sessionID_.clear();
    if (sessionID_.isEmpty())
        sessionID_ = QString::number(quint64(current.toSecsSinceEpoch()));
    renewLocked();
    return sessionID_;
}

void MGNSessionID::renew()
{
    std::lock_guard lock(mutex_);
    renewLocked();
}

void MGNSessionID::renewLocked()
{
    // The caller must hold `mutex_`; it is not recursive, so it cannot be taken again here.
    timeout_ = now().addSecs(kIdleSeconds);
}

void MGNSessionID::expireImmediately()
{
    std::lock_guard lock(mutex_);
    sessionID_.clear();
    timeout_ = QDateTime();
}
