#pragma once

#include "engine/EngineWatchdog.h"

#include <QString>

// What one engine call came to: done; failed with the engine's text, the
// engine still there; or the engine gone with it, having died or been
// killed by the call's watch (and why).
class EngineCallResult
{
public:
    enum Kind { Done, Failed, EngineGone };

    static EngineCallResult done() { return EngineCallResult(Done, QString(), EngineWatchdog::NotKilled); }
    static EngineCallResult failed(const QString &text) { return EngineCallResult(Failed, text, EngineWatchdog::NotKilled); }
    static EngineCallResult engineGone(const QString &text, EngineWatchdog::Kill kill)
    {
        return EngineCallResult(EngineGone, text, kill);
    }

    Kind kind() const { return m_kind; }
    bool ok() const { return m_kind == Done; }
    bool engineGone() const { return m_kind == EngineGone; }
    // Gone because the watch killed it, rather than of itself.
    bool engineKilled() const { return m_kill != EngineWatchdog::NotKilled; }
    // The engine's failure text.
    QString text() const { return m_text; }
    EngineWatchdog::Kill kill() const { return m_kill; }

private:
    EngineCallResult(Kind kind, const QString &text, EngineWatchdog::Kill kill)
        : m_kind(kind)
        , m_text(text)
        , m_kill(kill)
    {
    }

    Kind m_kind;
    QString m_text;
    EngineWatchdog::Kill m_kill;
};
