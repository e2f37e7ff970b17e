#pragma once
// The results of a pure function, kept for the life of the process and shared by every server in it: the demo
// pages' pictures and the text extracted from a page are made again and again (each test of a program signs in to
// the same demo list, and the program asks for every article's text). At most `capacity` results are kept; a full
// table starts over, so a client asking for ever new pictures cannot make it grow without end.
#include <QByteArray>
#include <QHash>

#include <mutex>

namespace devserver {

template <typename Value>
class Memo {
public:
    explicit Memo(qsizetype capacity) : m_capacity(capacity) {}

    // The value kept under `key`, else `make()`'s, kept. Made outside the lock: two threads asking at once may
    // both make it, and the result is the same.
    template <typename Make>
    Value get(const QByteArray& key, Make&& make)
    {
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_values.constFind(key); it != m_values.constEnd())
                return it.value();
        }
        Value value = make();
        std::lock_guard lock(m_mutex);
        if (m_values.size() >= m_capacity)
            m_values.clear();
        m_values.insert(key, value);
        return value;
    }

private:
    std::mutex m_mutex;
    QHash<QByteArray, Value> m_values;
    const qsizetype m_capacity;
};

} // namespace devserver
