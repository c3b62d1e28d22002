#pragma once

// The private folders and the pipes of engines, where a test of the engine
// without LibreOffice can make and look at them: a temporary folder and a
// pipe folder of the test's own, in place of TMPDIR and LibreOffice's pipe
// folders for as long as the sandbox lives.

#include "engine/EngineFolder.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

class EngineFolderSandbox
{
public:
    EngineFolderSandbox()
        : m_hadTmpdir(qEnvironmentVariableIsSet("TMPDIR"))
        , m_oldTmpdir(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_root.path()));
        EngineFolder::setPipeFolders({m_pipes.path()});
    }
    EngineFolderSandbox(const EngineFolderSandbox &) = delete;
    EngineFolderSandbox &operator=(const EngineFolderSandbox &) = delete;
    ~EngineFolderSandbox()
    {
        EngineFolder::setPipeFolders({});
        if (m_hadTmpdir)
            qputenv("TMPDIR", m_oldTmpdir);
        else
            qunsetenv("TMPDIR");
    }

    bool isValid() const { return m_root.isValid() && m_pipes.isValid(); }
    // The folder the private folders are made in.
    QString root() const { return m_root.path(); }
    QString pipeFolder() const { return m_pipes.path(); }
    // Where LibreOffice would make the pipe `name`.
    QString pipePath(const QString &name) const
    {
        return m_pipes.filePath(QStringLiteral("OSL_PIPE_%1_").arg(::getuid()) + name);
    }

    // A socket file, as a process that listened on it and was killed
    // leaves it.
    static bool makeSocketFile(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= int(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    // A PID that no process has.
    static qint64 deadPid()
    {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }

    // Everything in a folder, sorted.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }

private:
    // Made before TMPDIR changes. The pipes' folder has a short name in
    // "/tmp", as LibreOffice's has: a socket's path is short.
    QTemporaryDir m_root;
    QTemporaryDir m_pipes{QStringLiteral("/tmp/tarvel-test-pipes-XXXXXX")};
    bool m_hadTmpdir;
    QByteArray m_oldTmpdir;
};
