#pragma once

#include <QElapsedTimer>

#include <functional>

class QObject;

// At most one log line per interval for an event that may come in floods:
// the first is written at once, the ones held back after it are counted and
// written as one line when the interval is over.
class LogThrottle
{
public:
    // Writes the line for `count` events.
    using Write = std::function<void(int count)>;

    // The timer that writes the held-back count runs in `context`, which
    // must live as long as this object.
    LogThrottle(QObject *context, Write write, int intervalMsec = 1000);

    void note();

private:
    void flush();

    QObject *m_context;
    Write m_write;
    int m_intervalMsec;
    int m_held = 0;
    bool m_flushPending = false;
    QElapsedTimer m_sinceLine;
};

// At most `lines` lines per interval from a source that may flood (a page's
// console): take() says whether this one is written. The ones beyond are
// counted, and the count is told once the interval is over.
class LogBudget
{
public:
    using Suppressed = std::function<void(int count)>;

    // The timer that tells the count runs in `context`, which must live as
    // long as this object.
    LogBudget(QObject *context, Suppressed suppressed, int lines, int intervalMsec);

    bool take();

private:
    void endInterval();

    QObject *m_context;
    Suppressed m_suppressed;
    int m_lines;
    int m_intervalMsec;
    int m_taken = 0;
    int m_held = 0;
    QElapsedTimer m_interval;
};
