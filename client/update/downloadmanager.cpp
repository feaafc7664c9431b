#include "downloadmanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QTimer>

#include "byteunits.h"
#include "constants.h"
#include "deployment_config.h"
#include "installerfile.h"
#include "logtext.h"
#include "updatelog.h"

namespace {

constexpr int requestTimeoutMsec = 10000;
// Read-ahead bounds: the transfer streams through this much memory at most,
// and the length probe, aborted at its headers, fetches little more.
constexpr qint64 transferBufferBytes = 1024 * 1024;
// Over TLS Qt hands the data over in record-sized pieces; with a bound past
// about 96 KiB each piece costs far more copying (measured: twice the CPU time
// at 1 MiB as at 64 KiB, and half of curl's speed).
constexpr qint64 tlsTransferBufferBytes = 64 * 1024;
constexpr qint64 probeBufferBytes = 64 * 1024;
// The probe asks for the first byte only: a plain GET, even aborted at its
// headers, lets a fast server push megabytes into the socket first.
const char probeRange[] = "bytes=0-0";

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// "Content-Range: bytes FIRST-LAST/TOTAL". The total is -1 when the server
// names none ("*").
struct ContentRange
{
    bool valid = false;
    qint64 first = -1;
    qint64 total = -1;
};

ContentRange parseContentRange(const QByteArray &header)
{
    ContentRange range;
    const QByteArray value = header.trimmed();
    const int dash = value.indexOf('-');
    const int slash = value.indexOf('/');
    if (!value.startsWith("bytes ") || dash < 0 || slash < dash)
        return range;
    bool firstOk = false;
    range.first = value.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    const QByteArray total = value.mid(slash + 1).trimmed();
    bool totalOk = total == "*";
    if (!totalOk)
        range.total = total.toLongLong(&totalOk);
    range.valid = firstOk && totalOk;
    return range;
}

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_maximumLength(ZEL_MAX_INSTALLER_BYTES)
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    m_rateTimer.setInterval(defaultRateWindowMsec);
    connect(&m_rateTimer, &QTimer::timeout, this, &DownloadManager::checkRate);
    m_reportTimer.setInterval(reportIntervalMsec);
    connect(&m_reportTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Receiving)
            reportProgress();
    });
}

DownloadManager::~DownloadManager()
{
    pause();
    if (m_phase == Phase::Probing)
        endProbe();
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
    m_minimumWindowBytes = minimumBytes;
    m_rateTimer.setInterval(windowMsec);
}

void DownloadManager::setMaximumLength(qint64 bytes)
{
    m_maximumLength = bytes;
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

    m_prepareFile.setFileName(m_downloadPath + m_fileName + QLatin1String(".prepare"));
    if (!m_prepareFile.open(QIODevice::WriteOnly)) {
        qCDebug(lcUpdate, "Problem opening save file '%s' for download '%s': %s\n",
                          (m_fileName + QLatin1String(".prepare")).toLocal8Bit().constData(),
                          url.toEncoded().constData(),
                          m_prepareFile.errorString().toLocal8Bit().constData());
        failEntry(QStringLiteral("probe marker not opened"));
        return;
    }

    m_phase = Phase::Probing;
    QNetworkRequest probe = makeRequest(url);
    probe.setRawHeader("Range", probeRange);
    m_prepareReply = m_networkManager.get(probe);
    m_prepareReply->setReadBufferSize(probeBufferBytes);
    // The headers are all the probe wants: ended there, it leaves the body
    // in the socket instead of pulling a good part of it first.
    connect(m_prepareReply, &QNetworkReply::metaDataChanged, this, &DownloadManager::prepareReadyRead);
    connect(m_prepareReply, &QNetworkReply::readyRead, this, &DownloadManager::prepareReadyRead);
    connect(m_prepareReply, &QNetworkReply::finished, this, &DownloadManager::prepareFinished);
}

// Whatever the probe's outcome, its reply and its marker file go.
void DownloadManager::endProbe()
{
    QNetworkReply *probe = m_prepareReply;
    m_prepareReply = nullptr;
    m_phase = Phase::Idle;
    if (probe) {
        probe->disconnect(this);
        if (probe->isRunning())
            probe->abort();
        probe->deleteLater();
    }
    m_prepareFile.remove();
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

// The installer's full length from the probe's answer; 0 with `fault` set
// when the answer names none that can be trusted or none that may be fetched.
qint64 DownloadManager::probedLength(QString *fault, Failure *failure) const
{
    *failure = Failure::Retry;
    // The length of an error page is not the installer's length.
    const int status = statusOf(m_prepareReply);
    qint64 length = 0;
    bool ok = false;
    if (status == 206) {
        // The first byte, of a file whose size the range names.
        const ContentRange range = parseContentRange(m_prepareReply->rawHeader("Content-Range"));
        ok = range.valid && range.first == 0;
        length = range.total;
    } else if (status == 200) {
        // A server without ranges answers the whole file.
        length = m_prepareReply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    } else {
        *fault = QStringLiteral("length probe answered with HTTP status %1").arg(status);
        return 0;
    }
    if (!ok || length <= 0) {
        qCDebug(lcUpdate) << "error";
        *fault = QStringLiteral("length probe without a usable Content-Length");
        return 0;
    }
    // Refused before a byte is written: an unbounded length fills the disk.
    if (length > m_maximumLength) {
        *fault = QStringLiteral("installer of %1 bytes refused, the maximum is %2").arg(length).arg(m_maximumLength);
        *failure = Failure::Final;
        return 0;
    }
    return length;
}

void DownloadManager::prepareReadyRead()
{
    if (!m_prepareReply || sender() != m_prepareReply)
        return;
    Q_ASSERT(m_phase == Phase::Probing);
    Q_ASSERT(!m_downloadReply);

    // A redirect that Qt follows is no answer yet.
    const int status = statusOf(m_prepareReply);
    if (status >= 300 && status < 400 && m_prepareReply->hasRawHeader("Location"))
        return;

    if (m_urlQueue.isEmpty()) {
        endProbe();
        emit finished();
        return;
    }

    QString fault;
    Failure failure = Failure::Retry;
    const qint64 length = probedLength(&fault, &failure);
    endProbe();
    if (length <= 0) {
        failEntry(fault, true, failure);
        return;
    }

    m_contentLength = length;
    qCDebug(lcUpdate) << downloadLogPrefix << "total size: " << m_contentLength;
    beginTransfer(m_urlQueue.dequeue());
}

void DownloadManager::prepareFinished()
{
    if (!m_prepareReply || sender() != m_prepareReply)
        return;
    Q_ASSERT(m_phase == Phase::Probing);
    // A probe that ends before its first data is handled has failed.
    const QString reason = m_prepareReply->error() != QNetworkReply::NoError
                               ? LogText::escaped(m_prepareReply->errorString())
                               : QStringLiteral("HTTP status %1 without a body").arg(statusOf(m_prepareReply));
    endProbe();
    failEntry(QStringLiteral("length probe failed: ") + reason);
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
    m_windowBytes = 0;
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
    m_rateTimer.start();
    m_reportTimer.start();
}

bool DownloadManager::roomForTransfer()
{
    // A disk without room fails the write only after a part of it, and the
    // hand-over's copy only after the whole download: both are refused
    // before the transfer. Retrying will not make room.
    const QStorageInfo storage(m_downloadPath);
    qint64 needed = m_contentLength - m_downloadedBytes;
    if (!m_copyFolder.isEmpty()) {
        const QStorageInfo copyStorage(m_copyFolder);
        if (!copyStorage.isValid() || copyStorage == storage) {
            needed += m_contentLength;
        } else if (copyStorage.isReady() && copyStorage.bytesAvailable() < m_contentLength) {
            failEntry(QStringLiteral("%1 bytes free in %2, the copy of the installer needs %3")
                          .arg(copyStorage.bytesAvailable()).arg(m_copyFolder).arg(m_contentLength),
                      false, Failure::Final);
            return false;
        }
    }
    if (needed > 0 && storage.isValid() && storage.isReady() && storage.bytesAvailable() < needed) {
        failEntry(QStringLiteral("%1 bytes free in %2, the installer needs %3 more")
                      .arg(storage.bytesAvailable()).arg(m_downloadPath).arg(needed),
                  false, Failure::Final);
        return false;
    }
    return true;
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
    const int status = statusOf(m_downloadReply);
    if (status == 206) {
        const ContentRange range = parseContentRange(m_downloadReply->rawHeader("Content-Range"));
        if (!range.valid || range.first != m_downloadedBytes) {
            failTransfer(QStringLiteral("range answered from %1, asked from %2").arg(range.first).arg(m_downloadedBytes));
            return false;
        }
        // Another total is another file than the one the probe measured.
        if (range.total >= 0 && range.total != m_contentLength) {
            failTransfer(QStringLiteral("range of a file of %1 bytes, probed %2").arg(range.total).arg(m_contentLength));
            return false;
        }
        m_phase = Phase::Receiving;
        return true;
    }
    if (status == 200) {
        if (m_downloadedBytes > 0) {
            // The whole file instead of the rest: keep nothing of the old part.
            qCDebug(lcUpdate) << downloadLogPrefix << "whole file answered to a range, starting from 0";
            if (!m_outputFile.resize(0)) {
                failTransfer(QStringLiteral("partial file not truncated: ") + m_outputFile.errorString());
                return false;
            }
            m_downloadedBytes = 0;
            m_fileBytes = 0;
        }
        m_phase = Phase::Receiving;
        return true;
    }
    // Any other answer's body (an error page) never reaches the file.
    m_phase = Phase::Refusing;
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
    const qint64 room = m_contentLength - m_fileBytes;
    const int fits = int(qMin<qint64>(room, data.size()));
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
    m_windowBytes += data.size();
    QString fault;
    if (m_phase == Phase::Receiving && !appendWithinLength(data, &fault)) {
        failTransfer(fault);
        return;
    }
    // The first bytes show at once; the timer reports the rest.
    if (m_phase == Phase::Receiving && m_reportedBytes < 0)
        reportProgress();
}

void DownloadManager::checkRate()
{
    if (!m_downloadReply)
        return;
    Q_ASSERT(isTransferring());
    if (m_windowBytes < m_minimumWindowBytes) {
        failTransfer(QStringLiteral("%1 bytes in %2 ms, under the minimum of %3")
                         .arg(m_windowBytes).arg(m_rateTimer.interval()).arg(m_minimumWindowBytes));
        return;
    }
    m_windowBytes = 0;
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
    m_rateTimer.stop();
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

    const int status = statusOf(reply);
    const bool networkError = reply->error() != QNetworkReply::NoError;
    if (networkError) {
        // It holds the server's reason phrase, which is the server's text.
        fault = LogText::escaped(reply->errorString());
    } else if (fault.isEmpty()) {
        if (m_phase != Phase::Receiving || (status != 200 && status != 206))
            fault = QStringLiteral("HTTP status %1").arg(status);
        else if (m_outputFile.size() != m_contentLength)
            // A clean end short of the length (a close-delimited answer cut
            // off): the part stays for the next resume.
            fault = QStringLiteral("ended at %1 of %2 bytes").arg(m_outputFile.size()).arg(m_contentLength);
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
