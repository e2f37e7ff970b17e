#pragma once
// Lives on the thread of what it serves: the main thread for alerts and sheets.
#include <functional>

// The copied callback a responder holds, called with what it serves and a button index.
template <typename Owner>
class MGNCallbackHolder {
public:
    using Callback = std::function<void(Owner& owner, int buttonIndex)>;
    const Callback& callback() const { return m_callback; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }

protected:
    void fire(Owner* owner, int index) const
    {
        if (m_callback && owner)
            m_callback(*owner, index);
    }

private:
    Callback m_callback;
};
