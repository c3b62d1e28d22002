#include "ComApartment.h"

#include "HresultText.h"
#include "RetryMessageFilter.h"
#include "WordError.h"

ComApartment::ComApartment(DWORD retryLimitMs)
{
    // S_FALSE: the thread already was an STA; it still needs its own
    // CoUninitialize to stay balanced.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(hr))
        throw WordError(L"无法为 Word 初始化 COM（单线程套间）：" + hresultText(hr));

    ComRef<IMessageFilter> filter(new RetryMessageFilter(retryLimitMs));
    const HRESULT filterResult = CoRegisterMessageFilter(filter.get(), m_previousFilter.put());
    if (FAILED(filterResult)) {
        CoUninitialize();
        throw WordError(L"无法为 Word 注册 COM 消息过滤器：" + hresultText(filterResult));
    }
    m_filterRegistered = true;
}

ComApartment::~ComApartment()
{
    if (m_filterRegistered) {
        ComRef<IMessageFilter> ours;
        CoRegisterMessageFilter(m_previousFilter.get(), ours.put());
    }
    m_previousFilter.reset();
    CoUninitialize();
}
