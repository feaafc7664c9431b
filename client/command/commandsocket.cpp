#include "commandsocket.h"

#include <QWebSocket>

CommandSocket::CommandSocket(QObject *parent)
    : AbstractScoket(parent)
{
}

void CommandSocket::connectSocket()
{
    QWebSocket *webSocket = socket();
    if (!webSocket)
        return;
    connect(webSocket, &QWebSocket::textMessageReceived, this, &CommandSocket::onTextMessageReceived);
}

void CommandSocket::onTextMessageReceived(QString message)
{
    logMessage("CommandSocket websocket", message);
    emit sendCommand(message);
}
