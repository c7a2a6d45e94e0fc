#pragma once
// A value with its own lock: the only way to reach the value is through a held lock.

#include <mutex>

namespace zolvane {

template <class T>
class Guarded {
public:
    class Access {
    public:
        Access(std::mutex& lock, T& value) : m_guard(lock), m_value(value) {}
        T& operator*() { return m_value; }
        T* operator->() { return &m_value; }

    private:
        std::unique_lock<std::mutex> m_guard;
        T& m_value;
    };

    explicit Guarded(T value = T{}) : m_value(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Holds the lock while the Access lives.
    Access lock() { return Access(m_lock, m_value); }
    // Takes the lock, copies, releases.
    T copy() {
        std::lock_guard guard(m_lock);
        return m_value;
    }

private:
    std::mutex m_lock;
    T m_value;
};

} // namespace zolvane
