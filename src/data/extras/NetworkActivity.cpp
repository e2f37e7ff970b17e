#include "data/extras/NetworkActivity.h"

#include <QSet>

#include <mutex>

namespace {

// One lock keeps each change of the set and the indicator update that follows it together, so updates from
// request threads and the main thread cannot interleave and leave the indicator out of step with the set.
struct ActivityState {
    std::mutex mutex;
    QSet<QString> keys;
    bool visible = false;
    std::function<void(bool)> handler;
};

ActivityState& state()
{
    static ActivityState s;
    return s;
}

void setVisibleLocked(ActivityState& s, bool visible)
{
    s.visible = visible;
    if (s.handler)
        s.handler(visible);
}

} // namespace

void networkActivityBegan(const QString& key)
{
    if (key.isEmpty())
        return;
    ActivityState& s = state();
    std::lock_guard lock(s.mutex);
    s.keys.insert(key);
    setVisibleLocked(s, true);
}

void networkActivityEnded(const QString& key)
{
    ActivityState& s = state();
    std::lock_guard lock(s.mutex);
    if (!key.isEmpty())
        s.keys.remove(key);
    setVisibleLocked(s, !s.keys.isEmpty());
}

bool networkActivityIndicatorVisible()
{
    ActivityState& s = state();
    std::lock_guard lock(s.mutex);
    return s.visible;
}

QStringList networkActivityKeys()
{
    ActivityState& s = state();
    std::lock_guard lock(s.mutex);
    QStringList keys(s.keys.begin(), s.keys.end());
    keys.sort();
    return keys;
}

void setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler)
{
    ActivityState& s = state();
    std::lock_guard lock(s.mutex);
    s.handler = std::move(handler);
}
