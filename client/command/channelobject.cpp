#include "channelobject.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

#include "commandlog.h"
#include "commandsocket.h"
#include "rolesocket.h"
#include "weborigin.h"

namespace {

LogThrottle::Write countLine(const char *line)
{
    return [line](int count) { qCDebug(lcCommand) << line << count; };
}

} // namespace

ChannelObject::ChannelObject(QObject *parent)
    : QObject(parent)
    , m_listener(nullptr)
    , m_server(nullptr)
    , m_trimPending(false)
    , m_handshakeDrops(this, countLine("websocket handshakes at the limit, dropped:"))
    , m_handshakeTimeouts(this, countLine("websocket handshakes timed out:"))
    , m_peerEvictions(this, countLine("websocket peers at the limit, closed the oldest:"))
    , m_exchangeTimeouts(this, countLine("websocket exchanges timed out:"))
    , m_unsentAborts(this, countLine("websocket peer reads nothing, aborted:"))
{
}

void ChannelObject::startServer(quint16 port)
{
    // The server first: children go in the order they came, so its sockets
    // are gone before the listener takes the TCP sockets under them along.
    m_server = new QWebSocketServer(QStringLiteral("c_js_server_vop"),
                                    QWebSocketServer::NonSecureMode, this);
    m_server->setHandshakeTimeout(handshakeTimeoutMsec);
    // A web page may try a socket to the loopback address (current Chromium
    // asks the user first, older browsers do not); only the service's own
    // pages, or local programs that send no Origin, may talk to us.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) { checkOrigin(authenticator); });
    connect(m_server, &QWebSocketServer::newConnection, this, &ChannelObject::onNewConnection);

    // Our own listener, so that connections still in their opening handshake
    // are counted and timed too: the library keeps any number of them.
    m_listener = new QTcpServer(this);
    // A burst of connections comes in a few at a time, with a turn of the
    // event loop in between: the peers already open get read meanwhile, so a
    // role on its way is seen before a crowd of newcomers can push it out.
    m_listener->setMaxPendingConnections(acceptBatch);
    connect(m_listener, &QTcpServer::newConnection, this, &ChannelObject::onTcpConnection,
            Qt::QueuedConnection);
    if (m_listener->listen(QHostAddress(QStringLiteral("127.0.0.1")), port))
        qCDebug(lcCommand) << "websocket listen:" << m_listener->serverPort();
    else
        qCDebug(lcCommand) << "websocket listen failed:" << port << m_listener->errorString();
}

bool ChannelObject::isListening() const
{
    return m_listener && m_listener->isListening();
}

quint16 ChannelObject::serverPort() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

void ChannelObject::checkOrigin(QWebSocketCorsAuthenticator *authenticator) const
{
    const QString origin = authenticator->origin();
    const bool allowed = origin.isEmpty() || WebOrigin::isServiceHeader(origin);
    if (!allowed)
        qCWarning(lcCommand) << "websocket origin refused:" << origin;
    authenticator->setAllowed(allowed);
}

void ChannelObject::onTcpConnection()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection())
        takeTcpConnection(socket);
}

void ChannelObject::takeTcpConnection(QTcpSocket *socket)
{
    if (m_handshakes.size() >= maxHandshakes) {
        // A connection that has sent nothing yet goes first: a program that
        // means to talk has sent its request along with the connect.
        int victim = 0;
        for (int i = 0; i < m_handshakes.size(); ++i) {
            if (!m_handshakes.at(i).sentBytes) {
                victim = i;
                break;
            }
        }
        m_handshakeDrops.note();
        dropHandshake(m_handshakes.at(victim).socket);
    }

    Handshake handshake;
    handshake.socket = socket;
    m_handshakes.append(handshake);
    connect(socket, &QObject::destroyed, this, [this, socket] { forgetHandshake(socket); });
    // Connected before the library's own reader, so this runs while the bytes are fresh.
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        for (Handshake &entry : m_handshakes) {
            if (entry.socket == socket)
                entry.sentBytes = true;
        }
    });
    socket->setReadBufferSize(readBufferBytes);

    // The library has a handshake limit of its own; this one also covers
    // whatever it does not time, until the socket comes out as a WebSocket.
    auto *deadline = new QTimer(socket);
    deadline->setObjectName(QStringLiteral("handshakeDeadline"));
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] {
        m_handshakeTimeouts.note();
        dropHandshake(socket);
    });
    deadline->start(handshakeTimeoutMsec);

    m_server->handleConnection(socket);
}

void ChannelObject::dropHandshake(QTcpSocket *socket)
{
    forgetHandshake(socket);
    if (!socket)
        return;
    socket->abort();
    socket->deleteLater();
}

void ChannelObject::forgetHandshake(QTcpSocket *socket)
{
    for (int i = 0; i < m_handshakes.size(); ++i) {
        if (m_handshakes.at(i).socket == socket || m_handshakes.at(i).socket.isNull())
            m_handshakes.removeAt(i--);
    }
}

QTcpSocket *ChannelObject::claimHandshake(QWebSocket *socket)
{
    // Loopback peers differ in their port; the library does not say which
    // TCP socket a WebSocket came from.
    for (int i = 0; i < m_handshakes.size(); ++i) {
        QTcpSocket *tcp = m_handshakes.at(i).socket;
        if (tcp && tcp->peerPort() == socket->peerPort() && tcp->peerAddress() == socket->peerAddress()) {
            m_handshakes.removeAt(i);
            disconnect(tcp, nullptr, this, nullptr);
            delete tcp->findChild<QTimer *>(QStringLiteral("handshakeDeadline"), Qt::FindDirectChildrenOnly);
            return tcp;
        }
    }
    return nullptr;
}

void ChannelObject::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QWebSocket *socket = m_server->nextPendingConnection();
        if (!socket) {
            qCDebug(lcCommand) << "QWebSocketServer internal error.";
            continue;
        }
        // The server hands the socket out without an owner; keep it with the
        // server so that an abandoned connection goes when the server does.
        socket->setParent(m_server);
        // Admitted first: that sends the handshake's answer, and the peer
        // need not wait while the line is formatted and written.
        admit(socket, claimHandshake(socket));
        qCDebug(lcCommand) << "accept a websocket.";
        servePeer(socket);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    }
}

RoleSocket *ChannelObject::servePeer(QWebSocket *socket)
{
    auto *roleSocket = new RoleSocket();
    roleSocket->setSocket(socket);
    roleSocket->connectSocket();
    connect(roleSocket, &RoleSocket::roleReceived, this, &ChannelObject::onRoleReceived);

    // A peer that goes away takes its socket and whichever reader still
    // serves it along, so stray connections do not pile up.
    connect(socket, &QObject::destroyed, roleSocket, &QObject::deleteLater);
    return roleSocket;
}

void ChannelObject::onRoleReceived(QString message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (document.isNull())
        return;

    QWebSocket *socket = nullptr;
    auto *roleSocket = qobject_cast<RoleSocket *>(sender());
    if (roleSocket) {
        socket = roleSocket->socket();
        roleSocket->disconnect();
        // Messages already queued behind the role must not reach it before it goes.
        if (socket)
            socket->disconnect(roleSocket);
        roleSocket->deleteLater();
    }

    const QString type = document.object().value(QLatin1String("type")).toString();
    const int index = peerIndex(socket);
    if (type != QLatin1String("Command") || !socket) {
        if (index >= 0)
            m_peers[index].ignored = true;
        return;
    }

    // It has said what it wants: a flood of newcomers must not cut it off now.
    auto *commandSocket = new CommandSocket(this);
    commandSocket->setSocket(socket);
    if (index >= 0) {
        m_peers[index].roleTaken = true;
        commandSocket->setTransport(m_peers.at(index).tcp);
    }
    commandSocket->connectSocket();
    connect(socket, &QObject::destroyed, commandSocket, &QObject::deleteLater);
    emit commandReaderCreated(commandSocket);
}

void ChannelObject::admit(QWebSocket *socket, QTcpSocket *tcp)
{
    // A frame over the limit closes the connection (1009) before its payload
    // is read; without a limit the library buffers whatever the peer sends.
    socket->setMaxAllowedIncomingFrameSize(maxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    connect(socket, &QWebSocket::disconnected, this, [socket] {
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            qCWarning(lcCommand) << "websocket message over the limit, closed:" << socket->closeReason();
    });

    // Room is made a moment later, by a timer: timers run after the sockets
    // have been read, so the bytes of a peer on its way to its role are seen
    // by then and it is not taken for an idle one. A posted call would run
    // before them. Past one burst over the cap, room is made at once.
    if (m_peers.size() >= maxPeers + acceptBatch) {
        evictPeer();
    } else if (m_peers.size() >= maxPeers && !m_trimPending) {
        m_trimPending = true;
        QTimer::singleShot(1, this, &ChannelObject::trimPeers);
    }
    // The handshake's answer leaves now rather than when the event loop gets
    // round to it: until the peer has it, it cannot send its role.
    if (tcp)
        tcp->flush();
    Peer peer;
    peer.socket = socket;
    peer.tcp = tcp;
    peer.sentBytes = tcp && tcp->bytesAvailable() > 0;
    m_peers.append(peer);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        const int index = peerIndex(socket);
        if (index >= 0)
            m_peers.removeAt(index);
    });

    // Every ping is answered with a pong: a peer that pings and never reads
    // would otherwise pile its answers up here without end. Queued, so that
    // the check runs after the library has read and answered.
    if (tcp) {
        connect(tcp, &QIODevice::readyRead, socket, [this, socket] { checkUnsent(socket); },
                Qt::QueuedConnection);
        // As soon as bytes arrive, before the library has read them: under a
        // flood, the role may wait a while to be read.
        connect(tcp, &QIODevice::readyRead, socket, [this, socket] {
            const int index = peerIndex(socket);
            if (index >= 0)
                m_peers[index].sentBytes = true;
        });
    }

    // The timer goes with the socket, so a finished exchange stops it.
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] {
        m_exchangeTimeouts.note();
        abortPeer(socket, QStringLiteral("exchange timed out"));
    });
    deadline->start(exchangeTimeoutMsec);
}

void ChannelObject::trimPeers()
{
    m_trimPending = false;
    while (m_peers.size() > maxPeers)
        evictPeer();
}

void ChannelObject::evictPeer()
{
    // When full, a peer makes room: refusing the newcomer instead would let a
    // few idle connections lock every program out. Those that will never be
    // served go first, then those that have sent nothing; one that has sent
    // its role gets its exchange unless no other is left. Oldest first within each.
    int victim = 0;
    for (int i = 1; i < m_peers.size(); ++i) {
        if (evictionRank(m_peers.at(i)) < evictionRank(m_peers.at(victim)))
            victim = i;
    }
    m_peerEvictions.note();
    abortPeer(m_peers.at(victim).socket, QStringLiteral("too many peers"));
}

void ChannelObject::checkUnsent(QWebSocket *socket)
{
    const int index = peerIndex(socket);
    if (index < 0 || !m_peers.at(index).tcp)
        return;
    if (m_peers.at(index).tcp->bytesToWrite() > maxUnsentBytes) {
        m_unsentAborts.note();
        abortPeer(socket, QStringLiteral("not reading"));
    }
}

void ChannelObject::abortPeer(QWebSocket *socket, const QString &reason)
{
    const int index = peerIndex(socket);
    if (index >= 0)
        m_peers.removeAt(index);
    // The reason goes out if the peer still takes bytes; then the connection
    // is cut at once. A polite close would wait on a peer that may never read,
    // with whatever it has left unread still queued here.
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    socket->flush();
    socket->abort();
    socket->deleteLater();
}

int ChannelObject::evictionRank(const Peer &peer)
{
    if (peer.ignored)
        return 0;
    if (!peer.sentBytes)
        return 1;
    return peer.roleTaken ? 3 : 2;
}

int ChannelObject::peerIndex(const QWebSocket *socket) const
{
    for (int i = 0; i < m_peers.size(); ++i) {
        if (m_peers.at(i).socket == socket)
            return i;
    }
    return -1;
}
