#pragma once
// The session id every recorded user action carries: the time of its creation in whole seconds since 1970;
// a new one begins after 20 minutes without a read. Actions are made on any thread, so reads are locked.
#include <QDateTime>
#include <QString>

#include <functional>
#include <mutex>

class MGNSessionID {
public:
    static constexpr int kIdleSeconds = 1200;

    // The current id, made anew when the last one expired; every read renews it.
    QString sessionID();
    void renew();
    void expireImmediately();
    QString description() { return sessionID(); }

    // The clock (tests move it; set it before other threads read the id).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }

    void renewLocked();

    std::mutex mutex_;
    QString sessionID_;
    QDateTime timeout_;
    std::function<QDateTime()> clock_;
};
