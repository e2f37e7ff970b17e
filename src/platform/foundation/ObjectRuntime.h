#pragma once
// The platform's object run-time features that screens lean on, each settled once here and used the same way
// everywhere. Kit objects (every `ui::Responder`: views, controls, sheets, view controllers) have the first two;
// any other class can take them as bases.
//
// 1. Values attached to an object by key (`AssociatedValues`): the object owns the value and lets it go when it
//    goes itself (or when the key is set to nothing). A value must not own the object it is attached to.
//        controller->setAssociatedValue("mgnPopover", popover);               // a shared_ptr<Popover>
//        if (auto* p = controller->associatedValue<std::shared_ptr<Popover>>("mgnPopover")) (*p)->dismiss...;
//        controller->setAssociatedValue("mgnPopover", {});                    // releases it
//
// 2. Observing a property's changes (`KeyValueObserving`): a setter calls `didChangeValueForKey("name")` after
//    the value changed; observers added with `observeValueForKey` run synchronously on the changing thread, in
//    the order added, until their `Observation` is dropped (or reset). Views post "frame" when their frame,
//    bounds or centre is set, and "bounds" when their bounds change (a scroll view's offset too).
//        m_frameObservation = container->observeValueForKey("frame", [this] { updateShadowPath(); });
//        // in the observed class:  void setLoadingState(unsigned s) { m_state = s; didChangeValueForKey("loadingState"); }
//
// 3. A class made by name from a registry (`ClassRegistry<Base>`): classes register a factory under their name
//    (from an explicit registration function the program calls at start, so nothing depends on static
//    initialisation order); `make(name)` gives a new object or null for an unknown name.
//        ClassRegistry<Sharer>::add<MailSharer>("STWMailSharer");
//        std::shared_ptr<Sharer> s = ClassRegistry<Sharer>::make(sharerId);   // null when unknown
//
// 4. Operations called by name (the `action_<name>:` selectors): see `ui::Responder::setAction`.
#include <QString>
#include <QStringList>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace rt {

class AssociatedValues {
public:
    // An empty value removes the key (and releases what it held).
    void setAssociatedValue(const QString& key, std::any value)
    {
        if (!value.has_value())
            m_values.erase(key);
        else
            m_values[key] = std::move(value);
    }
    // The value under `key` when it holds a T; null otherwise.
    template <typename T>
    T* associatedValue(const QString& key)
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <typename T>
    const T* associatedValue(const QString& key) const
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    bool hasAssociatedValue(const QString& key) const { return m_values.count(key) != 0; }

private:
    std::map<QString, std::any> m_values;
};

// Keeps an observer registered while it lives; dropping or resetting it removes the observer. Safe to drop
// after the observed object is gone.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Observation(Observation&& o) noexcept : m_cancel(std::move(o.m_cancel)) { o.m_cancel = nullptr; }
    Observation& operator=(Observation&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_cancel = std::move(o.m_cancel);
            o.m_cancel = nullptr;
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }
    void reset()
    {
        if (m_cancel)
            std::exchange(m_cancel, nullptr)();
    }
    explicit operator bool() const { return bool(m_cancel); }

private:
    std::function<void()> m_cancel;
};

class KeyValueObserving {
public:
    KeyValueObserving() = default;
    KeyValueObserving(const KeyValueObserving&) = delete;
    KeyValueObserving& operator=(const KeyValueObserving&) = delete;
    virtual ~KeyValueObserving() { m_state->alive = false; }

    [[nodiscard]] Observation observeValueForKey(const QString& key, std::function<void()> observer)
    {
        const int id = ++m_state->nextId;
        m_state->observers.push_back({id, key, std::make_shared<std::function<void()>>(std::move(observer))});
        std::weak_ptr<State> weak = m_state;
        return Observation([weak, id] {
            if (auto s = weak.lock()) {
                auto& list = s->observers;
                for (auto it = list.begin(); it != list.end(); ++it)
                    if (it->id == id) {
                        list.erase(it);
                        break;
                    }
            }
        });
    }
    bool hasObserversForKey(const QString& key) const
    {
        for (const auto& o : m_state->observers)
            if (o.key == key)
                return true;
        return false;
    }

protected:
    // Called by the setters of observable properties after the value changed.
    void didChangeValueForKey(const QString& key)
    {
        if (m_state->observers.empty())
            return;
        // A copy: observers may add or remove observations while they run.
        std::vector<std::shared_ptr<std::function<void()>>> now;
        for (const auto& o : m_state->observers)
            if (o.key == key)
                now.push_back(o.fn);
        auto keep = m_state;
        for (const auto& fn : now) {
            if (!keep->alive)
                break;
            (*fn)();
        }
    }

private:
    struct Entry {
        int id;
        QString key;
        std::shared_ptr<std::function<void()>> fn;
    };
    struct State {
        bool alive = true;
        int nextId = 0;
        std::vector<Entry> observers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

template <typename Base>
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Base>()>;
    static void add(const QString& name, Factory factory)
    {
        std::lock_guard<std::mutex> lock(mutex());
        table()[name] = std::move(factory);
    }
    template <typename T>
    static void add(const QString& name)
    {
        add(name, [] { return std::make_shared<T>(); });
    }
    // A new object of the class registered as `name`; null when there is none.
    static std::shared_ptr<Base> make(const QString& name)
    {
        Factory f;
        {
            std::lock_guard<std::mutex> lock(mutex());
            auto it = table().find(name);
            if (it == table().end())
                return nullptr;
            f = it->second;
        }
        return f();
    }
    static bool contains(const QString& name)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return table().count(name) != 0;
    }
    static QStringList names()
    {
        std::lock_guard<std::mutex> lock(mutex());
        QStringList out;
        for (const auto& [n, f] : table())
            out << n;
        return out;
    }

private:
    static std::map<QString, Factory>& table()
    {
        static std::map<QString, Factory> t;
        return t;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
};

} // namespace rt
