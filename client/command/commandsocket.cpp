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

void CommandSocket::endExchange()
{
    disconnect();
    deleteLater();
    // Before the caller acts on the command: a page switch repaints the
    // window, and the Close must not wait for that.
    closeSocket();
}

void CommandSocket::onTextMessageReceived(QString message)
{
    logMessage("CommandSocket websocket", message);
    emit sendCommand(message);
}
