#include "commandsocket.h"

#include <QDebug>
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
    connect(webSocket, &QWebSocket::textFrameReceived, this, &CommandSocket::onTextMessageReceived);
}

void CommandSocket::onTextMessageReceived(QString message)
{
    qDebug() << "CommandSocket websocket" << message;
    emit sendCommand(message);
}
