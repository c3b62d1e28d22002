#pragma once

#include <QString>
#include <QtGlobal>

// What of the machine this process may use, as the kernel tells it: the
// cores its CPU affinity and its cgroup's CPU quota leave it, and the
// memory that MemAvailable and its cgroup's memory limit leave it. Qt's
// idealThreadCount() counts the machine's cores, taskset or a container's
// quota notwithstanding.
class MachineShare
{
public:
    // This process's share, read now.
    static MachineShare current();
    // The share the files below `root` describe ("proc/self/cgroup",
    // "proc/meminfo", "sys/fs/cgroup/…") for a process whose affinity
    // allows `affinityCores` cores. A file that is missing or does not
    // read limits nothing.
    static MachineShare read(const QString &root, int affinityCores);

    // At least 1.
    int cores() const { return m_cores; }
    // Bytes new processes may take; -1 when nothing says.
    qint64 memory() const { return m_memory; }

    // What one engine takes, with room for a document that grows it: a
    // LibreOffice engine holds about 165 MB resident on small documents;
    // at the peak of a batch of real ones, eight hold 2.1 to 2.4 GB and
    // twelve 3.2 GB (the pages they share counted in each), a single one
    // up to 570 MB.
    static constexpr qint64 EngineBytes = 320ll * 1024 * 1024;
    // How many engines to run side by side on this share: one per core, as
    // many as the memory holds; at least 1.
    int engines() const;

private:
    MachineShare(int cores, qint64 memory)
        : m_cores(cores)
        , m_memory(memory)
    {
    }

    int m_cores;
    qint64 m_memory;
};
