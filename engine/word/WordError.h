#pragma once

#include <stdexcept>
#include <string>

// Every failure of the Word automation core, with the one text that tells
// the user what went wrong: Word's own words when it gave any, otherwise the
// call and the COM result code.
class WordError : public std::runtime_error
{
public:
    explicit WordError(std::wstring text)
        : std::runtime_error("Word automation failed")
        , m_text(std::move(text))
    {
    }

    const std::wstring &text() const { return m_text; }

private:
    std::wstring m_text;
};
