#pragma once

#include <stdexcept>
#include <string>

// Every failure of the Word automation core, with the one text that tells
// the user what went wrong: Word's own words when it gave any, otherwise the
// call and the COM result code.
class WordError : public std::runtime_error
{
public:
    // code: the COM result code behind the failure, 0 when there is none.
    explicit WordError(std::wstring text, long code = 0)
        : std::runtime_error("Word automation failed")
        , m_text(std::move(text))
        , m_code(code)
    {
    }

    const std::wstring &text() const { return m_text; }
    long code() const { return m_code; }

    // Whether the code says that Word's process is gone: it crashed, or was
    // ended from outside, for instance at a time limit.
    bool wordGone() const
    {
        switch (static_cast<unsigned long>(m_code) & 0xFFFFFFFFul) {
        case 0x80010007ul: // RPC_E_SERVER_DIED
        case 0x80010012ul: // RPC_E_SERVER_DIED_DNE
        case 0x80010108ul: // RPC_E_DISCONNECTED
        case 0x800706BAul: // HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)
        case 0x800706BEul: // HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)
        case 0x800706BFul: // HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE)
            return true;
        default:
            return false;
        }
    }

private:
    std::wstring m_text;
    long m_code;
};
