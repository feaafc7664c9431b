#include "abstractscoket.h"

#include <QDebug>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <memory>

#include "closehandshake.h"
#include "commandlog.h"
#include "zel/platform/socket.h"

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

void AbstractScoket::setTransport(QTcpSocket *transport)
{
    m_transport = transport;
}

void AbstractScoket::closeSocket()
{
    QWebSocket *webSocket = m_socket;
    if (!webSocket)
        return;
    QTcpSocket *transport = m_transport;
    if (!transport || webSocket->state() != QAbstractSocket::ConnectedState
        || transport->state() != QAbstractSocket::ConnectedState) {
        webSocket->close();
        webSocket->deleteLater();
        return;
    }

    // The library's close() cuts the TCP connection in the same breath as it
    // sends the Close, so the peer's answering Close meets a closed socket and
    // the peer sees a reset. The closing handshake is ours, then: the library
    // reads nothing more, our Close goes out, and the connection ends once the
    // peer's Close is in (or closeWaitMsec have passed).
    QObject::disconnect(transport, &QIODevice::readyRead, nullptr, nullptr);
    connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
    transport->write(CloseHandshake::serverCloseFrame());
    // Out now, and the end of our stream behind it: whatever the caller does
    // next (a page switch repaints the window) must hold up neither. A peer
    // that waits for the end of the connection sees it at once, and its
    // answering Close still finds the socket open for reading.
    transport->flush();
    if (transport->bytesToWrite() == 0)
        zel::platform::shutdownSend(transport->socketDescriptor());

    auto received = std::make_shared<QByteArray>();
    auto readTail = [transport, webSocket, received] {
        received->append(transport->readAll());
        // A Close is a few bytes; a peer that sends more than a message's
        // worth instead is not going to answer.
        if (CloseHandshake::holdsClose(*received)) {
            transport->close();
            webSocket->deleteLater();
        } else if (received->size() > 8192) {
            webSocket->abort();
            webSocket->deleteLater();
        }
    };
    connect(transport, &QIODevice::readyRead, webSocket, readTail);
    // The timer goes with the socket when the peer's Close comes in time.
    QTimer::singleShot(closeWaitMsec, webSocket, [webSocket] {
        webSocket->abort();
        webSocket->deleteLater();
    });
    if (transport->bytesAvailable() > 0)
        readTail();
}

void AbstractScoket::logMessage(const char *prefix, const QString &message)
{
    if (message.size() <= maxLoggedChars) {
        qCDebug(lcCommand) << prefix << message;
        return;
    }
    int head = maxLoggedChars;
    // Never cut a surrogate pair in half.
    if (message.at(head - 1).isHighSurrogate())
        --head;
    qCDebug(lcCommand) << prefix << message.left(head) << "..." << message.size() << "characters";
}
