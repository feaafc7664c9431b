#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "networkhelperbase.h"

class NetworkHelper;

// The engine behind NetworkHelper: logs each request under the helper's tag,
// carries the two session cookies between helpers, decodes the service's
// JSON envelope and emits the helper's signals. No meta-object data of its
// own: the signals belong to the helper.
class NetworkImpl : public NetworkHelperBase
{
public:
    NetworkImpl(NetworkHelper *owner, const QString &tag);

    void get(const QNetworkRequest &request, int timeoutMsec) override;
    void get(const QString &url, int timeoutMsec);
    void post(const QString &url, const QByteArray &data, bool isNeedCookie, int timeoutMsec);
    void post(const QNetworkRequest &request, const QByteArray &data, bool isNeedCookie,
              int timeoutMsec);

    static QString getWxCookieValue();
    static QString getVopfthCookieValue();

    // Decodes {"stat", "msg", "data"}: 200 on success, 500 when the body is
    // not JSON, 502 for "stat" 9, 501 for any other failure.
    static int parseServerResponse(const QByteArray &data, QJsonValue &jsonValue,
                                   QString &msg);

protected:
    void parseReplyCookies(QNetworkReply *reply) override;
    void onHttpResponse(int errCode, int httpCode, const QByteArray &data, const QString &errMsg,
                        qint64 cost, const QString &method, const QString &url,
                        const QString &postData, int timeoutMsec) override;

private:
    QString logPrefix() const;

    NetworkHelper *m_owner = nullptr;
    QString m_tag;
};
