#include "MachineShare.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QThread>

#include <cmath>
#include <optional>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<qint64> number(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The process's cgroup v2 folder and every one above it up to the
// hierarchy's root below `cgroupRoot`, the process's own first; none when
// /proc/self/cgroup names no v2 group. A limit anywhere on the way holds.
QStringList cgroupChain(const QByteArray &selfCgroup, const QString &cgroupRoot)
{
    for (const QByteArray &line : selfCgroup.split('\n')) {
        // "0::/user.slice/…": the unified hierarchy's line.
        if (!line.startsWith("0::"))
            continue;
        QStringList chain;
        QString path = QString::fromUtf8(line.mid(3)).trimmed();
        while (!path.isEmpty() && path != QLatin1String("/")) {
            chain << cgroupRoot + path;
            path = path.left(path.lastIndexOf(QLatin1Char('/')));
        }
        chain << cgroupRoot;
        return chain;
    }
    return QStringList();
}

// The cores cpu.max ("quota period", or "max period") allows, rounded up:
// engines that share a fraction of a core still use it. None for no quota.
std::optional<int> quotaCores(const QByteArray &cpuMax)
{
    const QList<QByteArray> fields = cpuMax.simplified().split(' ');
    const std::optional<qint64> quota = number(fields.value(0));
    const std::optional<qint64> period = number(fields.value(1));
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    return int(std::ceil(double(*quota) / double(*period)));
}

// The value of `key` in memory.stat's "key value" lines.
std::optional<qint64> statValue(const QByteArray &memoryStat, const QByteArray &key)
{
    for (const QByteArray &line : memoryStat.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 2 && fields.at(0) == key)
            return number(fields.at(1));
    }
    return std::nullopt;
}

// What memory.max leaves beside memory.current; none for "max". The
// group's page cache counts in memory.current, and its inactive part is
// given back before anything runs short: it is left too, as MemAvailable
// counts it.
std::optional<qint64> memoryLeft(const QString &folder)
{
    const std::optional<qint64> max = number(readFile(folder + QStringLiteral("/memory.max")));
    const std::optional<qint64> current = number(readFile(folder + QStringLiteral("/memory.current")));
    if (!max || !current)
        return std::nullopt;
    const qint64 cache = statValue(readFile(folder + QStringLiteral("/memory.stat")), "inactive_file").value_or(0);
    return qBound<qint64>(0, *max - *current + cache, *max);
}

std::optional<qint64> memAvailable(const QByteArray &meminfo)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        // "MemAvailable:   22257040 kB"
        const std::optional<qint64> kiB = number(line.mid(13).simplified().split(' ').value(0));
        if (kiB && *kiB >= 0)
            return *kiB * 1024;
    }
    return std::nullopt;
}

int affinityCores()
{
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return CPU_COUNT(&set);
#endif
    return QThread::idealThreadCount();
}

} // namespace

MachineShare MachineShare::current()
{
    return read(QStringLiteral("/"), affinityCores());
}

MachineShare MachineShare::read(const QString &root, int affinityCores)
{
    const QDir dir(root);
    int cores = affinityCores;
    std::optional<qint64> memory = memAvailable(readFile(dir.filePath(QStringLiteral("proc/meminfo"))));
    const QStringList chain = cgroupChain(readFile(dir.filePath(QStringLiteral("proc/self/cgroup"))),
                                          QDir::cleanPath(dir.filePath(QStringLiteral("sys/fs/cgroup"))));
    for (const QString &folder : chain) {
        if (const std::optional<int> quota = quotaCores(readFile(folder + QStringLiteral("/cpu.max"))))
            cores = qMin(cores, *quota);
        if (const std::optional<qint64> left = memoryLeft(folder))
            memory = memory ? qMin(*memory, *left) : *left;
    }
    return MachineShare(qMax(1, cores), memory.value_or(-1));
}

int MachineShare::engines() const
{
    // An engine converts on one core. More engines than cores gain little
    // on small documents and lose on large ones, whose time sets the
    // batch's when they share a core.
    qint64 count = m_cores;
    if (m_memory >= 0)
        count = qMin(count, m_memory / EngineBytes);
    return int(qMax<qint64>(1, count));
}
