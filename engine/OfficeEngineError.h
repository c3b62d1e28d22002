#pragma once

#include <QString>

#include <stdexcept>

// Every failure of an office engine operation. The text is the engine's own
// (or, where the engine says nothing useful, ours); the conversion job emits
// it unchanged.
class OfficeEngineError : public std::runtime_error
{
public:
    explicit OfficeEngineError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }

    QString text() const { return m_text; }

private:
    QString m_text;
};
