#pragma once
// The user's A/B-test assignments (test name -> variant), kept in the user default `iterations`.
#include <QVariantMap>

#include <mutex>

class Iterations {
public:
    static Iterations* sharedIterations();

    QVariantMap tests() const;
    // Replaces the assignments and saves them.
    void setTests(const QVariantMap& tests);
    void loadFromDisk();
    void saveToDisk();
    // Removes the stored copy; the assignments in memory stay until the next `setTests` (or launch).
    void reset();
    // Asks the server ("abt") and stores the reply's "tests" (none: no assignments); a failed call keeps the
    // assignments as they are.
    void update();

private:
    Iterations();
    mutable std::mutex mutex_;
    QVariantMap tests_;
};
