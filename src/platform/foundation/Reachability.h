#pragma once
// Network reachability: is the internet reachable, and how. Backed by Qt's network information when a backend
// loads (read on the main thread); without one the network counts as reachable via Wi-Fi. Tests set the status.
// $STW_REACHABILITY ("none", "wifi" or "wwan") fixes the status for the whole process and leaves the backend
// unused: for deterministic test runs and for trying the application "offline".
//
// Status values are the platform's reachability states: 0 not reachable, 1 via Wi-Fi, 2 via another (cellular)
// connection. The application's own "network status" numbers (1 offline, 2 Wi-Fi, 3 other, 0 before the first
// update) are these plus one. A connection that is neither cellular nor metered (Wi-Fi, Ethernet, unknown
// medium) counts as Wi-Fi, so downloads meant for Wi-Fi also run on a wired desktop.
//
// Every change is posted as kReachabilityChangedNotification (NotificationCenter.h) with the monitor as its
// object: backend changes on the main thread once the notifier is started, test changes on the calling thread.
#include <QString>

#include <atomic>

enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class QObject;

class Reachability {
public:
    // The shared monitor of the internet connection, made on first use (from any thread).
    static Reachability* reachabilityForInternetConnection();

    // Readable from any thread.
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const;         // any connection
    bool isReachableViaWiFi() const;

    // Starts / stops posting the backend's changes. startNotifier answers true.
    bool startNotifier();
    void stopNotifier();

    // Whether a system backend reports the real state (else the status stays Wi-Fi).
    bool hasSystemBackend() const;

    // Tests: sets the status, posts the change notification (also when the status is the same, as the
    // platform's monitor may) and ignores the backend until clearStatusForTesting.
    void setStatusForTesting(NetworkStatus status);
    void clearStatusForTesting();

    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

private:
    Reachability();
    void attachBackend();       // main thread
    void updateFromBackend();   // main thread
    void post();

    std::atomic<int> status_{ReachableViaWiFi};
    NetworkStatus initialStatus_ = ReachableViaWiFi; // without a backend: Wi-Fi or the fixed status
    std::atomic<bool> notifying_{false};
    std::atomic<bool> forced_{false};
    std::atomic<bool> backend_{false};
    QObject* context_ = nullptr; // receiver of the backend's signals, on the main thread
};
