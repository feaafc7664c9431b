#pragma once

#include <QNetworkProxyFactory>

// Sends every request for a host under ".invalid" (the service hosts the
// tests configure) to a local server acting as an HTTP proxy, which then sees
// the absolute URL; everything else goes direct.
class ServiceRouting : public QNetworkProxyFactory
{
public:
    explicit ServiceRouting(quint16 proxyPort);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // Installs a routing for the whole process (Qt takes ownership).
    static void install(quint16 proxyPort);

private:
    quint16 m_port;
};
