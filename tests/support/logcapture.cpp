/*
 * Chains a Qt message handler in front of the current one and stores each message in a list under
 * a mutex. Readers work on the copy lines() takes, and uninstall() leaves the stored lines in
 * place.
 */
#include "logcapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex mutex;
QList<LogCapture::Line> captured;
QtMessageHandler previous = nullptr;
bool installed = false;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker locker(&mutex);
        captured.append({type, text});
    }
    // Called after the lock is released: the mutex is not recursive, so a message logged inside
    // that handler would otherwise deadlock.
    if (previous)
        previous(type, context, text);
}

} // namespace

namespace LogCapture {

void install()
{
    // A second installation would store capture() as its own predecessor and recurse.
    if (installed)
        return;
    installed = true;
    previous = qInstallMessageHandler(capture);
}

void uninstall()
{
    if (!installed)
        return;
    installed = false;
    qInstallMessageHandler(previous);
    previous = nullptr;
}

void clear()
{
    QMutexLocker locker(&mutex);
    captured.clear();
}

QList<Line> lines()
{
    QMutexLocker locker(&mutex);
    return captured;
}

QStringList texts()
{
    QStringList result;
    for (const Line &line : lines())
        result << line.text;
    return result;
}

int count(const QString &needle)
{
    int result = 0;
    for (const Line &line : lines())
        result += line.text.contains(needle) ? 1 : 0;
    return result;
}

QStringList startingWith(const QString &prefix)
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.text.startsWith(prefix))
            result << line.text;
    }
    return result;
}

} // namespace LogCapture
