#include "BrokenPipeIgnored.h"

BrokenPipeIgnored::BrokenPipeIgnored()
{
#ifdef Q_OS_UNIX
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    m_set = ::sigaction(SIGPIPE, &ignore, &m_previous) == 0;
#endif
}

BrokenPipeIgnored::~BrokenPipeIgnored()
{
#ifdef Q_OS_UNIX
    if (m_set)
        ::sigaction(SIGPIPE, &m_previous, nullptr);
#endif
}
