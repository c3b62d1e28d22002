/*
 * Resolves named constants to numbers through COM type libraries. Constructing the object loads
 * Word's registered library or throws. A lookup then scans that library's enumerations and modules
 * through findConstant, and turns to Office's library when Word's has no match. Office's library
 * is loaded at the first such miss and kept in the object for later lookups.
 */
#include "WordTypeLibrary.h"

#include "ComBstr.h"
#include "HresultText.h"
#include "WordError.h"

namespace {

// {00020905-0000-0000-C000-000000000046}
const GUID LIBID_Word = {0x00020905, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const WORD WordMajor = 8;
const WORD WordMinor = 4;
// {2DF8D04C-5BFA-101B-BDE5-00AA0044DE52}: Office's, of Word 8.4's time.
const GUID LIBID_Office = {0x2DF8D04C, 0x5BFA, 0x101B, {0xBD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0xDE, 0x52}};
const WORD OfficeMajor = 2;
const WORD OfficeMinor = 4;

// The integer value of a constant, whatever integer type declares it.
bool integerValue(const VARIANT *value, long *out)
{
    // The conversion fails for a value that does not fit a 32-bit long. A VT_I4 result owns no
    // memory, so it needs no VariantClear.
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT *>(value), 0, VT_I4)))
        return false;
    *out = converted.lVal;
    return true;
}

bool findConstant(ITypeLib *library, const std::wstring &name, long *value)
{
    const UINT count = library->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        TYPEKIND kind;
        if (FAILED(library->GetTypeInfoType(i, &kind)) || (kind != TKIND_ENUM && kind != TKIND_MODULE))
            continue;
        ComRef<ITypeInfo> info;
        if (FAILED(library->GetTypeInfo(i, info.put())))
            continue;
        TYPEATTR *attributes = nullptr;
        if (FAILED(info->GetTypeAttr(&attributes)))
            continue;
        // The count is copied out because the attributes may not be read once they are released.
        const WORD variables = attributes->cVars;
        info->ReleaseTypeAttr(attributes);
        for (WORD v = 0; v < variables; ++v) {
            VARDESC *description = nullptr;
            if (FAILED(info->GetVarDesc(v, &description)))
                continue;
            ComBstr varName;
            // The order of the tests matters: lpvarValue holds a constant's value only when
            // varkind is VAR_CONST. Names match without regard to case. A constant of the right
            // name whose value does not convert counts as not found, and the scan goes on.
            const bool found = description->varkind == VAR_CONST
                               && SUCCEEDED(info->GetDocumentation(description->memid, varName.put(), nullptr,
                                                                   nullptr, nullptr))
                               && _wcsicmp(varName.text().c_str(), name.c_str()) == 0
                               && integerValue(description->lpvarValue, value);
            // Released before the return, so that a match frees the description too.
            info->ReleaseVarDesc(description);
            if (found)
                return true;
        }
    }
    return false;
}

} // namespace

WordTypeLibrary::WordTypeLibrary()
{
    const HRESULT hr = LoadRegTypeLib(LIBID_Word, WordMajor, WordMinor, 0, m_library.put());
    if (FAILED(hr))
        throw WordError(L"无法加载 Word 的类型库 {00020905-0000-0000-C000-000000000046} 8.4：" + hresultText(hr));
}

long WordTypeLibrary::constant(const std::wstring &name) const
{
    long value = 0;
    if (findConstant(m_library.get(), name, &value))
        return value;
    if (!m_officeLibrary) {
        const HRESULT hr = LoadRegTypeLib(LIBID_Office, OfficeMajor, OfficeMinor, 0, m_officeLibrary.put());
        if (FAILED(hr))
            throw WordError(L"无法加载 Office 的类型库 {2DF8D04C-5BFA-101B-BDE5-00AA0044DE52} 2.4：" + hresultText(hr));
    }
    if (findConstant(m_officeLibrary.get(), name, &value))
        return value;
    throw WordError(L"Word 的类型库中没有常量 " + name);
}
