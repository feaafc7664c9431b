#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The request engine: one access manager per object, per-reply facts kept
// on the reply, an optional time limit, and one hook call per finished reply.
class NetworkHelperBase : public QObject
{
    Q_OBJECT

public:
    explicit NetworkHelperBase(QObject *parent = nullptr);
    ~NetworkHelperBase() override;

    virtual void get(const QNetworkRequest &request, int timeoutMsec);
    virtual void post(const QNetworkRequest &request, const QByteArray &data, bool isNeedCookie,
                      const QList<QNetworkCookie> &cookies, int timeoutMsec);

    // Bounds every later reply's body (0, the default: no bound), inflated
    // if the server compressed it. A reply that announces, delivers or
    // inflates to more is aborted and finishes with the error text "reply
    // too large".
    void setMaxReplyBytes(qint64 bytes);

protected:
    virtual void parseReplyCookies(QNetworkReply *reply);
    virtual void onHttpResponse(int errCode, int httpCode, const QByteArray &data,
                                const QString &errMsg, qint64 cost, const QString &method,
                                const QString &url, const QString &postData, int timeoutMsec);

    QNetworkAccessManager *m_manager = nullptr;

private slots:
    void onHttpFinished();

private:
    QNetworkRequest prepared(const QNetworkRequest &request) const;
    void boundReply(QNetworkReply *reply);

    QMutex m_mutex;
    qint64 m_maxReplyBytes = 0;
};
