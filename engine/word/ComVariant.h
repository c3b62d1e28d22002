#pragma once

#include "ComBstr.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

// Owns one VARIANT and clears it when it goes. Built from the few types the
// Word calls pass: a text, a 32-bit integer, a Boolean.
class ComVariant
{
public:
    ComVariant() { VariantInit(&m_v); }
    explicit ComVariant(const std::wstring &text)
        : ComVariant()
    {
        m_v.vt = VT_BSTR;
        m_v.bstrVal = ComBstr(text).release();
    }
    explicit ComVariant(long value)
        : ComVariant()
    {
        m_v.vt = VT_I4;
        m_v.lVal = value;
    }
    explicit ComVariant(int value)
        : ComVariant(static_cast<long>(value))
    {
    }
    explicit ComVariant(bool value)
        : ComVariant()
    {
        m_v.vt = VT_BOOL;
        m_v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    ComVariant(const ComVariant &) = delete;
    ComVariant &operator=(const ComVariant &) = delete;
    ComVariant(ComVariant &&other) noexcept
        : ComVariant()
    {
        m_v = other.m_v;
        VariantInit(&other.m_v);
    }
    ~ComVariant() { VariantClear(&m_v); }

    const VARIANT &get() const { return m_v; }
    // For an out parameter; clears what was held.
    VARIANT *put()
    {
        VariantClear(&m_v);
        return &m_v;
    }

private:
    VARIANT m_v;
};
