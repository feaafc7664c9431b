#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Asks a web address once, without the browser engine, whether its server
// answers and how: a GET that ends at the answer's headers.
class LoadProbe : public QObject
{
    Q_OBJECT

public:
    enum class Result {
        Answered,    // any answer below 500, redirects included
        Unreachable, // no connection: refused, unknown host, reset, TLS
        Timeout,     // connected or not, nothing came in time
        ServerError, // 5xx
    };
    Q_ENUM(Result)

    explicit LoadProbe(QObject *parent);

    // How long a probe waits for the answer's headers (10 s unless set).
    void setTimeout(int msec) { m_timeoutMs = msec; }
    // Ends a probe still running; only the last one reports.
    void start(const QUrl &url);
    void cancel();
    bool isRunning() const { return !m_reply.isNull(); }

signals:
    void finished(LoadProbe::Result result, int httpStatus);

private:
    void onMetaDataChanged();
    void onFinished();

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    int m_status;
    int m_timeoutMs;
};
