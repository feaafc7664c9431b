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
    // Frame by frame: each frame is parsed on its own; the last-frame flag is dropped.
    connect(webSocket, &QWebSocket::textFrameReceived, this, &RoleSocket::onTextMessageReceived);
}

void RoleSocket::onTextMessageReceived(QString message)
{
    logMessage("websocket role:", message);
    emit roleReceived(message);
}
