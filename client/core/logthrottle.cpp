#include "logthrottle.h"

#include <QTimer>

#include <utility>

LogThrottle::LogThrottle(QObject *context, Write write, int intervalMsec)
    : m_context(context)
    , m_write(std::move(write))
    , m_intervalMsec(intervalMsec)
{
}

void LogThrottle::note()
{
    ++m_held;
    if (!m_sinceLine.isValid() || m_sinceLine.elapsed() >= m_intervalMsec) {
        flush();
        return;
    }
    // The first one held back makes sure the count is told once the interval is over.
    if (!m_flushPending) {
        m_flushPending = true;
        QTimer::singleShot(int(m_intervalMsec - m_sinceLine.elapsed()), m_context, [this] {
            m_flushPending = false;
            flush();
        });
    }
}

void LogThrottle::flush()
{
    if (m_held == 0)
        return;
    m_write(m_held);
    m_held = 0;
    m_sinceLine.start();
}

LogBudget::LogBudget(QObject *context, Suppressed suppressed, int lines, int intervalMsec)
    : m_context(context)
    , m_suppressed(std::move(suppressed))
    , m_lines(lines)
    , m_intervalMsec(intervalMsec)
{
}

bool LogBudget::take()
{
    if (!m_interval.isValid() || (m_held == 0 && m_interval.elapsed() >= m_intervalMsec)) {
        m_interval.start();
        m_taken = 0;
    }
    if (m_taken < m_lines) {
        ++m_taken;
        return true;
    }
    // The first one held back makes sure the count is told once the interval is over.
    if (m_held++ == 0)
        QTimer::singleShot(int(qMax<qint64>(0, m_intervalMsec - m_interval.elapsed())), m_context,
                           [this] { endInterval(); });
    return false;
}

void LogBudget::endInterval()
{
    const int held = m_held;
    m_held = 0;
    m_taken = 0;
    m_interval.start();
    m_suppressed(held);
}
