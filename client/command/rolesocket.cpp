/*
 * Passes each text message from its socket on as a role. setSocket has to come before
 * connectSocket, which otherwise returns without connecting anything.
 */
#include "rolesocket.h"

#include <QWebSocket>

RoleSocket::RoleSocket(QObject *parent)
    : AbstractScoket(parent)
{
}

void RoleSocket::connectSocket()
{
    QWebSocket *webSocket = socket();
    if (!webSocket)
        return;
    // Whole messages, however the peer framed them.
    connect(webSocket, &QWebSocket::textMessageReceived, this, &RoleSocket::onTextMessageReceived);
}

void RoleSocket::onTextMessageReceived(QString message)
{
    logMessage("websocket role:", message);
    emit roleReceived(message);
}
