/*
 * Offers requests to callers and hands the work to an implementation object created with the
 * helper. That object is the helper's child, so QObject deletes it and the destructor has nothing
 * to do; it also emits the helper's signals when a reply finishes. Cookie values are shared by the
 * whole process, which is why reading them needs no helper object.
 */
#include "networkhelper.h"

#include <QDebug>

#include "httplog.h"
#include "networkimpl.h"

NetworkHelper::NetworkHelper(QObject *parent, const QString &tag)
    : QObject(parent)
    , m_impl(new NetworkImpl(this, tag))
{
}

NetworkHelper::~NetworkHelper() = default;

void NetworkHelper::get(const QString &url, int timeoutMsec)
{
    m_impl->get(url, timeoutMsec);
}

void NetworkHelper::get(const QNetworkRequest &request, int timeoutMsec)
{
    m_impl->get(request, timeoutMsec);
}

void NetworkHelper::post(const QString &url, const QByteArray &data, bool isNeedCookie,
                         int timeoutMsec)
{
    m_impl->post(url, data, isNeedCookie, timeoutMsec);
}

void NetworkHelper::post(const QNetworkRequest &request, const QByteArray &data,
                         bool isNeedCookie, int timeoutMsec)
{
    m_impl->post(request, data, isNeedCookie, timeoutMsec);
}

void NetworkHelper::setMaxReplyBytes(qint64 bytes)
{
    m_impl->setMaxReplyBytes(bytes);
}

QString NetworkHelper::getCookieValue(int type)
{
    switch (type) {
    case 0:
        return NetworkImpl::getWxCookieValue();
    case 1:
        return NetworkImpl::getVopfthCookieValue();
    default:
        qCWarning(lcHttp) << "Unexpected cookie type, type=" << type;
        return QString();
    }
}
