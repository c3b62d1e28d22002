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

private:
    std::wstring m_text;
    long m_code;
};
