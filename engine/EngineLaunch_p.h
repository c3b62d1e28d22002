#pragma once

#include <QString>
#include <QStringList>

// Starts LibreOffice's soffice.bin headless with the private profile
// `profileUrl`, TMPDIR `tmpDir` and `arguments` after the usual options:
// with a UTF-8 character type when the program runs under a byte locale,
// off the network (unconfined, where the system allows), in a process group of its own
// and killed when the launching thread ends. Returns its PID, a child the
// caller reaps. Throws OfficeEngineError when it cannot be started.
//
// With a `sandboxFolder` (the run's private folder) it runs confined
// (EngineSandbox), with only the locale of our environment; `profileUrl`
// and `tmpDir` are then as the engine sees them there.
qint64 launchEngine(const QString &binary, const QString &profileUrl, const QString &tmpDir,
                    const QStringList &arguments, const QString &sandboxFolder = QString());
