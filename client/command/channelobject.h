#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "logthrottle.h"

class CommandSocket;
class RoleSocket;
class QTcpServer;
class QTcpSocket;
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
    bool isListening() const;
    // The port actually bound (the one asked for, or the system's pick for 0).
    quint16 serverPort() const;
    // The role step for one open connection, as every accepted peer gets
    // it; the reader goes with the socket (the fuzz target feeds sockets in
    // here).
    RoleSocket *servePeer(QWebSocket *socket);

    // What one local process may cost the channel (the figures and their
    // reasons are in docs/areas/command.md). A role or command message is
    // some twenty bytes.
    static constexpr quint64 maxFrameBytes = 4096;
    static constexpr quint64 maxMessageBytes = 4096;
    static constexpr int maxPeers = 64;
    static constexpr int exchangeTimeoutMsec = 10000;
    static constexpr int maxHandshakes = 64;
    static constexpr int handshakeTimeoutMsec = 2000;
    // Connections taken from the listener per turn of the event loop. Well
    // under maxPeers, so that one turn's newcomers cannot push out a peer
    // whose role arrived in the same turn.
    static constexpr int acceptBatch = 32;
    // Answers (pongs, closes) queued for a peer that does not read them.
    static constexpr qint64 maxUnsentBytes = 64 * 1024;
    // What the library reads from the kernel at a time, so that one burst of
    // pings cannot queue more than this in answers before the check runs.
    static constexpr qint64 readBufferBytes = 16 * 1024;

signals:
    // A "Command" peer got its reader; the window connects its sendCommand.
    void commandReaderCreated(CommandSocket *reader);

public slots:
    void onNewConnection();
    void onRoleReceived(QString message);

private:
    struct Handshake {
        QPointer<QTcpSocket> socket;
        bool sentBytes = false;
    };
    struct Peer {
        QWebSocket *socket = nullptr;
        QPointer<QTcpSocket> tcp;
        bool sentBytes = false;
        bool roleTaken = false;
        // A role other than "Command": nothing more will be read from it.
        bool ignored = false;
    };
    void onTcpConnection();
    void takeTcpConnection(QTcpSocket *socket);
    void dropHandshake(QTcpSocket *socket);
    void forgetHandshake(QTcpSocket *socket);
    QTcpSocket *claimHandshake(QWebSocket *socket);
    void checkOrigin(QWebSocketCorsAuthenticator *authenticator) const;
    void admit(QWebSocket *socket, QTcpSocket *tcp);
    void trimPeers();
    void evictPeer();
    void checkUnsent(QWebSocket *socket);
    void abortPeer(QWebSocket *socket, const QString &reason);
    int peerIndex(const QWebSocket *socket) const;
    static int evictionRank(const Peer &peer);

    QTcpServer *m_listener;
    QWebSocketServer *m_server;
    // TCP connections not yet through the opening handshake, oldest first.
    QList<Handshake> m_handshakes;
    // The accepted connections still open, oldest first.
    QList<Peer> m_peers;
    bool m_trimPending;
    // At most one line a second per kind of flood, with the count.
    LogThrottle m_handshakeDrops;
    LogThrottle m_handshakeTimeouts;
    LogThrottle m_peerEvictions;
    LogThrottle m_exchangeTimeouts;
    LogThrottle m_unsentAborts;
};
