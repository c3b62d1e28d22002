#pragma once

// Helpers for the tests that link the office engine itself.

#include "TestFiles.h"
#include "engine/LibreOfficeEngine.h"
#include "engine/OfficeEngineError.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QString>

#include <functional>

namespace EngineStandIn {

// The text of the OfficeEngineError that `call` throws; empty when it
// throws none.
inline QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const OfficeEngineError &e) {
        return e.text();
    }
    return QString();
}

// Makes `dir` a LibreOffice program folder whose soffice.bin is the shell
// script `script`: the real type libraries and settings, linked, so that
// an engine bootstraps from it as from the real one.
inline bool makeStandInProgram(const QString &dir, const QByteArray &script)
{
    const QDir real(LibreOfficeEngine::defaultProgramDir());
    for (const QString &name : {QStringLiteral("fundamentalrc"), QStringLiteral("unorc"), QStringLiteral("types.rdb"),
                                QStringLiteral("types"), QStringLiteral("services.rdb"), QStringLiteral("services")}) {
        if (!QFile::link(real.filePath(name), QDir(dir).filePath(name)))
            return false;
    }
    const QString binary = QDir(dir).filePath(QStringLiteral("soffice.bin"));
    return TestFiles::writeFile(binary, script)
           && QFile::setPermissions(binary, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

} // namespace EngineStandIn
