#include "downloadmanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QNetworkRequest>
#include <QTimer>

#include <cmath>

#include "constants.h"

namespace {

constexpr int requestTimeoutMsec = 10000;
// Read-ahead bounds: the transfer streams through this much memory at most,
// and the length probe, aborted at its first data, fetches little more.
constexpr qint64 transferBufferBytes = 1024 * 1024;
constexpr qint64 probeBufferBytes = 64 * 1024;

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// First offset of a "Content-Range: bytes FIRST-LAST/TOTAL" header, -1 when
// the header does not have that form.
qint64 contentRangeStart(const QByteArray &header)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes "))
        return -1;
    const int dash = value.indexOf('-');
    if (dash < 0)
        return -1;
    bool ok = false;
    const qint64 first = value.mid(6, dash - 6).trimmed().toLongLong(&ok);
    return ok ? first : -1;
}

} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
}

DownloadManager::~DownloadManager()
{
    pause();
    if (m_prepareReply) {
        releaseProbe();
        m_prepareFile.remove();
    }
}

bool DownloadManager::isBusy() const
{
    return m_prepareReply || (m_downloadReply && !m_transferFailing) || !m_urlQueue.isEmpty();
}

void DownloadManager::download(QStringList urlList, QString downloadPath)
{
    // A second call while an entry is on its way (the retry control during an
    // automatic retry) must not start a competing probe on the same file.
    if (isBusy()) {
        qDebug() << downloadLogPrefix << "download already running, request ignored";
        return;
    }

    m_fileName = QStringLiteral("Zel_Installer_V%1.exe").arg(latestVersionNum);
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
    if (m_prepareReply || m_downloadReply)
        return;

    if (m_urlQueue.isEmpty()) {
        emit finished();
        return;
    }

    const QUrl url = m_urlQueue.head();

    m_prepareFile.setFileName(m_downloadPath + m_fileName + QLatin1String(".prepare"));
    if (!m_prepareFile.open(QIODevice::WriteOnly)) {
        qDebug("Problem opening save file '%s' for download '%s': %s\n",
               (m_fileName + QLatin1String(".prepare")).toLocal8Bit().constData(),
               url.toEncoded().constData(),
               m_prepareFile.errorString().toLocal8Bit().constData());
        failEntry(QStringLiteral("probe marker not opened"));
        return;
    }

    m_prepareReply = m_networkManager.get(makeRequest(url));
    m_prepareReply->setReadBufferSize(probeBufferBytes);
    connect(m_prepareReply, &QNetworkReply::readyRead, this, &DownloadManager::prepareReadyRead);
    connect(m_prepareReply, &QNetworkReply::finished, this, &DownloadManager::prepareFinished);
}

void DownloadManager::releaseProbe()
{
    QNetworkReply *probe = m_prepareReply;
    m_prepareReply = nullptr;
    if (!probe)
        return;
    probe->disconnect(this);
    if (probe->isRunning())
        probe->abort();
    probe->deleteLater();
}

// An entry that cannot be fetched leaves the queue with error(), so that the
// dialog shows the failure and retries instead of waiting for ever.
void DownloadManager::failEntry(const QString &reason, bool headQueued)
{
    qDebug() << downloadLogPrefix << "download failed:" << reason;
    if (headQueued && !m_urlQueue.isEmpty())
        m_urlQueue.dequeue();
    emit error();
    startNextDownload();
}

void DownloadManager::prepareReadyRead()
{
    if (!m_prepareReply || sender() != m_prepareReply)
        return;

    if (m_urlQueue.isEmpty()) {
        releaseProbe();
        m_prepareFile.remove();
        emit finished();
        return;
    }

    // The length of an error page is not the installer's length.
    const int status = statusOf(m_prepareReply);
    if (status != 200 && status != 206) {
        releaseProbe();
        m_prepareFile.remove();
        failEntry(QStringLiteral("length probe answered with HTTP status %1").arg(status));
        return;
    }

    bool ok = false;
    m_contentLength = m_prepareReply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (!ok)
        m_contentLength = 0;
    if (m_contentLength <= 0) {
        qDebug() << "error";
        releaseProbe();
        m_prepareFile.remove();
        failEntry(QStringLiteral("length probe without a usable Content-Length"));
        return;
    }

    releaseProbe();
    m_prepareFile.remove();

    qDebug() << downloadLogPrefix << "total size: " << m_contentLength;

    const QUrl url = m_urlQueue.dequeue();

    m_outputFile.setFileName(m_downloadPath + m_fileName);
    m_downloadedBytes = m_outputFile.size();
    qDebug() << downloadLogPrefix << "current size: " << m_downloadedBytes;

    // A file longer than the installer cannot be a part of it: start afresh.
    if (m_downloadedBytes > m_contentLength) {
        qDebug() << downloadLogPrefix << "partial file longer than the full length, discarded";
        if (!m_outputFile.remove()) {
            failEntry(QStringLiteral("partial file not removed: ") + m_outputFile.errorString(), false);
            return;
        }
        m_downloadedBytes = 0;
    }

    if (m_downloadedBytes == m_contentLength) {
        m_contentLength = -1;
        startNextDownload();
        return;
    }

    if (!m_outputFile.open(QIODevice::Append)) {
        qDebug("Problem opening save file '%s' for download '%s': %s\n",
               m_fileName.toLocal8Bit().constData(), url.toEncoded().constData(),
               m_outputFile.errorString().toLocal8Bit().constData());
        m_contentLength = -1;
        failEntry(QStringLiteral("installer file not opened"), false);
        return;
    }

    QNetworkRequest request = makeRequest(url);
    request.setRawHeader("Range", QStringLiteral("bytes=%1-").arg(m_downloadedBytes).toLatin1());
    m_answerChecked = false;
    m_answerRejected = false;
    m_transferFailing = false;
    m_downloadReply = m_networkManager.get(request);
    // Without a bound the network thread reads ahead of the disk and holds
    // the rest of the file in memory.
    m_downloadReply->setReadBufferSize(transferBufferBytes);

    connect(m_downloadReply, &QNetworkReply::downloadProgress, this, &DownloadManager::downloadProgress);
    connect(m_downloadReply, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &DownloadManager::downloadReadyRead);
    connect(m_downloadReply, &QNetworkReply::errorOccurred, this, &DownloadManager::downloadError);

    qDebug("Downloading %s...\n", url.toEncoded().constData());
    m_speedClock.start();
}

void DownloadManager::prepareFinished()
{
    if (!m_prepareReply || sender() != m_prepareReply)
        return;
    // A probe that ends before its first data is handled has failed.
    const QString reason = m_prepareReply->error() != QNetworkReply::NoError
                               ? m_prepareReply->errorString()
                               : QStringLiteral("HTTP status %1 without a body").arg(statusOf(m_prepareReply));
    releaseProbe();
    m_prepareFile.remove();
    failEntry(QStringLiteral("length probe failed: ") + reason);
}

// Decides at the first data whether the answer carries the requested bytes.
// False when the transfer was stopped.
bool DownloadManager::checkTransferAnswer()
{
    m_answerChecked = true;
    const int status = statusOf(m_downloadReply);
    if (status == 206) {
        const qint64 first = contentRangeStart(m_downloadReply->rawHeader("Content-Range"));
        if (first != m_downloadedBytes) {
            failTransfer(QStringLiteral("range answered from %1, asked from %2").arg(first).arg(m_downloadedBytes));
            return false;
        }
        return true;
    }
    if (status == 200) {
        if (m_downloadedBytes > 0) {
            // The whole file instead of the rest: keep nothing of the old part.
            qDebug() << downloadLogPrefix << "whole file answered to a range, starting from 0";
            if (!m_outputFile.resize(0)) {
                failTransfer(QStringLiteral("partial file not truncated: ") + m_outputFile.errorString());
                return false;
            }
            m_downloadedBytes = 0;
        }
        return true;
    }
    // Any other answer's body (an error page) never reaches the file.
    m_answerRejected = true;
    return true;
}

void DownloadManager::failTransfer(const QString &reason)
{
    qDebug() << downloadLogPrefix << "transfer stopped:" << reason;
    m_answerRejected = true;
    m_downloadReply->abort();
}

void DownloadManager::downloadReadyRead()
{
    QNetworkReply *reply = m_downloadReply;
    if (!reply || sender() != reply)
        return;

    if (m_downloadedBytes == m_contentLength) {
        qDebug() << downloadLogPrefix << "downloadedBytes == contentLength abort...";
        reply->abort();
        return;
    }

    if (!m_answerChecked && !checkTransferAnswer())
        return;

    const QByteArray data = reply->readAll();
    if (m_answerRejected)
        return;
    if (m_outputFile.write(data) != data.size() || !m_outputFile.flush())
        failTransfer(QStringLiteral("write failed: ") + m_outputFile.errorString());
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (!m_downloadReply || sender() != m_downloadReply)
        return;
    if (!m_answerChecked && !checkTransferAnswer())
        return;
    if (m_answerRejected)
        return;

    double speed = bytesReceived * 1000.0 / double(m_speedClock.elapsed());
    QString unit;
    if (speed < 1024) {
        unit = QStringLiteral("bytes/s");
    } else if (speed < 1024 * 1024) {
        speed /= 1024;
        unit = QStringLiteral("kB/s");
    } else {
        speed /= 1024 * 1024;
        unit = QStringLiteral("MB/s");
    }
    const QString text = QStringLiteral("%1 %2").arg(speed, 3, 'f', 1).arg(unit);

    // Without a length of its own the transfer is measured against the probe's.
    const qint64 total = bytesTotal >= 0 ? bytesTotal + m_downloadedBytes : m_contentLength;
    emit statusChanged(m_outputFile.size(), total, text);
}

void DownloadManager::downloadFinished()
{
    QNetworkReply *reply = m_downloadReply;
    if (!reply || sender() != reply)
        return;

    // What arrived after the last readyRead (a cut connection, the bounded
    // read buffer) belongs to the file too, once the answer was accepted.
    if (m_answerChecked && !m_answerRejected && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        m_outputFile.write(rest);
    }
    m_outputFile.close();
    m_contentLength = -1;

    const int status = statusOf(reply);
    const bool networkError = reply->error() != QNetworkReply::NoError;
    // An answer that finishes cleanly but is neither the file nor a range of it.
    const bool wrongAnswer = !networkError && ((status != 200 && status != 206) || m_answerRejected);
    if (networkError)
        qDebug("Failed: %s\n", reply->errorString().toLocal8Bit().constData());
    else if (wrongAnswer)
        qDebug("Failed: %s\n", QStringLiteral("HTTP status %1").arg(status).toLocal8Bit().constData());
    else
        qDebug("Succeeded.\n");

    // The server refuses the range: the part on disk does not belong to the
    // file it serves now, so the next attempt starts from 0.
    if (status == 416) {
        qDebug() << downloadLogPrefix << "range refused, partial file discarded";
        m_outputFile.remove();
    }

    reply->deleteLater();
    m_downloadReply = nullptr;
    m_transferFailing = false;

    if (wrongAnswer)
        emit error();

    startNextDownload();
}

void DownloadManager::downloadError(QNetworkReply::NetworkError code)
{
    if (!m_downloadReply || sender() != m_downloadReply)
        return;
    qDebug() << "DownloadManager::downloadError code: " << code;
    m_transferFailing = true;
    emit error();
}
