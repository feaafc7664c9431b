#pragma once

#include <QObject>
#include <QString>

class CommandSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

// The local command server: accepts loopback WebSocket connections, reads the
// peer's role and hands the readers of "Command" peers to whoever connects commandReaderCreated.
class ChannelObject : public QObject
{
    Q_OBJECT

public:
    explicit ChannelObject(QObject *parent = nullptr);

    void startServer(quint16 port);

signals:
    // A "Command" peer got its reader; the window connects its sendCommand.
    void commandReaderCreated(CommandSocket *reader);

public slots:
    void onNewConnection();
    void onRoleReceived(QString message);

private:
    void checkOrigin(QWebSocketCorsAuthenticator *authenticator) const;

    QWebSocketServer *m_server;
};
