/*
 * Runs requests on one access manager and turns each finished reply into one onHttpResponse call.
 * get and post start a clock, attach the time limit, store the request's facts on the reply, bound
 * its size and connect finished. onHttpFinished reads those facts back, so several requests can
 * overlap without a table of them. The time limit and the size bound both end a reply by aborting
 * it; the TooLarge property tells them apart. The mutex covers the setup of a request, not its
 * run.
 */
#include "networkhelperbase.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QVariant>

#include "httplog.h"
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

void NetworkHelperBase::boundReply(QNetworkReply *reply)
{
    if (m_maxReplyBytes <= 0)
        return;
    // A read buffer just over the bound keeps the reply from finishing with
    // more than the bound before readyRead has seen it.
    const qint64 limit = m_maxReplyBytes;
    // With a bound of 1000 the buffer holds 1001 bytes, just enough for the size check to see the
    // excess.
    reply->setReadBufferSize(limit + 1);
    QPointer<QNetworkReply> guard(reply);
    auto check = [guard, limit](qint64 size) {
        if (!guard || size <= limit || guard->property("TooLarge").toBool())
            return;
        // Must come before abort(), which can emit finished before it returns: onHttpFinished
        // would otherwise find no mark and report "timeout".
        guard->setProperty("TooLarge", true);
        qCWarning(lcHttp) << "reply larger than" << limit << "bytes, aborted:" << guard->url().toString();
        guard->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [guard, check] {
        // A missing Content-Length reads as 0 and passes; such a reply is caught by the readyRead
        // check instead.
        if (guard)
            check(guard->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, this, [guard, check] {
        // Nothing reads from the reply before it finishes, so the bytes available are the whole
        // body so far.
        if (guard)
            check(guard->bytesAvailable());
    });
}

void NetworkHelperBase::get(const QNetworkRequest &request, int timeoutMsec)
{
    QMutexLocker locker(&m_mutex);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = m_manager->get(request);
    // The reply owns the ReplyTimeout, so no pointer to it is kept.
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
        // The cookies must be in the jar before post(), because the manager takes the request's
        // Cookie header from the jar when it creates the request.
        QNetworkCookieJar *jar = m_manager->cookieJar();
        for (const QNetworkCookie &cookie : cookies)
            jar->insertCookie(cookie);
    }
    clock.start();
    QNetworkReply *reply = m_manager->post(request, data);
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

    // Done before the hook, so that a request started from one of its signals already sends the
    // new cookies.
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
    // Asked first because a reply aborted for its size also carries OperationCanceledError. The
    // error code stays nonzero in that case, and data stays empty.
    if (reply->property("TooLarge").toBool()) {
        errMsg = QStringLiteral("reply too large");
    } else if (errCode == QNetworkReply::NoError) {
        data = reply->readAll();
    } else if (errCode == QNetworkReply::OperationCanceledError) {
        errMsg = QStringLiteral("timeout");
    } else {
        // Qt reports an HTTP status such as 404 as an error too, so the body of such a reply is
        // not read.
        errMsg = reply->errorString();
    }

    onHttpResponse(errCode, httpCode, data, errMsg, cost, method, reply->url().toString(),
                   postData, timeoutMsec);
    // The reply is still emitting finished here, so it may be destroyed only once control is back
    // in the event loop.
    reply->deleteLater();
}
