#pragma once

#include "engine/OfficeEngine.h"
#include "public/Result.h"

#include <QString>

#include <functional>

// `tarvel check`: whether this machine has what a conversion needs. It
// looks at the temporary folder, the sandbox, the engine, Writer's
// interface files and a Chinese font, then starts one engine, converts a
// small document of its own to every target type within a short limit per
// call, checks what came out and ends the engine. A failure names the first
// thing missing, in one line; a container runs it as its health probe.
class CheckCommand
{
public:
    // What the check asks of the machine; a test replaces a part of it.
    struct Machine
    {
        // The engine's program folder; empty when the engine is not
        // LibreOffice, whose interface files are then not looked for.
        QString programDir;
        // Where the engines keep their profiles and the check its document.
        QString tempFolder;
        std::function<qint64(const QString &folder)> freeBytes;
        std::function<bool()> hasChineseFont;
        OfficeEngineFactory engines;
    };

    // The space an engine's profile and a few documents take, with room.
    static constexpr qint64 MinFreeBytes = 64ll * 1024 * 1024;

    // This process's machine: the engine the command line converts with,
    // for the [engine] office setting (Word or WPS Writer on Windows).
    static Machine thisMachine(const QString &office = QStringLiteral("auto"));

    explicit CheckCommand(Machine machine = thisMachine());

    // The limit of each engine call after the start (20 s).
    void setCallLimitMs(int ms) { m_callLimitMs = ms; }

    // Done: the machine converts. A failure's reason is one line.
    Result run() const;

private:
    Result checkTempFolder() const;
    Result checkWriterInterface() const;
    Result convertAll(OfficeEngine *engine, const QString &folder) const;

    Machine m_machine;
    int m_callLimitMs = 20000;
};
