#pragma once
// The set of running network activities behind the network-activity indicator. Server calls add their key (the
// request URL) when they start and remove it when they end, from their own threads and from the main thread; the
// indicator is visible exactly while the set is not empty. A set, not a counter: beginning twice with one key
// and ending once leaves nothing behind.
#include <QString>
#include <QStringList>

#include <functional>

// Adds `key` (nothing for an empty key) and shows the indicator.
void networkActivityBegan(const QString& key);
// Removes `key` when present, then shows the indicator exactly while keys remain.
void networkActivityEnded(const QString& key);

// Whether the indicator is visible now.
bool networkActivityIndicatorVisible();
// The keys in the set (sorted).
QStringList networkActivityKeys();

// Receives every indicator update (the visible flag after each change), in the order of the changes. It runs
// under the set's lock on the thread that made the change, so it must be quick and must not call back into the
// functions above (post to the main queue for anything more). An empty function removes the handler.
void setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler);
