#pragma once

#include "ComRef.h"
#include "ComVariant.h"

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <utility>
#include <vector>

// An automation object reached by late binding: members and argument names
// are looked up at call time, as a script would, so that any Word version
// that has them will do.
class ComDispatch
{
public:
    struct Named
    {
        std::wstring name;
        ComVariant value;
    };

    ComDispatch() = default;
    explicit ComDispatch(ComRef<IDispatch> object)
        : m_object(std::move(object))
    {
    }

    explicit operator bool() const { return bool(m_object); }
    void reset() { m_object.reset(); }

    // Calls a method. `label` names the call in a failure text, e.g.
    // "Documents.Open". Throws WordError.
    ComVariant call(const std::wstring &label, const std::wstring &member, std::vector<ComVariant> positional = {},
                    std::vector<Named> named = {}) const;
    // Sets a property.
    void put(const std::wstring &label, const std::wstring &member, ComVariant value) const;
    // Reads a property that holds an object.
    ComDispatch object(const std::wstring &label, const std::wstring &member) const;
    // Reads a property that holds a whole number, such as a collection's
    // Count.
    long integer(const std::wstring &label, const std::wstring &member) const;
    // Calls a method that returns an object.
    ComDispatch callForObject(const std::wstring &label, const std::wstring &member,
                              std::vector<ComVariant> positional = {}, std::vector<Named> named = {}) const;

private:
    ComVariant invoke(const std::wstring &label, const std::wstring &member, WORD flags,
                      std::vector<ComVariant> &positional, std::vector<Named> &named) const;

    ComRef<IDispatch> m_object;
};
