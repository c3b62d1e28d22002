#pragma once

#include <QString>
#include <QStringList>

// Starts LibreOffice's soffice.bin headless with the private profile
// `profileUrl`, TMPDIR `tmpDir` and `arguments` after the usual options:
// with a UTF-8 character type when the program runs under a byte locale,
// off the network where the system allows, in a process group of its own
// and killed when the launching thread ends. Returns its PID, a child the
// caller reaps. Throws OfficeEngineError when it cannot be started.
qint64 launchEngine(const QString &binary, const QString &profileUrl, const QString &tmpDir,
                    const QStringList &arguments);
