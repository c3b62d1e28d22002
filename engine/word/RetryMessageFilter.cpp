#include "RetryMessageFilter.h"

RetryMessageFilter::RetryMessageFilter(DWORD retryLimitMs)
    : m_retryLimitMs(retryLimitMs)
{
}

HRESULT STDMETHODCALLTYPE RetryMessageFilter::QueryInterface(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMessageFilter)) {
        *object = static_cast<IMessageFilter *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE RetryMessageFilter::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG STDMETHODCALLTYPE RetryMessageFilter::Release()
{
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

DWORD STDMETHODCALLTYPE RetryMessageFilter::HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO)
{
    return SERVERCALL_ISHANDLED;
}

DWORD STDMETHODCALLTYPE RetryMessageFilter::RetryRejectedCall(HTASK, DWORD tickCount, DWORD rejectType)
{
    // A flat refusal (SERVERCALL_REJECTED) will not change by waiting.
    if (rejectType == SERVERCALL_RETRYLATER && tickCount < m_retryLimitMs)
        return RetryPauseMs;
    return static_cast<DWORD>(-1);
}

DWORD STDMETHODCALLTYPE RetryMessageFilter::MessagePending(HTASK, DWORD, DWORD)
{
    // The job's thread has no window of its own; whatever arrives while a
    // call is out is handled as usual.
    return PENDINGMSG_WAITDEFPROCESS;
}
