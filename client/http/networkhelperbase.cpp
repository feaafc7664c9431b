#include "networkhelperbase.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QVariant>

#include "httplog.h"
#include "replybody.h"
#include "replytimeout.h"

namespace {

// The start of each request's clock travels on its reply as a value, not as
// the address of a heap clock, so that a reply destroyed with its manager
// before it finishes leaks nothing.
qint64 clockStart(const QElapsedTimer &clock)
{
    // The start and the end are read from the same reference clock, so their difference is the
    // elapsed milliseconds.
    return clock.msecsSinceReference();
}

void setReplyFacts(QNetworkReply *reply, const char *method, int timeoutMsec,
                   const QByteArray *postData, bool isNeedCookie, qint64 started)
{
    reply->setProperty("HttpMethod", QString::fromLatin1(method));
    reply->setProperty("TimeoutMsec", timeoutMsec);
    // Left unset for a get, where it later reads back as an empty string.
    if (postData)
        reply->setProperty("PostData", QString::fromUtf8(*postData));
    reply->setProperty("IsNeedCookie", isNeedCookie);
    reply->setProperty("ElapsedTimer", started);
}

} // namespace

NetworkHelperBase::NetworkHelperBase(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

NetworkHelperBase::~NetworkHelperBase() = default;

void NetworkHelperBase::setMaxReplyBytes(qint64 bytes)
{
    // boundReply copies this value for each request, so a reply already running keeps its old
    // bound.
    m_maxReplyBytes = bytes;
}

QNetworkRequest NetworkHelperBase::prepared(const QNetworkRequest &request) const
{
    QNetworkRequest bounded(request);
    if (m_maxReplyBytes > 0)
        ReplyBody::prepare(bounded);
    return bounded;
}

void NetworkHelperBase::boundReply(QNetworkReply *reply)
{
    if (m_maxReplyBytes > 0)
        new ReplyBody(reply, m_maxReplyBytes);
}

void NetworkHelperBase::get(const QNetworkRequest &request, int timeoutMsec)
{
    QMutexLocker locker(&m_mutex);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = m_manager->get(prepared(request));
    if (timeoutMsec > 0)
        new ReplyTimeout(reply, timeoutMsec);
    setReplyFacts(reply, "get", timeoutMsec, nullptr, false, clockStart(clock));
    boundReply(reply);
    connect(reply, &QNetworkReply::finished, this, &NetworkHelperBase::onHttpFinished);
}

void NetworkHelperBase::post(const QNetworkRequest &request, const QByteArray &data,
                             bool isNeedCookie, const QList<QNetworkCookie> &cookies,
                             int timeoutMsec)
{
    QMutexLocker locker(&m_mutex);
    QElapsedTimer clock;
    if (isNeedCookie) {
        QNetworkCookieJar *jar = m_manager->cookieJar();
        for (const QNetworkCookie &cookie : cookies)
            jar->insertCookie(cookie);
    }
    clock.start();
    QNetworkReply *reply = m_manager->post(prepared(request), data);
    if (timeoutMsec > 0)
        new ReplyTimeout(reply, timeoutMsec);
    setReplyFacts(reply, "post", timeoutMsec, &data, isNeedCookie, clockStart(clock));
    boundReply(reply);
    connect(reply, &QNetworkReply::finished, this, &NetworkHelperBase::onHttpFinished);
}

void NetworkHelperBase::parseReplyCookies(QNetworkReply *reply)
{
    Q_UNUSED(reply)
}

void NetworkHelperBase::onHttpResponse(int errCode, int httpCode, const QByteArray &data,
                                       const QString &errMsg, qint64 cost,
                                       const QString &method, const QString &url,
                                       const QString &postData, int timeoutMsec)
{
    Q_UNUSED(errCode)
    Q_UNUSED(httpCode)
    Q_UNUSED(data)
    Q_UNUSED(errMsg)
    Q_UNUSED(cost)
    Q_UNUSED(method)
    Q_UNUSED(url)
    Q_UNUSED(postData)
    Q_UNUSED(timeoutMsec)
}

void NetworkHelperBase::onHttpFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply) {
        qCDebug(lcHttp) << "NetWorkHelperBase Reply Invalid!";
        return;
    }

    const bool isNeedCookie = reply->property("IsNeedCookie").toBool();
    const qint64 started = reply->property("ElapsedTimer").toLongLong();
    const QString method = reply->property("HttpMethod").toString();
    const QString postData = reply->property("PostData").toString();
    const int timeoutMsec = reply->property("TimeoutMsec").toInt();

    if (isNeedCookie)
        parseReplyCookies(reply);

    qint64 cost = 0;
    if (started != 0) {
        QElapsedTimer now;
        now.start();
        cost = now.msecsSinceReference() - started;
    }

    const int errCode = reply->error();
    const int httpCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray data;
    QString errMsg;
    auto *body = reply->findChild<ReplyBody *>(QString(), Qt::FindDirectChildrenOnly);
    if (body)
        body->finish();
    if (body && body->tooLarge()) {
        errMsg = QStringLiteral("reply too large");
    } else if (errCode == QNetworkReply::NoError && body) {
        if (body->damaged())
            errMsg = QStringLiteral("compressed reply damaged");
        else
            data = body->bytes();
    } else if (errCode == QNetworkReply::NoError) {
        data = reply->readAll();
    } else if (errCode == QNetworkReply::OperationCanceledError) {
        errMsg = QStringLiteral("timeout");
    } else {
        errMsg = reply->errorString();
    }

    onHttpResponse(errCode, httpCode, data, errMsg, cost, method, reply->url().toString(),
                   postData, timeoutMsec);
    reply->deleteLater();
}
