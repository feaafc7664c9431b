/*
 * Judges a download from byte counts, disk figures and reply headers, and leaves acting on the
 * verdict to the caller. The static checks keep no state. Only the rate rule does: begin() zeroes
 * the count and starts a repeating timer, count() adds to it, and closeWindow() judges it at each
 * timeout until end() stops the timer.
 */
#include "transferguard.h"

#include <QNetworkReply>
#include <QStorageInfo>

#include "contentrange.h"

TransferGuard::TransferGuard(QObject *parent)
    : QObject(parent)
{
    m_window.setInterval(defaultRateWindowMsec);
    connect(&m_window, &QTimer::timeout, this, &TransferGuard::closeWindow);
}

QString TransferGuard::missingRoom(const QString &downloadPath, const QString &copyFolder, qint64 length,
                                   qint64 onDisk)
{
    // Retrying will not make room.
    const QStorageInfo storage(downloadPath);
    qint64 needed = length - onDisk;
    if (!copyFolder.isEmpty()) {
        const QStorageInfo copyStorage(copyFolder);
        // A copy folder on the same disk, or one whose disk cannot be determined, is charged to
        // the download's disk: with 40 of 100 MB there, 60 + 100 = 160 MB must be free.
        if (!copyStorage.isValid() || copyStorage == storage) {
            needed += length;
        } else if (copyStorage.isReady() && copyStorage.bytesAvailable() < length) {
            return QStringLiteral("%1 bytes free in %2, the copy of the installer needs %3")
                .arg(copyStorage.bytesAvailable()).arg(copyFolder).arg(length);
        }
    }
    if (needed > 0 && storage.isValid() && storage.isReady() && storage.bytesAvailable() < needed) {
        return QStringLiteral("%1 bytes free in %2, the installer needs %3 more")
            .arg(storage.bytesAvailable()).arg(downloadPath).arg(needed);
    }
    return QString();
}

TransferGuard::Answer TransferGuard::judgeAnswer(const QNetworkReply *reply, qint64 askedFrom, qint64 length,
                                                 QString *fault)
{
    const int status = httpStatus(reply);
    if (status == 206) {
        const ContentRange range = ContentRange::parse(reply->rawHeader("Content-Range"));
        if (!range.valid || range.first != askedFrom) {
            *fault = QStringLiteral("range answered from %1, asked from %2").arg(range.first).arg(askedFrom);
            return Answer::Wrong;
        }
        // Another total is another file than the one the probe measured.
        if (range.total >= 0 && range.total != length) {
            *fault = QStringLiteral("range of a file of %1 bytes, probed %2").arg(range.total).arg(length);
            return Answer::Wrong;
        }
        return Answer::Keep;
    }
    // A 200 starts at byte 0, so appending it to a part already on disk would corrupt the file.
    if (status == 200)
        return askedFrom > 0 ? Answer::FromStart : Answer::Keep;
    return Answer::Discard;
}

int TransferGuard::fitting(qint64 fileBytes, qint64 length, int size)
{
    // The result never exceeds `size`, so the cast loses nothing: 990 of 1000 bytes on disk and 64
    // arriving give 10. `fileBytes` must not exceed `length`, or the result is negative.
    return int(qMin<qint64>(length - fileBytes, size));
}

QString TransferGuard::shortfall(qint64 fileSize, qint64 length)
{
    // A clean end short of the length (a close-delimited answer cut off).
    if (fileSize == length)
        return QString();
    return QStringLiteral("ended at %1 of %2 bytes").arg(fileSize).arg(length);
}

void TransferGuard::setMinimumRate(qint64 minimumBytes, int windowMsec)
{
    m_minimumWindowBytes = minimumBytes;
    m_window.setInterval(windowMsec);
}

void TransferGuard::begin()
{
    m_windowBytes = 0;
    m_window.start();
}

void TransferGuard::count(qint64 bytes)
{
    m_windowBytes += bytes;
}

void TransferGuard::end()
{
    m_window.stop();
}

void TransferGuard::closeWindow()
{
    // Exactly the minimum passes. After a slow window the timer runs on and the count is kept, so
    // the receiver has to call end().
    if (m_windowBytes < m_minimumWindowBytes) {
        emit tooSlow(QStringLiteral("%1 bytes in %2 ms, under the minimum of %3")
                         .arg(m_windowBytes).arg(m_window.interval()).arg(m_minimumWindowBytes));
        return;
    }
    m_windowBytes = 0;
}
