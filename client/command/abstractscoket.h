#pragma once

#include <QObject>

class QString;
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

    // Enough to tell one message from another; a flood of long frames must
    // not turn into a flood of log.
    static constexpr int maxLoggedChars = 256;

protected:
    // The reader's debug line: the prefix and the message, cut at
    // maxLoggedChars and then followed by the message's length.
    static void logMessage(const char *prefix, const QString &message);

private:
    QWebSocket *m_socket;
};
