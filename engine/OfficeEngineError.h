#pragma once

#include <QString>

#include <stdexcept>

// Every failure of an office engine operation. The text is the engine's own
// (or, where the engine says nothing useful, ours); the conversion job emits
// it unchanged.
class OfficeEngineError : public std::runtime_error
{
public:
    // engineDied: the engine process has ended (it crashed, was killed, or
    // had already gone when the call came). Such an engine serves no further
    // call; the job replaces it.
    explicit OfficeEngineError(const QString &text, bool engineDied = false)
        : std::runtime_error(text.toStdString())
        , m_text(text)
        , m_engineDied(engineDied)
    {
    }

    QString text() const { return m_text; }
    bool engineDied() const { return m_engineDied; }

private:
    QString m_text;
    bool m_engineDied;
};
