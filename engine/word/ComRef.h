#pragma once

#include <windows.h>

#include <utility>

// Owns one reference to a COM interface and releases it when it goes.
template<typename T>
class ComRef
{
public:
    ComRef() = default;
    // Takes over a reference the caller owns.
    explicit ComRef(T *p)
        : m_p(p)
    {
    }
    ComRef(const ComRef &other)
        : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComRef(ComRef &&other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {
    }
    ComRef &operator=(ComRef other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComRef() { reset(); }

    void reset()
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For the out parameter of a COM call; drops what was held.
    T **put()
    {
        reset();
        return &m_p;
    }

private:
    T *m_p = nullptr;
};
