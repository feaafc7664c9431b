#pragma once

#include <QObject>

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

private:
    QWebSocket *m_socket;
};
