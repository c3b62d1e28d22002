#include "LibreOfficeProcess.h"

#include "FsPath.h"
#include "OfficeEngineError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// argv and envp built before fork(): the child may only make
// async-signal-safe calls until it has exec'ed.
class CStrings
{
public:
    void append(const QString &text) { m_strings.push_back(text.toLocal8Bit().toStdString()); }
    void append(const char *text) { m_strings.emplace_back(text); }
    char **data()
    {
        m_pointers.clear();
        for (std::string &s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<std::string> m_strings;
    std::vector<char *> m_pointers;
};

QString uniquePipeName()
{
    return QStringLiteral("tarvel_%1_%2")
        .arg(::getpid())
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// The name of the single-instance pipe LibreOffice makes for a profile:
// "SingleOfficeIPC_" and the MD5 of the profile URL as UTF-16, each byte in
// hex without padding.
QString singleInstancePipeName(const QString &profileUrl)
{
    QByteArray utf16(reinterpret_cast<const char *>(profileUrl.utf16()), profileUrl.size() * 2);
    const QByteArray digest = QCryptographicHash::hash(utf16, QCryptographicHash::Md5);
    QString name = QStringLiteral("SingleOfficeIPC_");
    for (char byte : digest)
        name += QString::number(static_cast<unsigned char>(byte), 16);
    return name;
}

// The version LibreOffice records in a profile it has run in ("7.4"), from
// the installation's configuration; empty when it cannot be read.
QByteArray productVersion(const QString &programDir)
{
    QFile main(fsPath(programDir + QStringLiteral("/../share/registry/main.xcd")));
    if (!main.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray data = main.readAll();
    const QByteArray property("<prop oor:name=\"ooSetupVersion\">");
    const int at = data.indexOf(property);
    if (at < 0)
        return QByteArray();
    const int start = data.indexOf("<value>", at + property.size());
    const int end = data.indexOf("</value>", start);
    const int close = data.indexOf("</prop>", at);
    if (start < 0 || end < 0 || (close >= 0 && start > close))
        return QByteArray();
    const QByteArray version = data.mid(start + 7, end - start - 7).trimmed();
    // It goes into the profile's XML as it is: digits and dots only.
    for (char c : version) {
        if (!(c >= '0' && c <= '9') && c != '.')
            return QByteArray();
    }
    return version;
}

// A new profile costs two starts' worth of work that a profile LibreOffice
// has run in before does not:
// - LibreOffice finds no record of the build that last used the profile's
//   extensions, rebuilds them and exits with its restart code;
// - it finds no record of the version last run in the profile, takes itself
//   for freshly upgraded and draws its graphics self-tests (some 3 s of the
//   start), whose only product is a log file in the profile.
// Writing both records beforehand saves that work; should a record not
// match, LibreOffice does the work as before.
void seedProfile(const QString &programDir, const QString &profile)
{
    QFile versions(fsPath(programDir + QStringLiteral("/versionrc")));
    QByteArray buildId;
    if (versions.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : versions.readAll().split('\n')) {
            if (line.startsWith("buildid="))
                buildId = line.mid(8).trimmed();
        }
    }
    const QString extensions = profile + QStringLiteral("/user/extensions");
    if (!buildId.isEmpty() && QDir().mkpath(fsPath(extensions))) {
        QFile record(fsPath(extensions + QStringLiteral("/buildid")));
        if (record.open(QIODevice::WriteOnly))
            record.write(buildId);
    }

    const QByteArray version = productVersion(programDir);
    if (version.isEmpty() || !QDir().mkpath(fsPath(profile + QStringLiteral("/user"))))
        return;
    QFile settings(fsPath(profile + QStringLiteral("/user/registrymodifications.xcu")));
    if (!settings.open(QIODevice::WriteOnly))
        return;
    settings.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                   "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                   "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                   "oor:op=\"fuse\"><value>"
                   + version + "</value></prop></item>\n</oor:items>\n");
}

[[noreturn]] void runChild(const char *binary, char **argv, char **envp, pid_t parent, int devNull)
{
    // The engine must not outlive us: SIGKILL when the launching thread
    // ends, and a parent already gone is caught by the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::close_range(3, ~0U, 0);
    ::execve(binary, argv, envp);
    ::_exit(127);
}

} // namespace

LibreOfficeProcess::LibreOfficeProcess(const QString &programDir)
    : m_programDir(programDir)
{
}

LibreOfficeProcess::~LibreOfficeProcess()
{
    cleanUp();
}

QString LibreOfficeProcess::binaryPath() const
{
    return m_programDir + QStringLiteral("/soffice.bin");
}

QString LibreOfficeProcess::connectionUrl() const
{
    return QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName);
}

void LibreOfficeProcess::launch()
{
    if (isRunning())
        return;
    const QString binary = binaryPath();
    const QFileInfo binaryInfo(fsPath(binary));
    if (!binaryInfo.isFile() || !binaryInfo.isExecutable())
        throw OfficeEngineError(QStringLiteral("找不到 LibreOffice 引擎程序：%1").arg(binary));

    if (!m_privateDir) {
        m_privateDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tarvel-engine-XXXXXX"));
        if (!m_privateDir->isValid() || !QDir(m_privateDir->path()).mkpath(QStringLiteral("tmp"))) {
            const QString error = m_privateDir->errorString();
            m_privateDir.reset();
            throw OfficeEngineError(QStringLiteral("无法为 LibreOffice 引擎创建临时文件夹：%1").arg(error));
        }
        m_profileUrl = QUrl::fromLocalFile(m_privateDir->filePath(QStringLiteral("profile"))).toString(QUrl::FullyEncoded);
        m_pipeName = uniquePipeName();
        seedProfile(m_programDir, m_privateDir->filePath(QStringLiteral("profile")));
    }

    CStrings argv;
    argv.append(binary);
    argv.append(QStringLiteral("-env:UserInstallation=") + m_profileUrl);
    for (const char *option : {"--headless", "--invisible", "--nocrashreport", "--nodefault", "--nologo",
                               "--nofirststartwizard", "--norestore", "--nolockcheck"})
        argv.append(option);
    argv.append(QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(m_pipeName));

    CStrings envp;
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0)
            envp.append(*variable);
    }
    envp.append(QStringLiteral("TMPDIR=") + m_privateDir->filePath(QStringLiteral("tmp")));

    const std::string binaryName = binary.toLocal8Bit().toStdString();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    char **args = argv.data();
    char **environment = envp.data();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(binaryName.c_str(), args, environment, parent, devNull);
    const int forkError = errno;
    ::close(devNull);
    if (pid < 0)
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：%1").arg(QString::fromLocal8Bit(std::strerror(forkError))));
    m_pid = pid;
    m_exitCode = -1;
    m_exitSignal = 0;
}

bool LibreOfficeProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t result = ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    if (result == 0)
        return true;
    if (result < 0 && errno == EINTR)
        return true;
    if (result == static_cast<pid_t>(m_pid)) {
        if (WIFEXITED(status))
            m_exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            m_exitSignal = WTERMSIG(status);
    }
    m_pid = 0;
    return false;
}

bool LibreOfficeProcess::waitForExit(int msecs)
{
    QElapsedTimer timer;
    timer.start();
    while (isRunning()) {
        if (timer.elapsed() >= msecs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString LibreOfficeProcess::exitDescription() const
{
    if (m_exitSignal != 0)
        return QStringLiteral("信号 %1").arg(m_exitSignal);
    return QStringLiteral("退出码 %1").arg(m_exitCode);
}

qint64 LibreOfficeProcess::processId() const
{
    return m_pid;
}

void LibreOfficeProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
    m_exitCode = -1;
    m_exitSignal = SIGKILL;
    m_pid = 0;
}

void LibreOfficeProcess::cleanUp()
{
    kill();
    if (!m_privateDir)
        return;
    removePipeFiles();
    m_privateDir->remove();
    m_privateDir.reset();
}

void LibreOfficeProcess::removePipeFiles() const
{
    // An engine that ends normally removes its pipes; a killed one leaves
    // them in the fixed folder of LibreOffice's pipes (not in TMPDIR). Only
    // these two names are ours: other pipes there may well belong to the
    // user's own LibreOffice.
    const QString prefix = QStringLiteral("OSL_PIPE_%1_").arg(::getuid());
    for (const char *folder : {"/tmp", "/var/tmp"}) {
        for (const QString &name : {m_pipeName, singleInstancePipeName(m_profileUrl)}) {
            const QByteArray path = QFile::encodeName(QString::fromLatin1(folder) + QLatin1Char('/') + prefix + name);
            struct stat info;
            if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
                ::unlink(path.constData());
        }
    }
}
