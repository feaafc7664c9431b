#include "networkimpl.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QUrl>

#include "httplog.h"
#include "httpresult.h"
#include "logtext.h"
#include "networkhelper.h"

namespace {

// The two session cookies every helper of the process sends.
QNetworkCookie g_wxCookie;
QNetworkCookie g_vopRfhCookie;
// Held for each read or write of the two cookies, as helpers in different threads would share
// them.
QMutex g_cookieMutex;

// Session cookies are credentials and a form body can hold a password:
// the log tells only how long they are.
QString hiddenText(int size)
{
    return QStringLiteral("<hidden, %1 bytes>").arg(size);
}

QString cookieValue(const QNetworkCookie &cookie, const char *function)
{
    // The cookie comes in by reference so that it is first read under the lock; passed by value,
    // it would be copied before the lock is taken.
    QMutexLocker locker(&g_cookieMutex);
    const QString value = QString::fromUtf8(cookie.value());
    qCDebug(lcHttp) << function << hiddenText(cookie.value().size());
    return value;
}

} // namespace

NetworkImpl::NetworkImpl(NetworkHelper *owner, const QString &tag)
    : NetworkHelperBase(owner)
    , m_owner(owner)
    , m_tag(tag)
{
}

QString NetworkImpl::logPrefix() const
{
    return m_tag.isEmpty() ? QString() : QStringLiteral("[%1]").arg(m_tag);
}

void NetworkImpl::get(const QNetworkRequest &request, int timeoutMsec)
{
    // One multi-argument arg(): a "%2F" in the URL or a "%1" in the tag stays as it is.
    const QString line =
        QStringLiteral("%1Starting HTTP Request->[method:get, url:%2, timeout:%3ms]")
            .arg(logPrefix(), request.url().toString(),
                 QString::number(timeoutMsec));
    // QDebug prints a char pointer as it is, whereas a QString would get quotes and escapes.
    qCDebug(lcHttp) << line.toLocal8Bit().constData();
    // The class name is needed: a plain get() would call this override again without end.
    NetworkHelperBase::get(request, timeoutMsec);
}

void NetworkImpl::get(const QString &url, int timeoutMsec)
{
    get(QNetworkRequest(QUrl(url, QUrl::TolerantMode)), timeoutMsec);
}

void NetworkImpl::post(const QString &url, const QByteArray &data, bool isNeedCookie,
                       int timeoutMsec)
{
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    post(request, data, isNeedCookie, timeoutMsec);
}

void NetworkImpl::post(const QNetworkRequest &request, const QByteArray &data, bool isNeedCookie,
                       int timeoutMsec)
{
    const QString line =
        QStringLiteral("%1Starting HTTP Request->[method:post, url:%2, postData:%3, "
                       "isNeedCookie:%4, timeout:%5ms]")
            .arg(logPrefix(), request.url().toString(), hiddenText(data.size()),
                 isNeedCookie ? QStringLiteral("true") : QStringLiteral("false"),
                 QString::number(timeoutMsec));
    qCDebug(lcHttp) << line.toLocal8Bit().constData();

    QList<QNetworkCookie> cookies;
    if (isNeedCookie) {
        // The lock covers just the copying and is released before the request starts.
        QMutexLocker locker(&g_cookieMutex);
        cookies << g_wxCookie << g_vopRfhCookie;
    }
    NetworkHelperBase::post(request, data, isNeedCookie, cookies, timeoutMsec);
}

QString NetworkImpl::getWxCookieValue()
{
    return cookieValue(g_wxCookie, Q_FUNC_INFO);
}

QString NetworkImpl::getVopfthCookieValue()
{
    return cookieValue(g_vopRfhCookie, Q_FUNC_INFO);
}

void NetworkImpl::parseReplyCookies(QNetworkReply *reply)
{
    // Qt joins several Set-Cookie headers with line breaks in the raw header, and parseCookies
    // splits them again.
    const QList<QNetworkCookie> cookies =
        QNetworkCookie::parseCookies(reply->rawHeader("Set-Cookie"));
    for (QNetworkCookie cookie : cookies) {
        // A cookie without Domain (or Path) belongs to the host (and folder)
        // that set it; left empty, no jar would ever send it again.
        cookie.normalize(reply->url());
        // A later cookie of the same name replaces the stored one, so the last in the reply wins.
        if (cookie.name() == "wx") {
            QMutexLocker locker(&g_cookieMutex);
            g_wxCookie = cookie;
        }
        if (cookie.name() == "vop_rfh") {
            QMutexLocker locker(&g_cookieMutex);
            g_vopRfhCookie = cookie;
        }
    }
}

int NetworkImpl::parseServerResponse(const QByteArray &data, QJsonValue &jsonValue, QString &msg)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        // jsonValue is left as the caller passed it, which is null when onHttpResponse calls.
        msg = QStringLiteral("json format error, but get/post request is OK.");
        return 500;
    }
    const QJsonObject obj = doc.object();
    jsonValue = obj;

    // A missing "stat" counts as success, so {"msg":"x"} gives 200. One that is present but not a
    // number, as in {"stat":"1"}, reads as 0 and gives 501.
    int stat = 1;
    if (obj.contains(QLatin1String("stat")))
        stat = obj.value(QLatin1String("stat")).toInt(0);
    // Replaces the caller's text even when "msg" is missing, which leaves it empty.
    msg = obj.value(QLatin1String("msg")).toString();

    if (stat == 1)
        return 200;
    if (stat == 9)
        return 502;
    // {"stat":0,"data":"busy"} gives the message "busy"; a "data" that is not a string leaves it
    // empty. "stat" 9 has returned before this and keeps "msg" alone.
    if (msg.isEmpty())
        msg = obj.value(QLatin1String("data")).toString();
    return 501;
}

void NetworkImpl::onHttpResponse(int errCode, int httpCode, const QByteArray &data,
                                 const QString &errMsg, qint64 cost, const QString &method,
                                 const QString &url, const QString &postData, int timeoutMsec)
{
    Q_UNUSED(method)
    Q_UNUSED(url)
    Q_UNUSED(postData)
    Q_UNUSED(timeoutMsec)

    QJsonValue jsonValue;
    QString message = errMsg;
    bool stat = false;
    if (errCode == 0)
        stat = parseServerResponse(data, jsonValue, message) == 200;

    const QString head =
        QStringLiteral("%1Getting HTTP Response->[errCode:%2, httpCode:%3, errMsg:%4, cost:%5ms,")
            .arg(logPrefix(), QString::number(errCode), QString::number(httpCode),
                 LogText::escaped(errMsg.left(LogText::maxOutsideBytes)), QString::number(cost));
    if (stat)
        qCDebug(lcHttp) << head.toLocal8Bit().constData() << "data:" << jsonValue << "<END>]";
    else
        qCWarning(lcHttp) << head.toLocal8Bit().constData() << "data:" << jsonValue << "<END>]";

    emit m_owner->gotServerRet(stat, jsonValue, message);
    emit m_owner->httpFinished(stat, jsonValue, message);
    emit m_owner->httpFinished(HttpResult(errCode, httpCode, data, errMsg, int(cost)));
    emit m_owner->httpFinished(errCode == 0, data);
}
