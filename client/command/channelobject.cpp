#include "channelobject.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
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
        auto *roleSocket = new RoleSocket();
        roleSocket->setSocket(socket);
        roleSocket->connectSocket();
        connect(roleSocket, SIGNAL(roleReceived(QString)), this, SLOT(onRoleReceived(QString)));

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
