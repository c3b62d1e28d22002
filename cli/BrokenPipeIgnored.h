#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

// While it lives, a write to a pipe whose reader has gone fails with EPIPE
// instead of killing the process: the job can then stop as on Ctrl-C,
// finishing or dropping the document in hand and ending its engine. Does
// nothing where there is no SIGPIPE: a write to a closed pipe fails and
// says so.
class BrokenPipeIgnored
{
public:
    BrokenPipeIgnored();
    ~BrokenPipeIgnored();
    BrokenPipeIgnored(const BrokenPipeIgnored &) = delete;
    BrokenPipeIgnored &operator=(const BrokenPipeIgnored &) = delete;

private:
#ifdef Q_OS_UNIX
    struct sigaction m_previous = {};
    bool m_set = false;
#endif
};
