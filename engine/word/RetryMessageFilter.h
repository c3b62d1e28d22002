#pragma once

#include <windows.h>
#include <objidl.h>

// Word answers "busy" (SERVERCALL_RETRYLATER, seen by the caller as
// RPC_E_CALL_REJECTED) while it is starting, showing a dialog or busy with
// another client. COM asks this filter what to do then: retry after a short
// pause until `retryLimitMs` has passed since the first attempt, then give
// up. Only calls into another process pass through the filter.
class RetryMessageFilter : public IMessageFilter
{
public:
    static constexpr DWORD RetryPauseMs = 250;

    explicit RetryMessageFilter(DWORD retryLimitMs);
    RetryMessageFilter(const RetryMessageFilter &) = delete;
    RetryMessageFilter &operator=(const RetryMessageFilter &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD callType, HTASK caller, DWORD tickCount,
                                               LPINTERFACEINFO interfaceInfo) override;
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK callee, DWORD tickCount, DWORD rejectType) override;
    DWORD STDMETHODCALLTYPE MessagePending(HTASK callee, DWORD tickCount, DWORD pendingType) override;

private:
    virtual ~RetryMessageFilter() = default;

    LONG m_references = 1;
    const DWORD m_retryLimitMs;
};
