#include "abstractscoket.h"

#include <QDebug>
#include <QString>
#include <QTimer>
#include <QWebSocket>

AbstractScoket::AbstractScoket(QObject *parent)
    : QObject(parent)
    , m_socket(nullptr)
{
}

void AbstractScoket::setSocket(QWebSocket *socket)
{
    m_socket = socket;
}

QWebSocket *AbstractScoket::socket() const
{
    return m_socket;
}

void AbstractScoket::closeSocket()
{
    QWebSocket *webSocket = m_socket;
    if (!webSocket)
        return;
    if (webSocket->state() == QAbstractSocket::UnconnectedState) {
        webSocket->deleteLater();
        return;
    }
    connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
    webSocket->close();
    // Out now: whatever the caller does next (a page switch repaints the
    // window) must not hold the Close back.
    webSocket->flush();
    // The timer goes with the socket when the peer's Close comes in time.
    QTimer::singleShot(closeWaitMsec, webSocket, [webSocket] {
        webSocket->abort();
        webSocket->deleteLater();
    });
}

void AbstractScoket::logMessage(const char *prefix, const QString &message)
{
    if (message.size() <= maxLoggedChars) {
        qDebug() << prefix << message;
        return;
    }
    int head = maxLoggedChars;
    // Never cut a surrogate pair in half.
    if (message.at(head - 1).isHighSurrogate())
        --head;
    qDebug() << prefix << message.left(head) << "..." << message.size() << "characters";
}
