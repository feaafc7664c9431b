#include "downloadmanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QNetworkRequest>
#include <QTimer>

#include "byteunits.h"
#include "constants.h"
#include "contentrange.h"
#include "deployment_config.h"
#include "installerfile.h"
#include "logtext.h"
#include "updatelog.h"

namespace {

constexpr int requestTimeoutMsec = 10000;
// Read-ahead bound: the transfer streams through this much memory at most.
constexpr qint64 transferBufferBytes = 1024 * 1024;
// Over TLS Qt hands the data over in record-sized pieces; with a bound past
// about 96 KiB each piece costs far more copying (measured: twice the CPU time
// at 1 MiB as at 64 KiB, and half of curl's speed).
constexpr qint64 tlsTransferBufferBytes = 64 * 1024;

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_probe(&m_networkManager)
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    m_probe.setMaximumLength(ZEL_MAX_INSTALLER_BYTES);
    connect(&m_probe, &LengthProbe::measured, this, &DownloadManager::probeMeasured);
    connect(&m_probe, &LengthProbe::failed, this, &DownloadManager::probeFailed);
    connect(&m_guard, &TransferGuard::tooSlow, this, [this](const QString &reason) {
        if (m_downloadReply)
            failTransfer(reason);
    });
    m_reportTimer.setInterval(reportIntervalMsec);
    connect(&m_reportTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Receiving)
            reportProgress();
    });
}

DownloadManager::~DownloadManager()
{
    pause();
    m_probe.cancel();
}

bool DownloadManager::isBusy() const
{
    // A transfer that has reported its failure is about to finish: a call
    // right after error() is taken, and its probe runs once that is done.
    const bool transferEnding = m_downloadReply && m_downloadReply->error() != QNetworkReply::NoError;
    return (m_phase != Phase::Idle && !transferEnding) || !m_urlQueue.isEmpty();
}

void DownloadManager::setMinimumRate(qint64 minimumBytes, int windowMsec)
{
    m_guard.setMinimumRate(minimumBytes, windowMsec);
}

void DownloadManager::setMaximumLength(qint64 bytes)
{
    m_probe.setMaximumLength(bytes);
}

void DownloadManager::download(QStringList urlList, QString downloadPath)
{
    // A second call while an entry is on its way (the retry control during an
    // automatic retry) must not start a competing probe on the same file.
    if (isBusy()) {
        qCDebug(lcUpdate) << downloadLogPrefix << "download already running, request ignored";
        return;
    }
    m_lastErrorFinal = false;

    m_fileName = installerFileName(latestVersionNum);
    m_downloadPath = downloadPath;

    QDir dir(downloadPath);
    if (!dir.exists())
        dir.mkpath(dir.absolutePath());

    for (const QString &text : urlList)
        start(QUrl::fromEncoded(text.toLocal8Bit(), QUrl::TolerantMode));

    if (m_urlQueue.isEmpty())
        QTimer::singleShot(0, this, &DownloadManager::finished);
}

void DownloadManager::start(QUrl url)
{
    if (m_urlQueue.isEmpty())
        QTimer::singleShot(0, this, &DownloadManager::startNextDownload);
    m_urlQueue.enqueue(url);
}

QString DownloadManager::saveFileName(QUrl url)
{
    const QString name = QFileInfo(url.path(QUrl::FullyDecoded)).fileName();
    return name.isEmpty() ? QStringLiteral("download") : name;
}

void DownloadManager::pause()
{
    if (m_downloadReply && m_downloadReply->isRunning()) {
        // The abort reports the cancellation synchronously: error() and the
        // end of the transfer come before speedChanged.
        m_downloadReply->abort();
        emit speedChanged(0.0);
    }
}

QNetworkRequest DownloadManager::makeRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    // Lengths and ranges must count the file's own bytes, not a compressed form.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Also bounds a server that accepts the connection and then stays silent.
    request.setTransferTimeout(requestTimeoutMsec);
    return request;
}

void DownloadManager::startNextDownload()
{
    // The entry on its way calls back here when it is done.
    if (m_phase != Phase::Idle)
        return;

    if (m_urlQueue.isEmpty()) {
        emit finished();
        return;
    }

    const QUrl url = m_urlQueue.head();

    if (!m_probe.start(makeRequest(url), m_downloadPath + m_fileName + QLatin1String(".prepare"))) {
        qCDebug(lcUpdate, "Problem opening save file '%s' for download '%s': %s\n",
                          (m_fileName + QLatin1String(".prepare")).toLocal8Bit().constData(),
                          url.toEncoded().constData(),
                          m_probe.markerError().toLocal8Bit().constData());
        failEntry(QStringLiteral("probe marker not opened"));
        return;
    }
    m_phase = Phase::Probing;
}

// An entry that cannot be fetched leaves the queue with error(), so that the
// dialog shows the failure and retries instead of waiting for ever; a final
// failure is one that no retry in this run can mend.
void DownloadManager::failEntry(const QString &reason, bool headQueued, Failure failure)
{
    Q_ASSERT(m_phase == Phase::Idle);
    qCDebug(lcUpdate) << downloadLogPrefix << "download failed:" << reason;
    if (headQueued && !m_urlQueue.isEmpty())
        m_urlQueue.dequeue();
    m_lastErrorFinal = failure == Failure::Final;
    emit error();
    startNextDownload();
}

void DownloadManager::probeMeasured(qint64 length)
{
    Q_ASSERT(m_phase == Phase::Probing);
    Q_ASSERT(!m_downloadReply);
    m_phase = Phase::Idle;
    if (m_urlQueue.isEmpty()) {
        emit finished();
        return;
    }
    m_contentLength = length;
    qCDebug(lcUpdate) << downloadLogPrefix << "total size: " << m_contentLength;
    beginTransfer(m_urlQueue.dequeue());
}

void DownloadManager::probeFailed(const QString &reason, bool final)
{
    Q_ASSERT(m_phase == Phase::Probing);
    m_phase = Phase::Idle;
    failEntry(reason, true, final ? Failure::Final : Failure::Retry);
}

// The entry has left the queue and its length is known: resume the file on
// disk, or find it complete already.
void DownloadManager::beginTransfer(const QUrl &url)
{
    Q_ASSERT(m_phase == Phase::Idle && m_contentLength > 0);

    m_outputFile.setFileName(m_downloadPath + m_fileName);
    m_downloadedBytes = m_outputFile.size();
    qCDebug(lcUpdate) << downloadLogPrefix << "current size: " << m_downloadedBytes;

    // A file longer than the installer cannot be a part of it: start afresh.
    if (m_downloadedBytes > m_contentLength) {
        qCDebug(lcUpdate) << downloadLogPrefix << "partial file longer than the full length, discarded";
        if (!m_outputFile.remove()) {
            failEntry(QStringLiteral("partial file not removed: ") + m_outputFile.errorString(), false);
            return;
        }
        m_downloadedBytes = 0;
    }

    if (!roomForTransfer())
        return;

    if (m_downloadedBytes == m_contentLength) {
        startNextDownload();
        return;
    }

    if (!m_outputFile.open(QIODevice::Append)) {
        qCDebug(lcUpdate, "Problem opening save file '%s' for download '%s': %s\n",
                          m_fileName.toLocal8Bit().constData(), url.toEncoded().constData(),
                          m_outputFile.errorString().toLocal8Bit().constData());
        failEntry(QStringLiteral("installer file not opened"), false);
        return;
    }

    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(m_downloadedBytes).toLatin1());
    m_phase = Phase::Checking;
    m_writeFailed = false;
    m_fileBytes = m_downloadedBytes;
    m_reportedBytes = -1;
    m_downloadReply = m_networkManager.get(request);
    // Without a bound the network thread reads ahead of the disk and holds
    // the rest of the file in memory.
    m_downloadReply->setReadBufferSize(url.scheme() == QLatin1String("https") ? tlsTransferBufferBytes
                                                                             : transferBufferBytes);

    connect(m_downloadReply, &QNetworkReply::downloadProgress, this, &DownloadManager::downloadProgress);
    connect(m_downloadReply, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &DownloadManager::downloadReadyRead);
    connect(m_downloadReply, &QNetworkReply::errorOccurred, this, &DownloadManager::downloadError);

    qCDebug(lcUpdate, "Downloading %s...\n", url.toEncoded().constData());
    m_speedClock.start();
    m_guard.begin();
    m_reportTimer.start();
}

bool DownloadManager::roomForTransfer()
{
    const QString missing = TransferGuard::missingRoom(m_downloadPath, m_copyFolder, m_contentLength, m_downloadedBytes);
    if (missing.isEmpty())
        return true;
    failEntry(missing, false, Failure::Final);
    return false;
}

bool DownloadManager::isTransferring() const
{
    return m_phase == Phase::Checking || m_phase == Phase::Receiving || m_phase == Phase::Refusing;
}

// Judges the answer at its first data: it must carry the asked bytes of a
// file of the probed length. False when the transfer was stopped.
bool DownloadManager::acceptTransferAnswer()
{
    Q_ASSERT(m_phase == Phase::Checking);
    QString fault;
    switch (TransferGuard::judgeAnswer(m_downloadReply, m_downloadedBytes, m_contentLength, &fault)) {
    case TransferGuard::Answer::Wrong:
        failTransfer(fault);
        return false;
    case TransferGuard::Answer::FromStart:
        // The whole file instead of the rest: keep nothing of the old part.
        qCDebug(lcUpdate) << downloadLogPrefix << "whole file answered to a range, starting from 0";
        if (!m_outputFile.resize(0)) {
            failTransfer(QStringLiteral("partial file not truncated: ") + m_outputFile.errorString());
            return false;
        }
        m_downloadedBytes = 0;
        m_fileBytes = 0;
        m_phase = Phase::Receiving;
        return true;
    case TransferGuard::Answer::Keep:
        m_phase = Phase::Receiving;
        return true;
    case TransferGuard::Answer::Discard:
        // Any other answer's body (an error page) never reaches the file.
        m_phase = Phase::Refusing;
        return true;
    }
    return true;
}

void DownloadManager::failTransfer(const QString &reason)
{
    qCDebug(lcUpdate) << downloadLogPrefix << "transfer stopped:" << reason;
    m_phase = Phase::Refusing;
    m_downloadReply->abort();
}

// Appends what fits below the probed length; the rest is cut. False with
// `fault` set when a byte was cut or the write failed.
bool DownloadManager::appendWithinLength(const QByteArray &data, QString *fault)
{
    Q_ASSERT(m_phase == Phase::Receiving);
    const int fits = TransferGuard::fitting(m_fileBytes, m_contentLength, data.size());
    if (fits > 0) {
        const qint64 written = m_outputFile.write(data.constData(), fits);
        if (written > 0)
            m_fileBytes += written;
        if (written != fits || !m_outputFile.flush()) {
            // A full disk stays full for the retry; the part goes, which
            // gives its room back.
            *fault = QStringLiteral("write failed: ") + m_outputFile.errorString();
            m_writeFailed = true;
            m_lastErrorFinal = true;
            return false;
        }
    }
    if (fits < data.size()) {
        qCDebug(lcUpdate) << downloadLogPrefix << "downloadedBytes == contentLength abort...";
        *fault = QStringLiteral("answer longer than the file's %1 bytes, cut there").arg(m_contentLength);
        return false;
    }
    return true;
}

void DownloadManager::downloadReadyRead()
{
    if (!m_downloadReply || sender() != m_downloadReply)
        return;
    Q_ASSERT(isTransferring());

    if (m_phase == Phase::Checking && !acceptTransferAnswer())
        return;

    const QByteArray data = m_downloadReply->readAll();
    m_guard.count(data.size());
    QString fault;
    if (m_phase == Phase::Receiving && !appendWithinLength(data, &fault)) {
        failTransfer(fault);
        return;
    }
    // The first bytes show at once; the timer reports the rest.
    if (m_phase == Phase::Receiving && m_reportedBytes < 0)
        reportProgress();
}

// The reply's own progress signal is rate-limited by Qt and drops a report
// that comes too soon after the last one, with none to follow: a first burst
// stayed unreported until the next data came, seconds later on a throttled
// line. It only serves to judge the answer; the reports are the manager's.
void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    Q_UNUSED(bytesReceived)
    Q_UNUSED(bytesTotal)
    if (!m_downloadReply || sender() != m_downloadReply)
        return;
    Q_ASSERT(isTransferring());
    if (m_phase == Phase::Checking)
        acceptTransferAnswer();
}

void DownloadManager::reportProgress()
{
    Q_ASSERT(m_phase == Phase::Receiving);
    // Bytes per second of this transfer (the resumed part does not count),
    // over at least a second: the first chunk, a moment after the request,
    // is no rate.
    const qint64 received = m_fileBytes - m_downloadedBytes;
    const double seconds = qMax<qint64>(m_speedClock.elapsed(), 1000) / 1000.0;
    m_reportedBytes = m_fileBytes;
    emit statusChanged(m_fileBytes, m_contentLength, formatByteRate(double(received) / seconds));
}

void DownloadManager::downloadFinished()
{
    QNetworkReply *reply = m_downloadReply;
    if (!reply || sender() != reply)
        return;
    Q_ASSERT(isTransferring());
    m_guard.end();
    m_reportTimer.stop();

    // What arrived after the last readyRead (a cut connection, the bounded
    // read buffer) belongs to the file too, once the answer was accepted.
    QString fault;
    if (m_phase == Phase::Receiving && reply->bytesAvailable() > 0)
        appendWithinLength(reply->readAll(), &fault);
    // The last report holds what the file holds. After a network error it
    // came before error() (downloadError): one now would cover the failure.
    if (m_phase == Phase::Receiving && reply->error() == QNetworkReply::NoError && m_fileBytes != m_reportedBytes)
        reportProgress();
    m_outputFile.close();

    const int status = httpStatus(reply);
    const bool networkError = reply->error() != QNetworkReply::NoError;
    if (networkError) {
        // It holds the server's reason phrase, which is the server's text.
        fault = LogText::escaped(reply->errorString());
    } else if (fault.isEmpty()) {
        if (m_phase != Phase::Receiving || (status != 200 && status != 206))
            fault = QStringLiteral("HTTP status %1").arg(status);
        else
            // Short of the length, the part stays for the next resume.
            fault = TransferGuard::shortfall(m_outputFile.size(), m_contentLength);
    }
    if (fault.isEmpty())
        qCDebug(lcUpdate, "Succeeded.\n");
    else
        qCDebug(lcUpdate, "Failed: %s\n", fault.toLocal8Bit().constData());

    // The server refuses the range: the part on disk does not belong to the
    // file it serves now, so the next attempt starts from 0.
    if (status == 416) {
        qCDebug(lcUpdate) << downloadLogPrefix << "range refused, partial file discarded";
        m_outputFile.remove();
    }
    if (m_writeFailed) {
        qCDebug(lcUpdate) << downloadLogPrefix << "write failed, partial file removed";
        m_outputFile.remove();
    }

    reply->deleteLater();
    m_downloadReply = nullptr;
    m_phase = Phase::Idle;

    // A network error was reported when it happened.
    if (!fault.isEmpty() && !networkError)
        emit error();

    startNextDownload();
}

void DownloadManager::downloadError(QNetworkReply::NetworkError code)
{
    if (!m_downloadReply || sender() != m_downloadReply)
        return;
    Q_ASSERT(isTransferring());
    qCDebug(lcUpdate) << "DownloadManager::downloadError code: " << code;
    if (m_phase == Phase::Receiving && m_fileBytes != m_reportedBytes)
        reportProgress();
    emit error();
}
