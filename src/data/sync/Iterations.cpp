/*
 * Holds a map of assignments behind a lock and mirrors it in the user defaults. The constructor
 * loads the stored copy, and `update` replaces both copies through `setTests` when a reply
 * arrives. The lock covers only the map; defaults are read and written outside it.
 */
#include "data/sync/Iterations.h"

#include "data/extras/DefaultsHelpers.h"
#include "data/sync/APIRequest.h"
#include "platform/foundation/Json.h"

Iterations* Iterations::sharedIterations()
{
    static Iterations* shared = new Iterations;
    return shared;
}

Iterations::Iterations()
{
    loadFromDisk();
}

QVariantMap Iterations::tests() const
{
    std::lock_guard lock(mutex_);
    return tests_;
}

void Iterations::setTests(const QVariantMap& tests)
{
    {
        std::lock_guard lock(mutex_);
        tests_ = tests;
    }
    // The lock is released first, because `saveToDisk` takes the same non-recursive mutex and
    // would deadlock.
    saveToDisk();
}

void Iterations::loadFromDisk()
{
    const QVariant stored = getDefault(QStringLiteral("iterations"));
    std::lock_guard lock(mutex_);
    // A missing value or one of another type loads as no assignments.
    tests_ = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
}

void Iterations::saveToDisk()
{
    QVariantMap tests;
    {
        std::lock_guard lock(mutex_);
        tests = tests_;
    }
    // An empty map is written as a null value, the same as `reset` does.
    setDefault(QStringLiteral("iterations"), tests.isEmpty() ? QVariant() : QVariant(tests));
}

void Iterations::reset()
{
    setDefault(QStringLiteral("iterations"), QVariant());
}

void Iterations::update()
{
    APIRequestPtr request = APIRequest::initWithMethod(
        QStringLiteral("abt"), true, QString(), QString(), 0, [this](const APIRequestPtr& r) {
            // A failed call says nothing about the assignments: the ones the user has stay.
            if (!r->success())
                return;
            const QVariant parsed = jsonValue(r->receivedData());
            // A successful reply that is no object, or has no "tests" object, yields an empty map
            // here and so clears the assignments.
            setTests(parsed.toMap().value(QStringLiteral("tests")).toMap());
        });
    request->start();
}
