#pragma once

#include "ComRef.h"

#include <windows.h>
#include <objidl.h>

// The calling thread as a COM single-threaded apartment, with a message
// filter that retries the calls Word rejects while busy. Created and
// destroyed on one thread; the destructor undoes both in reverse order.
class ComApartment
{
public:
    // How long a call that Word keeps rejecting as busy is retried.
    static constexpr DWORD DefaultRetryLimitMs = 60000;

    // Throws WordError when the thread cannot be an STA (for instance when
    // it already is a multi-threaded apartment).
    explicit ComApartment(DWORD retryLimitMs = DefaultRetryLimitMs);
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    ~ComApartment();

private:
    ComRef<IMessageFilter> m_previousFilter;
    bool m_filterRegistered = false;
};
