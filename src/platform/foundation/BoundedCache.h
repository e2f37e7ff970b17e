#pragma once
// A thread-safe key-value cache holding at most `countLimit` entries; when a new entry would exceed the limit,
// the least recently used entry (read or written longest ago) is evicted. Like the platform's cache, a caller
// must be ready to find any entry gone.
#include <QHash>

#include <list>
#include <mutex>
#include <optional>
#include <utility>

template <typename Key, typename Value>
class BoundedCache {
public:
    explicit BoundedCache(qsizetype countLimit)
        : m_limit(countLimit > 0 ? countLimit : 1)
    {
    }

    // The entry, marked as the most recently used; std::nullopt when absent.
    std::optional<Value> object(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, it.value());
        return it.value()->second;
    }

    bool contains(const Key& key) const
    {
        std::lock_guard lock(m_mutex);
        return m_index.contains(key);
    }

    // Adds or replaces the entry (it becomes the most recently used), evicting the least recently used ones past
    // the limit.
    void setObject(const Key& key, Value value)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it != m_index.end()) {
            it.value()->second = std::move(value);
            m_order.splice(m_order.begin(), m_order, it.value());
            return;
        }
        m_order.emplace_front(key, std::move(value));
        m_index.insert(key, m_order.begin());
        evictOverLimit();
    }

    void remove(const Key& key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return;
        m_order.erase(it.value());
        m_index.erase(it);
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_index.clear();
        m_order.clear();
    }

    qsizetype count() const
    {
        std::lock_guard lock(m_mutex);
        return m_index.size();
    }

    qsizetype countLimit() const
    {
        std::lock_guard lock(m_mutex);
        return m_limit;
    }

    void setCountLimit(qsizetype limit)
    {
        std::lock_guard lock(m_mutex);
        m_limit = limit > 0 ? limit : 1;
        evictOverLimit();
    }

private:
    using Entry = std::pair<Key, Value>;

    void evictOverLimit()
    {
        while (m_index.size() > m_limit) {
            m_index.remove(m_order.back().first);
            m_order.pop_back();
        }
    }

    mutable std::mutex m_mutex;
    qsizetype m_limit;
    std::list<Entry> m_order; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
};
