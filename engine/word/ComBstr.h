#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

// Owns one BSTR.
class ComBstr
{
public:
    ComBstr() = default;
    explicit ComBstr(const std::wstring &text)
        : m_b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    ComBstr(const ComBstr &) = delete;
    ComBstr &operator=(const ComBstr &) = delete;
    ComBstr(ComBstr &&other) noexcept
        : m_b(std::exchange(other.m_b, nullptr))
    {
    }
    ~ComBstr() { SysFreeString(m_b); }

    BSTR get() const { return m_b; }
    BSTR *put()
    {
        SysFreeString(std::exchange(m_b, nullptr));
        return &m_b;
    }
    // Hands the string over to an owner such as a VARIANT.
    BSTR release() { return std::exchange(m_b, nullptr); }
    std::wstring text() const { return m_b ? std::wstring(m_b, SysStringLen(m_b)) : std::wstring(); }

private:
    BSTR m_b = nullptr;
};
