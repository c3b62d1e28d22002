#include "EngineSandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <optional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr qint64 MiB = 1024 * 1024;
// The user "nobody" of Debian: who the engine is inside when we are root.
constexpr uint NobodyId = 65534;

std::atomic<bool> enabled{true};

QMutex &budgetMutex()
{
    static QMutex mutex;
    return mutex;
}

EngineSandbox::Budget &currentBudget()
{
    static EngineSandbox::Budget budget = EngineSandbox::defaultBudget();
    return budget;
}

QString hostHome()
{
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QString() : QFile::decodeName(home);
}

// What a program of the system needs to be found and loaded: /usr, and the
// top-level names that merged-/usr systems keep as links into it.
void addSystem(QStringList &args)
{
    args << QStringLiteral("--ro-bind") << QStringLiteral("/usr") << QStringLiteral("/usr");
    for (const char *name : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QString path = QLatin1Char('/') + QLatin1String(name);
        const QFileInfo info(path);
        if (info.isSymLink())
            args << QStringLiteral("--symlink") << info.symLinkTarget() << path;
        else if (info.isDir())
            args << QStringLiteral("--ro-bind") << path << path;
    }
    // fontconfig's settings and caches (without them every start would
    // scan every font), LibreOffice's settings and shared extensions, the
    // loader cache, the time zone for the dates in a PDF, and the paper size
    // of a page the document does not size (plain text, some RTF): without
    // it, Letter where the machine says A4.
    for (const char *path : {"/etc/fonts", "/etc/libreoffice", "/etc/ld.so.cache", "/etc/localtime", "/etc/papersize",
                             "/etc/libpaper.d", "/var/cache/fontconfig", "/var/spool/libreoffice"})
        args << QStringLiteral("--ro-bind-try") << QLatin1String(path) << QLatin1String(path);
}

// The user's own fonts are part of how a document looks; they are shown
// where fontconfig looks for them under the engine's home, read-only.
void addUserFonts(QStringList &args)
{
    const QString home = hostHome();
    if (home.isEmpty())
        return;
    const QString inside = EngineSandbox::insideFolder() + QStringLiteral("/home");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const QString data = dataHome.isEmpty() ? home + QStringLiteral("/.local/share") : QFile::decodeName(dataHome);
    const QString config = configHome.isEmpty() ? home + QStringLiteral("/.config") : QFile::decodeName(configHome);
    const QList<QPair<QString, QString>> binds{
        {home + QStringLiteral("/.fonts"), inside + QStringLiteral("/.fonts")},
        {data + QStringLiteral("/fonts"), inside + QStringLiteral("/.local/share/fonts")},
        {config + QStringLiteral("/fontconfig"), inside + QStringLiteral("/.config/fontconfig")},
    };
    for (const auto &bind : binds) {
        if (QFileInfo(bind.first).isDir())
            args << QStringLiteral("--ro-bind") << bind.first << bind.second;
    }
}

// A LibreOffice installed outside /usr (TDF's builds go to /opt): its tree
// when the program is in LibreOffice's "program" folder, else the
// program's own folder.
void addInstallation(QStringList &args, const QString &program)
{
    // As named, not as resolved: the program may be reached through links.
    const QDir folder = QFileInfo(program).absolutePath();
    const QString tree = folder.dirName() == QLatin1String("program")
                             ? QDir::cleanPath(folder.absolutePath() + QStringLiteral("/.."))
                             : folder.absolutePath();
    if (tree.isEmpty() || tree == QStringLiteral("/") || tree == QStringLiteral("/usr") || tree.startsWith(QStringLiteral("/usr/")))
        return;
    args << QStringLiteral("--ro-bind") << tree << tree;
}

struct ProbeResult
{
    bool ok = false;
    QString detail;
};

// Runs argv with stdout on /dev/null, collecting stderr.
ProbeResult runQuietly(const QStringList &arguments)
{
    std::vector<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {false, QString::fromLocal8Bit(std::strerror(errno))};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return {false, QString::fromLocal8Bit(std::strerror(spawned))};
    }
    QByteArray errors;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        if (errors.size() < 4096)
            errors.append(buffer, static_cast<int>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, QString::fromLocal8Bit(errors).trimmed()};
}

QString probe()
{
    const QString bwrap = EngineSandbox::bwrapPath();
    if (bwrap.isEmpty())
        return QStringLiteral("找不到 bubblewrap（bwrap）。请安装：apt-get install bubblewrap");
    // The same sandbox a run gets, around a program that does nothing.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarvel-probe-XXXXXX"));
    bool made = folder.isValid();
    for (const char *name : {"pipe", "profile", "tmp", "out", "in", "home"})
        made = made && QDir(folder.path()).mkpath(QLatin1String(name));
    if (!made || !EngineSandbox::prepare(folder.path()))
        return QStringLiteral("无法创建临时文件夹 %1").arg(QDir::tempPath());
    const QString program = QFileInfo(QStringLiteral("/usr/bin/true")).isExecutable() ? QStringLiteral("/usr/bin/true")
                                                                                       : QStringLiteral("/bin/true");
    const ProbeResult result = runQuietly(EngineSandbox::command(folder.path(), program, {}));
    if (result.ok)
        return QString();
    const QString detail = result.detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(result.detail);
    return QStringLiteral("bubblewrap 无法创建隔离环境%1。请允许创建用户命名空间："
                          "sysctl -w kernel.unprivileged_userns_clone=1 user.max_user_namespaces=15000；"
                          "在容器中运行时，需允许容器内的程序创建命名空间")
        .arg(detail);
}

} // namespace

EngineSandbox::Budget EngineSandbox::defaultBudget()
{
    Budget budget;
    budget.memoryBytes = 2048 * MiB;
    budget.addressSpaceBytes = 8192 * MiB;
    budget.fileBytes = 1024 * MiB;
    budget.processes = 256;
    return budget;
}

void EngineSandbox::setBudget(const Budget &budget)
{
    QMutexLocker locker(&budgetMutex());
    currentBudget() = budget;
}

EngineSandbox::Budget EngineSandbox::budget()
{
    QMutexLocker locker(&budgetMutex());
    return currentBudget();
}

void EngineSandbox::setEnabled(bool on)
{
    enabled = on;
}

bool EngineSandbox::isEnabled()
{
    return enabled;
}

namespace {

// Set by tests in place of what the machine allows.
QMutex &reasonMutex()
{
    static QMutex mutex;
    return mutex;
}

std::optional<QString> &reasonForTesting()
{
    static std::optional<QString> reason;
    return reason;
}

} // namespace

QString EngineSandbox::unavailableReason()
{
    {
        QMutexLocker locker(&reasonMutex());
        if (reasonForTesting())
            return *reasonForTesting();
    }
    static const QString reason = probe();
    return reason;
}

void EngineSandbox::setUnavailableForTesting(const std::optional<QString> &reason)
{
    QMutexLocker locker(&reasonMutex());
    reasonForTesting() = reason;
}

QString EngineSandbox::refusal()
{
    return QStringLiteral("无法在隔离环境中启动 LibreOffice 引擎：%1。"
                          "若确需不隔离地转换（文档将能读取您的文件、访问网络），"
                          "可在 config.ini 的 [engine] 中设置 sandbox=off，或在命令行中加 --no-sandbox")
        .arg(unavailableReason());
}

QString EngineSandbox::offWarning()
{
    return QStringLiteral("LibreOffice 引擎未隔离运行（sandbox=off）：文档能读取您的文件、访问网络，且不受资源限制");
}

QString EngineSandbox::insideFolder()
{
    return QStringLiteral("/engine");
}

QString EngineSandbox::insidePath(const QString &folder, const QString &outsidePath)
{
    if (outsidePath == folder)
        return insideFolder();
    if (outsidePath.startsWith(folder + QLatin1Char('/')))
        return insideFolder() + outsidePath.mid(folder.size());
    return outsidePath;
}

uint EngineSandbox::insideUserId()
{
    return ::geteuid() == 0 ? NobodyId : ::geteuid();
}

QString EngineSandbox::bwrapPath()
{
    static const QString path = QStandardPaths::findExecutable(QStringLiteral("bwrap"),
                                                               {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                                                QStringLiteral("/usr/local/bin")});
    return path;
}

QStringList EngineSandbox::command(const QString &folder, const QString &program, const QStringList &arguments)
{
    QStringList args{bwrapPath(),
                     // Every namespace, the user's included: no network, no
                     // other process, no shared memory, no host name.
                     QStringLiteral("--unshare-all"), QStringLiteral("--unshare-user"),
                     QStringLiteral("--die-with-parent"),
                     // No terminal to push input into.
                     QStringLiteral("--new-session"), QStringLiteral("--cap-drop"), QStringLiteral("ALL")};
    if (::geteuid() == 0) {
        args << QStringLiteral("--uid") << QString::number(NobodyId) << QStringLiteral("--gid")
             << QString::number(NobodyId);
    }
    addSystem(args);
    args << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev");
    // The engine's /tmp holds its pipes; the rest of the private folder is
    // its own as well.
    args << QStringLiteral("--bind") << folder + QStringLiteral("/pipe") << QStringLiteral("/tmp");
    // Its folders one by one, never the private folder itself: what the
    // engine makes in them it cannot make anywhere else, and the folders
    // themselves, mount points inside, it cannot swap for links. Held files
    // and the lock stay out of its sight.
    for (const char *name : {"profile", "tmp", "out", "in", "home"}) {
        args << QStringLiteral("--bind") << folder + QLatin1Char('/') + QLatin1String(name)
             << insideFolder() + QLatin1Char('/') + QLatin1String(name);
    }
    // Who the engine is: LibreOffice names its pipes after the user it
    // finds there.
    for (const char *name : {"passwd", "group"}) {
        args << QStringLiteral("--ro-bind") << folder + QStringLiteral("/etc/") + QLatin1String(name)
             << QStringLiteral("/etc/") + QLatin1String(name);
    }
    addUserFonts(args);
    addInstallation(args, program);
    args << QStringLiteral("--chdir") << insideFolder();

    // The budget is the engine's own: set inside the user namespace, a
    // process count covers the sandbox's processes alone.
    const Budget limits = budget();
    args << QStringLiteral("--") << QStringLiteral("/usr/bin/prlimit");
    if (limits.addressSpaceBytes > 0)
        args << QStringLiteral("--as=%1").arg(limits.addressSpaceBytes);
    if (limits.fileBytes > 0)
        args << QStringLiteral("--fsize=%1").arg(limits.fileBytes);
    if (limits.processes > 0)
        args << QStringLiteral("--nproc=%1").arg(limits.processes);
    // No core files of the engine in its folder.
    args << QStringLiteral("--core=0") << program << arguments;
    return args;
}

bool EngineSandbox::prepare(const QString &folder)
{
    const QString id = QString::number(insideUserId());
    const QString gid = QString::number(::geteuid() == 0 ? NobodyId : ::getegid());
    const QByteArray passwd = QStringLiteral("tarvel:x:%1:%2::%3/home:/usr/sbin/nologin\n")
                                  .arg(id, gid, insideFolder())
                                  .toUtf8();
    const QByteArray group = QStringLiteral("tarvel:x:%1:\n").arg(gid).toUtf8();
    const QByteArray etc = QFile::encodeName(folder + QStringLiteral("/etc"));
    if (::mkdir(etc.constData(), 0755) != 0 && errno != EEXIST)
        return false;
    const int dir = ::open(etc.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    bool ok = true;
    const QPair<const char *, QByteArray> files[] = {{"passwd", passwd}, {"group", group}};
    for (const auto &file : files) {
        // Made anew, never written through what is there.
        ::unlinkat(dir, file.first, 0);
        const int fd = ::openat(dir, file.first, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        ok = ok && fd >= 0 && ::write(fd, file.second.constData(), size_t(file.second.size())) == file.second.size();
        if (fd >= 0)
            ::close(fd);
    }
    ::close(dir);
    return ok;
}

QString EngineSandbox::takeFile(const QString &folder, const QString &path)
{
    // Moved out of the engine's sight, then looked at: a link or a pipe
    // the engine put there instead of a file goes, unread.
    const QString held = folder + QStringLiteral("/held/") + QFileInfo(path).fileName();
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(held);
    if (::rename(from.constData(), to.constData()) != 0)
        return QString();
    struct stat info;
    if (::lstat(to.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ::unlink(to.constData());
        return QString();
    }
    return held;
}

QString EngineSandbox::handIn(const QString &folder, const QString &name, const QString &document)
{
    // Made out of the engine's sight, then moved in whole under a name the
    // engine may have taken: rename replaces a link there, never what it
    // points to, and fails on a folder of the engine's.
    const QString held = folder + QStringLiteral("/held/") + name;
    const QString staged = held + QLatin1Char('/') + QFileInfo(document).fileName();
    const QString inside = folder + QStringLiteral("/in/") + name;
    if (!QDir().mkpath(held) || !QFile::copy(document, staged)
        || ::rename(QFile::encodeName(held).constData(), QFile::encodeName(inside).constData()) != 0) {
        QDir(held).removeRecursively();
        return QString();
    }
    return inside + QLatin1Char('/') + QFileInfo(document).fileName();
}

void EngineSandbox::takeBack(const QString &folder, const QString &name)
{
    const QString held = folder + QStringLiteral("/held/") + name;
    if (::rename(QFile::encodeName(folder + QStringLiteral("/in/") + name).constData(), QFile::encodeName(held).constData()) != 0)
        return;
    // What came back may be a link the engine made: the link goes, not
    // what it names.
    if (QFileInfo(held).isSymLink())
        QFile::remove(held);
    else
        QDir(held).removeRecursively();
}

namespace {

// Process `pid` and every process it started, as /proc shows them.
std::vector<qint64> processTree(qint64 pid)
{
    std::vector<qint64> tree;
    std::vector<qint64> pending{pid};
    // A sandbox holds a handful of processes; the bound stops a loop on a
    // PID that was reused meanwhile.
    while (!pending.empty() && tree.size() < 4096) {
        const qint64 current = pending.back();
        pending.pop_back();
        tree.push_back(current);
        QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(current), QDir::Dirs | QDir::NoDotAndDotDot);
        while (tasks.hasNext()) {
            QFile children(tasks.next() + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.readAll().split(' ')) {
                bool ok = false;
                const qint64 childPid = child.trimmed().toLongLong(&ok);
                if (ok && childPid > 0)
                    pending.push_back(childPid);
            }
        }
    }
    return tree;
}

} // namespace

qint64 EngineSandbox::residentBytes(qint64 pid)
{
    static const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 total = 0;
    for (qint64 process : processTree(pid)) {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(process));
        if (!statm.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = statm.readLine().split(' ');
        if (fields.size() > 1)
            total += fields.at(1).toLongLong() * pageSize;
    }
    return total;
}

qint64 EngineSandbox::writtenBytes(qint64 pid)
{
    qint64 total = 0;
    for (qint64 process : processTree(pid)) {
        QFile io(QStringLiteral("/proc/%1/io").arg(process));
        if (!io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("wchar:"))
                total += line.mid(6).trimmed().toLongLong();
        }
    }
    return total;
}

bool EngineSandbox::holdsFileAtBudget(const QString &folder)
{
    const qint64 limit = budget().fileBytes;
    if (limit <= 0 || folder.isEmpty())
        return false;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        if (files.fileInfo().size() >= limit)
            return true;
    }
    return false;
}
