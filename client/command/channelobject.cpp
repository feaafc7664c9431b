#include "channelobject.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

#include "commandsocket.h"
#include "rolesocket.h"
#include "weborigin.h"

ChannelObject::ChannelObject(QObject *parent)
    : QObject(parent)
    , m_server(nullptr)
{
}

void ChannelObject::startServer(quint16 port)
{
    m_server = new QWebSocketServer(QStringLiteral("c_js_server_vop"),
                                    QWebSocketServer::NonSecureMode, this);
    // Browsers let any page open a socket to the loopback address; only the
    // service's own pages, or local programs that send no Origin, may talk to us.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *authenticator) { checkOrigin(authenticator); });
    m_server->listen(QHostAddress(QStringLiteral("127.0.0.1")), port);
    qDebug() << "websocket listen:" << port;
    connect(m_server, &QWebSocketServer::newConnection, this, &ChannelObject::onNewConnection);
}

void ChannelObject::checkOrigin(QWebSocketCorsAuthenticator *authenticator) const
{
    const QString origin = authenticator->origin();
    const bool allowed = origin.isEmpty() || WebOrigin::isServiceHeader(origin);
    if (!allowed)
        qDebug() << "websocket origin refused:" << origin;
    authenticator->setAllowed(allowed);
}

void ChannelObject::onNewConnection()
{
    while (m_server->hasPendingConnections()) {
        QWebSocket *socket = m_server->nextPendingConnection();
        if (!socket) {
            qDebug() << "QWebSocketServer internal error.";
            continue;
        }
        qDebug() << "accept a websocket.";
        // The server hands the socket out without an owner; keep it with the
        // server so that an abandoned connection goes when the server does.
        socket->setParent(m_server);
        admit(socket);
        auto *roleSocket = new RoleSocket();
        roleSocket->setSocket(socket);
        roleSocket->connectSocket();
        connect(roleSocket, &RoleSocket::roleReceived, this, &ChannelObject::onRoleReceived);

        // A peer that goes away takes its socket and whichever reader still
        // serves it along, so stray connections do not pile up.
        connect(socket, &QObject::destroyed, roleSocket, &QObject::deleteLater);
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    }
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
        // Frames already queued behind the role must not reach it before it goes.
        if (socket)
            socket->disconnect(roleSocket);
        roleSocket->deleteLater();
    }

    const QString type = document.object().value(QLatin1String("type")).toString();
    if (type != QLatin1String("Command") || !socket)
        return;

    auto *commandSocket = new CommandSocket(this);
    commandSocket->setSocket(socket);
    commandSocket->connectSocket();
    connect(socket, &QObject::destroyed, commandSocket, &QObject::deleteLater);
    emit commandReaderCreated(commandSocket);
}

void ChannelObject::admit(QWebSocket *socket)
{
    // A frame over the limit closes the connection (1009) before its payload
    // is read; without a limit the library buffers whatever the peer sends.
    socket->setMaxAllowedIncomingFrameSize(maxFrameBytes);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    connect(socket, &QWebSocket::disconnected, this, [socket] {
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            qDebug() << "websocket message over the limit, closed:" << socket->closeReason();
    });

    // When full, the peer that has waited longest makes room: refusing the
    // newcomer instead would let a few idle connections lock every program out.
    if (m_peers.size() >= maxPeers) {
        qDebug() << "websocket peers at the limit, closing the oldest:" << maxPeers;
        closePeer(m_peers.first(), QStringLiteral("too many peers"));
    }
    m_peers.append(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] { m_peers.removeOne(socket); });

    // The timer goes with the socket, so a finished exchange stops it.
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] {
        qDebug() << "websocket exchange timed out.";
        closePeer(socket, QStringLiteral("exchange timed out"));
    });
    deadline->start(exchangeTimeoutMsec);
}

void ChannelObject::closePeer(QWebSocket *socket, const QString &reason)
{
    m_peers.removeOne(socket);
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
    // Out now, whatever else the event loop has to do; a peer that reads
    // nothing cannot keep the socket, since deletion aborts what is left.
    socket->flush();
    socket->deleteLater();
}
