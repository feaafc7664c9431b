#pragma once

#include <QList>
#include <QObject>
#include <QString>

class CommandSocket;
class QWebSocket;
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

    // What one local process may cost the channel (the figures and their
    // reasons are in docs/ARCHITECTURE.md). A role or command message is
    // some twenty bytes.
    static constexpr quint64 maxFrameBytes = 4096;
    static constexpr quint64 maxMessageBytes = 4096;
    static constexpr int maxPeers = 64;
    static constexpr int exchangeTimeoutMsec = 10000;

signals:
    // A "Command" peer got its reader; the window connects its sendCommand.
    void commandReaderCreated(CommandSocket *reader);

public slots:
    void onNewConnection();
    void onRoleReceived(QString message);

private:
    void checkOrigin(QWebSocketCorsAuthenticator *authenticator) const;
    void admit(QWebSocket *socket);
    void closePeer(QWebSocket *socket, const QString &reason);

    QWebSocketServer *m_server;
    // The accepted connections still open, oldest first.
    QList<QWebSocket *> m_peers;
};
