#include "data/sync/MGNSessionID.h"

QString MGNSessionID::sessionID()
{
    const QDateTime current = now();
    if (!timeout_.isValid() || timeout_ <= current)
        sessionID_.clear();
    if (sessionID_.isEmpty())
        sessionID_ = QString::number(quint64(current.toSecsSinceEpoch()));
    renew();
    return sessionID_;
}

void MGNSessionID::renew()
{
    timeout_ = now().addSecs(kIdleSeconds);
}

void MGNSessionID::expireImmediately()
{
    sessionID_.clear();
    timeout_ = QDateTime();
}
