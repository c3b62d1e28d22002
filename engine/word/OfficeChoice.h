#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Which automation server a job on Windows drives, for the [engine] office
// setting: Microsoft Word ("Word.Application") or WPS Writer, which follows
// Word's object model for what the job uses ("KWPS.Application"; before
// WPS 2019 "WPS.Application"). Plain logic on a seam for the registry, so
// that it is the same on every platform.
class OfficeChoice
{
public:
    enum class Setting { Auto, Word, Wps };
    enum class Office { Word, Wps, NoneRegistered };

    // "auto", "word" or "wps", in any letter case and with spaces around;
    // anything else is read as "auto", the default, so that a typing slip
    // still converts with whichever office is there.
    static Setting setting(const QString &text);

    // Whether COM knows a ProgID (CLSIDFromProgID on Windows).
    using IsRegistered = std::function<bool(const QString &progId)>;
    static OfficeChoice choose(Setting setting, const IsRegistered &isRegistered);

    Office office() const { return m_office; }
    // The server to start. When none of the setting's is registered, the
    // last one tried, so that its start fails with COM's own reason.
    QString progId() const { return m_progId; }
    // What the job says about it before the first document; empty when no
    // office is registered (the start's failure says why).
    QString announcement() const;

    static const QString WordProgId;
    static const QString WpsProgId;
    static const QString OldWpsProgId;

private:
    OfficeChoice(Office office, const QString &progId);

    Office m_office;
    QString m_progId;
};
