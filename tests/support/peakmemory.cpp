/*
 * Takes the peak from the kernel's own count in /proc, so it covers the whole process and not one
 * allocator.
 */
#include "peakmemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

qint64 peakResidentKiB(bool reset)
{
    if (reset) {
        // Linux: "5" resets the peak to the current size.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            return -1;
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A line such as "VmHWM:  5120 kB" loses its six-character label and gives 5120.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
