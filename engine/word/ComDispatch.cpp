#include "ComDispatch.h"

#include "ComExcepInfo.h"
#include "HresultText.h"
#include "WordError.h"

namespace {

std::wstring failure(const std::wstring &label, const std::wstring &detail)
{
    return L"Word 调用 " + label + L" 失败：" + detail;
}

ComDispatch asObject(const std::wstring &label, ComVariant result)
{
    const VARIANT &v = result.get();
    if (v.vt != VT_DISPATCH || !v.pdispVal)
        throw WordError(failure(label, L"返回的不是对象"));
    v.pdispVal->AddRef();
    return ComDispatch(ComRef<IDispatch>(v.pdispVal));
}

} // namespace

ComVariant ComDispatch::call(const std::wstring &label, const std::wstring &member, std::vector<ComVariant> positional,
                             std::vector<Named> named) const
{
    return invoke(label, member, DISPATCH_METHOD, positional, named);
}

void ComDispatch::put(const std::wstring &label, const std::wstring &member, ComVariant value) const
{
    std::vector<ComVariant> positional;
    positional.push_back(std::move(value));
    std::vector<Named> noNames;
    invoke(label, member, DISPATCH_PROPERTYPUT, positional, noNames);
}

ComDispatch ComDispatch::object(const std::wstring &label, const std::wstring &member) const
{
    std::vector<ComVariant> none;
    std::vector<Named> noNames;
    return asObject(label, invoke(label, member, DISPATCH_PROPERTYGET, none, noNames));
}

long ComDispatch::integer(const std::wstring &label, const std::wstring &member) const
{
    std::vector<ComVariant> none;
    std::vector<Named> noNames;
    const ComVariant result = invoke(label, member, DISPATCH_PROPERTYGET, none, noNames);
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT *>(&result.get()), 0, VT_I4)))
        throw WordError(failure(label, L"返回的不是整数"));
    return converted.lVal;
}

ComDispatch ComDispatch::callForObject(const std::wstring &label, const std::wstring &member,
                                       std::vector<ComVariant> positional, std::vector<Named> named) const
{
    return asObject(label, invoke(label, member, DISPATCH_METHOD, positional, named));
}

ComVariant ComDispatch::invoke(const std::wstring &label, const std::wstring &member, WORD flags,
                               std::vector<ComVariant> &positional, std::vector<Named> &named) const
{
    if (!m_object)
        throw WordError(failure(label, L"对象不存在"));

    // The member and its argument names in one lookup: the argument names'
    // ids belong to that member, so they cannot be looked up on their own.
    std::vector<LPOLESTR> names;
    names.push_back(const_cast<LPOLESTR>(member.c_str()));
    for (const Named &n : named)
        names.push_back(const_cast<LPOLESTR>(n.name.c_str()));
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    HRESULT hr = m_object->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                         LOCALE_USER_DEFAULT, ids.data());
    if (FAILED(hr)) {
        std::wstring unknown;
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == DISPID_UNKNOWN)
                unknown += (unknown.empty() ? L"" : L", ") + std::wstring(names[i]);
        }
        throw WordError(failure(label, hresultText(hr) + (unknown.empty() ? L"" : L"（未知名称 " + unknown + L"）")), hr);
    }

    // Named arguments come first, in the order of their ids in
    // rgdispidNamedArgs; positional ones follow in reverse order, the last
    // one first.
    std::vector<VARIANTARG> args;
    args.reserve(named.size() + positional.size());
    for (const Named &n : named)
        args.push_back(n.value.get());
    for (auto it = positional.rbegin(); it != positional.rend(); ++it)
        args.push_back(it->get());
    DISPPARAMS params = {};
    params.rgvarg = args.empty() ? nullptr : args.data();
    params.cArgs = static_cast<UINT>(args.size());
    params.rgdispidNamedArgs = named.empty() ? nullptr : ids.data() + 1;
    params.cNamedArgs = static_cast<UINT>(named.size());
    // The value of a property being set is the one argument, named so.
    DISPID propertyPut = DISPID_PROPERTYPUT;
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &propertyPut;
        params.cNamedArgs = 1;
    }

    ComVariant result;
    ComExcepInfo exception;
    // Left as it is by a server that does not say which argument.
    UINT argError = static_cast<UINT>(-1);
    hr = m_object->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result.put(), exception.get(),
                          &argError);
    if (SUCCEEDED(hr))
        return result;

    if (hr == DISP_E_EXCEPTION) {
        exception.fillIn();
        const std::wstring description = exception.description();
        if (!description.empty()) {
            const std::wstring source = exception.source();
            throw WordError(source.empty() ? description : source + L"：" + description,
                            exception.code() ? exception.code() : hr);
        }
        if (exception.code())
            hr = exception.code();
    }
    std::wstring detail = hresultText(hr);
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && argError < args.size()) {
        // argError counts in rgvarg, whose order is the reverse of the call's.
        detail += argError < named.size()
                      ? L"（参数 " + named[argError].name + L"）"
                      : L"（第 " + std::to_wstring(args.size() - argError) + L" 个参数）";
    }
    throw WordError(failure(label, detail), hr);
}
