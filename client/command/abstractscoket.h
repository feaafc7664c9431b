#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QString;
class QTcpSocket;
class QWebSocket;

// Base of the per-connection readers. The socket is not owned: it belongs to
// the server that accepted it.
class AbstractScoket : public QObject
{
    Q_OBJECT

public:
    explicit AbstractScoket(QObject *parent = nullptr);

    void setSocket(QWebSocket *socket);
    QWebSocket *socket() const;
    // The TCP connection under the socket, when the server knows it: the
    // orderly close needs it.
    void setTransport(QTcpSocket *transport);

    // Ends the exchange: our Close goes out now, the peer has closeWaitMsec to
    // answer with its own before the connection is cut, and the socket is
    // deleted once it is down.
    void closeSocket();


    // Enough to tell one message from another; a flood of long frames must
    // not turn into a flood of log.
    static constexpr int maxLoggedChars = 256;
    // Long enough for any live peer to send its Close back, so that the TCP
    // connection ends in order rather than with a reset.
    static constexpr int closeWaitMsec = 1000;

protected:
    // The reader's debug line: the prefix and the message, cut at
    // maxLoggedChars and then followed by the message's length.
    static void logMessage(const char *prefix, const QString &message);

private:
    QWebSocket *m_socket;
    QPointer<QTcpSocket> m_transport;
};
