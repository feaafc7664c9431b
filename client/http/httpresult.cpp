#include "httpresult.h"

HttpResult::HttpResult()
{
    registerType();
}

HttpResult::HttpResult(int errCode, int httpCode, const QByteArray &data, const QString &errMsg,
                       int cost)
    : errCode(errCode)
    , httpCode(httpCode)
    , data(data)
    , errMsg(errMsg)
    , cost(cost)
{
    registerType();
}

void HttpResult::registerType()
{
    // Needed before the first value travels through a queued connection.
    static const int id = qRegisterMetaType<HttpResult>("HttpResult");
    Q_UNUSED(id)
}
