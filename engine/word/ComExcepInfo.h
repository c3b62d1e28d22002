#pragma once

#include "ComBstr.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

// Owns the EXCEPINFO an IDispatch::Invoke may fill, with its strings.
class ComExcepInfo
{
public:
    ComExcepInfo() { clear(); }
    ComExcepInfo(const ComExcepInfo &) = delete;
    ComExcepInfo &operator=(const ComExcepInfo &) = delete;
    ~ComExcepInfo() { release(); }

    EXCEPINFO *get() { return &m_e; }

    // A server may leave the filling to this deferred call, so that callers
    // that do not look pay nothing; we look.
    void fillIn()
    {
        if (m_e.pfnDeferredFillIn) {
            m_e.pfnDeferredFillIn(&m_e);
            m_e.pfnDeferredFillIn = nullptr;
        }
    }
    std::wstring source() const { return text(m_e.bstrSource); }
    std::wstring description() const { return text(m_e.bstrDescription); }
    // The exception's code: scode, or the 16-bit wCode mapped as COM does.
    long code() const
    {
        if (m_e.scode)
            return m_e.scode;
        return m_e.wCode ? static_cast<long>(0x80040200u + m_e.wCode) : 0;
    }

private:
    static std::wstring text(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
    void clear() { ZeroMemory(&m_e, sizeof m_e); }
    void release()
    {
        SysFreeString(m_e.bstrSource);
        SysFreeString(m_e.bstrDescription);
        SysFreeString(m_e.bstrHelpFile);
        clear();
    }

    EXCEPINFO m_e;
};
