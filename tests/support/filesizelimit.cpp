/*
 * Lowers only the soft limit, which a process may raise back up to its unchanged hard limit.
 */
#include "filesizelimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
    rlimit lowered = m_saved;
    lowered.rlim_cur = bytes;
    m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &lowered) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_saved);
}
