#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include "httpresult.h"

class NetworkImpl;

// What callers create: GET and POST with a time limit in milliseconds (0 or
// less: none). Every finished request emits the four signals once each, in
// the order declared; a request still running when the helper is destroyed
// emits nothing. A receiver that is done with the helper releases it with
// deleteLater(), never with delete inside one of these signals.
class NetworkHelper : public QObject
{
    Q_OBJECT

public:
    explicit NetworkHelper(QObject *parent = nullptr, const QString &tag = QString());
    ~NetworkHelper() override;

    void get(const QString &url, int timeoutMsec);
    void get(const QNetworkRequest &request, int timeoutMsec);
    // The URL form sends the body as "application/x-www-form-urlencoded".
    void post(const QString &url, const QByteArray &data, bool isNeedCookie, int timeoutMsec);
    void post(const QNetworkRequest &request, const QByteArray &data, bool isNeedCookie,
              int timeoutMsec);

    // Every later request's body is bounded (0: no bound); a larger reply
    // ends as a failure with the text "reply too large", its body unread.
    void setMaxReplyBytes(qint64 bytes);

    // 0: the "wx" session cookie, 1: "vop_rfh"; anything else gives "".
    static QString getCookieValue(int type);

signals:
    void gotServerRet(bool stat, QJsonValue json_value, QString err_msg);
    void httpFinished(bool stat, QJsonValue json_value, QString err_msg);
    void httpFinished(HttpResult http_ret);
    void httpFinished(bool stat, QByteArray data);

private:
    NetworkImpl *m_impl = nullptr;
};
