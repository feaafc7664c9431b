#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "lengthprobe.h"
#include "transferguard.h"

// Fetches the offered installer into the update folder, one queued URL at a
// time: a length probe (LengthProbe), then a "Range" transfer that resumes
// whatever an earlier run left on disk. The probe's length is the truth: only
// bytes of the installer reach the file, never one past that length, and a
// transfer succeeds only when the file then holds exactly that many (the
// checks are TransferGuard's; the manager wires them to the transfer).
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    // statusChanged() comes with the transfer's first bytes and then at this
    // interval while it runs, also when nothing arrives (the speed falls).
    static constexpr int reportIntervalMsec = 500;

    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // True while a probe is pending or a transfer is running.
    bool isBusy() const;

    // The minimum-rate rule: at least `minimumBytes` in every `windowMsec`.
    void setMinimumRate(qint64 minimumBytes, int windowMsec);

    // After the download the whole file is copied once more into `folder`
    // (the hand-over to the software installer); empty: no copy. The copy's
    // room is counted with the download's before any byte is fetched.
    void setCopyFolder(const QString &folder) { m_copyFolder = folder; }

    // The largest installer fetched; a longer probed length is refused
    // before any byte is written. The build's ZEL_MAX_INSTALLER_BYTES by default.
    void setMaximumLength(qint64 bytes);

    // True when the last error() of this attempt cannot be mended by trying
    // again in this run: the installer is over the maximum, the disk has no
    // room for it, or a write failed.
    bool lastErrorFinal() const { return m_lastErrorFinal; }

signals:
    void finished();
    void error();
    void statusChanged(qint64 bytesReceived, qint64 bytesTotal, QString speed);
    void speedChanged(double speed);

public slots:
    void start(QUrl url);
    void download(QStringList urlList, QString downloadPath);
    QString saveFileName(QUrl url);
    void pause();

private slots:
    void startNextDownload();
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished();
    void downloadReadyRead();
    void downloadError(QNetworkReply::NetworkError code);
    void probeMeasured(qint64 length);
    void probeFailed(const QString &reason, bool final);

private:
    // False, with the entry failed for good, when the disk (or the copy's
    // disk) has no room for the rest of the file and the copy.
    bool roomForTransfer();
    enum class Phase {
        Idle,      // nothing on its way
        Probing,   // the length probe is pending
        Checking,  // the transfer is issued; its answer is not yet judged
        Receiving, // the answer carries the asked bytes: they go to the file
        Refusing,  // the answer was refused or the transfer stopped: nothing more is kept
    };

    enum class Failure { Retry, Final };

    QNetworkRequest makeRequest(const QUrl &url) const;
    void beginTransfer(const QUrl &url);
    void failEntry(const QString &reason, bool headQueued = true, Failure failure = Failure::Retry);
    bool isTransferring() const;
    bool acceptTransferAnswer();
    bool appendWithinLength(const QByteArray &data, QString *fault);
    void failTransfer(const QString &reason);
    void reportProgress();

    QNetworkAccessManager m_networkManager;
    // Destroyed before the access manager, which takes the replies along.
    LengthProbe m_probe;
    TransferGuard m_guard;
    QQueue<QUrl> m_urlQueue;
    QNetworkReply *m_downloadReply = nullptr;
    QFile m_outputFile;
    QElapsedTimer m_speedClock;
    qint64 m_downloadedBytes = 0;
    qint64 m_contentLength = 0;
    QString m_downloadPath;
    QString m_copyFolder;
    QString m_fileName;
    Phase m_phase = Phase::Idle;
    // Bytes in the output file while a transfer runs.
    qint64 m_fileBytes = 0;
    QTimer m_reportTimer;
    // The file size of the last statusChanged(); -1 before the first one.
    qint64 m_reportedBytes = -1;
    bool m_writeFailed = false;
    bool m_lastErrorFinal = false;
};
