#pragma once

// Shared by the tests of the store and of the widgets that use it: the
// shared logger's records, and a stand-in user for the remembered-path
// dialogs.

#include "public/Logger.h"
#include "public/Public_ConfigOp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <sstream>

namespace StoreTestSupport {

// Configures the shared logger (once per process) to write every record
// into a buffer that takeLog() empties.
inline std::ostringstream &logSink()
{
    static std::ostringstream sink;
    return sink;
}

inline bool captureLog()
{
    return logger.configure(Logger::DEBUG, &logSink()) || logger.isConfigured();
}

inline QString takeLog()
{
    const QString text = QString::fromStdString(logSink().str());
    logSink().str(std::string());
    return text;
}

// Records what each dialog was asked and answers with the next prepared
// choice; no prepared choice is a cancel.
struct ScriptedDialog
{
    QList<PathDialogRequest> requests;
    QStringList answers;

    Public_ConfigOp::PathDialog function()
    {
        return [this](const PathDialogRequest &request) {
            requests.append(request);
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
    }
};

} // namespace StoreTestSupport
