#pragma once

#include <QObject>
#include <QString>

class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// The local command server: accepts loopback WebSocket connections, reads the
// peer's role and hands the commands of "Command" peers to the main window.
class ChannelObject : public QObject
{
    Q_OBJECT

public:
    explicit ChannelObject(QObject *parent = nullptr);

    void startServer(quint16 port);

public slots:
    void onNewConnection();
    void onRoleReceived(QString message);

private:
    void checkOrigin(QWebSocketCorsAuthenticator *authenticator) const;

    QWebSocketServer *m_server;
};
