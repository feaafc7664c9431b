/*
 * Chooses a proxy per request from the host name alone, so tests can use service hosts that
 * resolve nowhere and still have a local server answer them.
 */
#include "servicerouting.h"

#include <QNetworkProxy>

ServiceRouting::ServiceRouting(quint16 proxyPort)
    : m_port(proxyPort)
{
}

QList<QNetworkProxy> ServiceRouting::queryProxy(const QNetworkProxyQuery &query)
{
    if (query.peerHostName().endsWith(QLatin1String(".invalid")))
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
    return {QNetworkProxy(QNetworkProxy::NoProxy)};
}

void ServiceRouting::install(quint16 proxyPort)
{
    QNetworkProxyFactory::setApplicationProxyFactory(new ServiceRouting(proxyPort));
}
