#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QUrl>

// Fetches the offered installer into the update folder, one queued URL at a
// time: a length probe (announced by an empty ".prepare" file beside the
// target), then a "Range" transfer that resumes whatever an earlier run left
// on disk. Only bytes of the installer ever reach the file.
class DownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // True while a probe is pending or a transfer is running.
    bool isBusy() const;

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
    void prepareReadyRead();
    void downloadError(QNetworkReply::NetworkError code);
    void prepareFinished();

private:
    QNetworkRequest makeRequest(const QUrl &url) const;
    void releaseProbe();
    void failEntry(const QString &reason, bool headQueued = true);
    bool checkTransferAnswer();
    void failTransfer(const QString &reason);

    QNetworkAccessManager m_networkManager;
    QQueue<QUrl> m_urlQueue;
    QNetworkReply *m_prepareReply = nullptr;
    QNetworkReply *m_downloadReply = nullptr;
    QFile m_prepareFile;
    QFile m_outputFile;
    QElapsedTimer m_speedClock;
    qint64 m_downloadedBytes = 0;
    qint64 m_contentLength = 0;
    QString m_downloadPath;
    QString m_fileName;
    // State of the running transfer's answer, settled at its first data.
    bool m_answerChecked = false;
    bool m_answerRejected = false;
    // The running transfer has reported its failure and is about to finish.
    bool m_transferFailing = false;
};
