#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// Outcome of one request at the transfer level, whatever the body says.
class HttpResult
{
public:
    HttpResult();
    HttpResult(int errCode, int httpCode, const QByteArray &data, const QString &errMsg,
               int cost);

    int errCode = 0;       // network error code, 0 when none
    int httpCode = 200;    // HTTP status, 0 when none was received
    QByteArray data;       // body; empty when errCode is not 0
    QString errMsg;        // "timeout" after the time limit
    int cost = -1;         // milliseconds

private:
    static void registerType();
};

Q_DECLARE_METATYPE(HttpResult)
