#include "EngineLaunch_p.h"

#include "EngineSandbox.h"
#include "OfficeEngineError.h"

#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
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
    const std::string &first() const { return m_strings.front(); }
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

// How the engine is kept off the network: root may make a network namespace
// at once; another user needs a user namespace of its own for it, in which
// it stays itself (its one ID mapped to itself, so that files and the pipe
// names, which hold the user ID, stay as they are).
enum class Isolation { None, NetworkOnly, UserAndNetwork };

struct IdMaps
{
    std::string uidMap;
    std::string gidMap;
};

bool writeProcFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

enum class Outcome { Isolated, Unchanged, Broken };

// In a forked child only: async-signal-safe calls. Broken: a user namespace
// was made but its IDs could not be mapped.
Outcome isolate(Isolation isolation, const IdMaps &maps)
{
    switch (isolation) {
    case Isolation::None:
        return Outcome::Unchanged;
    case Isolation::NetworkOnly:
        return ::unshare(CLONE_NEWNET) == 0 ? Outcome::Isolated : Outcome::Unchanged;
    case Isolation::UserAndNetwork:
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return Outcome::Unchanged;
        return writeProcFile("/proc/self/setgroups", "deny") && writeProcFile("/proc/self/uid_map", maps.uidMap)
                       && writeProcFile("/proc/self/gid_map", maps.gidMap)
                   ? Outcome::Isolated
                   : Outcome::Broken;
    }
    return Outcome::Unchanged;
}

IdMaps idMaps()
{
    return {std::to_string(::geteuid()) + ' ' + std::to_string(::geteuid()) + " 1\n",
            std::to_string(::getegid()) + ' ' + std::to_string(::getegid()) + " 1\n"};
}

// Tries each way in a throw-away child, once per process: a user namespace
// that could be made but not mapped would leave the engine without its
// user ID, so only a way that worked from start to end is used. Systems
// that allow neither (some containers, kernels with user namespaces off)
// run the engine as before.
Isolation availableIsolation()
{
    static const Isolation available = [] {
        const IdMaps maps = idMaps();
        for (Isolation candidate : {Isolation::NetworkOnly, Isolation::UserAndNetwork}) {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(isolate(candidate, maps) == Outcome::Isolated ? 0 : 1);
            if (pid < 0)
                return Isolation::None;
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return candidate;
        }
        return Isolation::None;
    }();
    return available;
}

// The locale the engine would take its character type from.
bool inheritsByteLocale()
{
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = ::getenv(name);
        if (value && *value)
            return std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0;
    }
    return true;
}

[[noreturn]] void runChild(const char *binary, char **argv, char **envp, pid_t parent, int devNull,
                           Isolation isolation, const IdMaps &maps)
{
    // Without the network the engine cannot fetch what a document links
    // to; the UNO pipe is a socket in the file system and works all the
    // same. A way that worked in the probe and fails now leaves the engine
    // as it was, unless it would run without its user ID. Before the death
    // signal: a change of credentials may clear it.
    if (isolate(isolation, maps) == Outcome::Broken)
        ::_exit(127);
    // The engine must not outlive us: SIGKILL when the launching thread
    // ends, and a parent already gone is caught by the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    // A Ctrl-C typed in a terminal goes to the whole foreground process
    // group; the engine must finish the current document rather than die
    // with it, so it gets a group of its own (it still dies with us).
    ::setpgid(0, 0);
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

bool keptInSandbox(const char *variable)
{
    for (const char *prefix : {"LANG=", "LANGUAGE=", "LC_", "TZ="}) {
        if (std::strncmp(variable, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

} // namespace

qint64 launchEngine(const QString &binary, const QString &profileUrl, const QString &tmpDir,
                    const QStringList &arguments, const QString &sandboxFolder)
{
    const bool confined = !sandboxFolder.isEmpty();
    if (confined && !EngineSandbox::prepare(sandboxFolder))
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：无法写入 %1").arg(sandboxFolder));
    QStringList engineArguments{QStringLiteral("-env:UserInstallation=") + profileUrl};
    for (const char *option : {"--headless", "--invisible", "--nocrashreport", "--nodefault", "--nologo",
                               "--nofirststartwizard", "--norestore", "--nolockcheck"})
        engineArguments << QLatin1String(option);
    engineArguments << arguments;
    CStrings argv;
    const QStringList command = confined ? EngineSandbox::command(sandboxFolder, binary, engineArguments)
                                         : QStringList{binary} + engineArguments;
    for (const QString &argument : command)
        argv.append(argument);

    // Under the C locale LibreOffice turns every file name into ASCII, and
    // a name with other characters cannot be opened or written. Our own
    // names are UTF-8 (Qt takes the C locale for UTF-8), so the engine gets
    // a UTF-8 character type; other locales are left as they are.
    const bool byteLocale = inheritsByteLocale();
    const bool replaceAll = byteLocale && ::getenv("LC_ALL") && *::getenv("LC_ALL");
    CStrings envp;
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) == 0 || std::strncmp(*variable, "FONTCONFIG_FILE=", 16) == 0)
            continue;
        if (byteLocale && (std::strncmp(*variable, "LC_ALL=", 7) == 0 || std::strncmp(*variable, "LC_CTYPE=", 9) == 0))
            continue;
        // A confined engine has nothing of ours to find: no display, no
        // session bus, no home. It keeps the locale and the time zone.
        if (confined && !keptInSandbox(*variable))
            continue;
        envp.append(*variable);
    }
    envp.append(QStringLiteral("TMPDIR=") + tmpDir);
    // The profile's fonts.conf (seedProfile): the machine's fonts with the
    // aliases for the fonts Word documents name.
    envp.append(QStringLiteral("FONTCONFIG_FILE=") + QUrl(profileUrl).toLocalFile() + QStringLiteral("/fonts.conf"));
    if (confined) {
        envp.append(QStringLiteral("HOME=") + EngineSandbox::insideFolder() + QStringLiteral("/home"));
        envp.append("PATH=/usr/bin:/bin");
    }
    if (byteLocale)
        envp.append(replaceAll ? "LC_ALL=C.UTF-8" : "LC_CTYPE=C.UTF-8");
    // bwrap makes every namespace itself.
    const Isolation isolation = confined ? Isolation::None : availableIsolation();
    const IdMaps maps = idMaps();

    const std::string binaryName = argv.first();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    char **args = argv.data();
    char **environment = envp.data();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        runChild(binaryName.c_str(), args, environment, parent, devNull, isolation, maps);
    const int forkError = errno;
    ::close(devNull);
    if (pid < 0)
        throw OfficeEngineError(QStringLiteral("无法启动 LibreOffice 引擎：%1").arg(QString::fromLocal8Bit(std::strerror(forkError))));
    return pid;
}
