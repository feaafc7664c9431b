#pragma once

#include "abstractscoket.h"

// Reads the second step of a connection: the command for the main window.
class CommandSocket : public AbstractScoket
{
    Q_OBJECT

public:
    explicit CommandSocket(QObject *parent = nullptr);

    void connectSocket();
    // The command was read: no more messages reach the receiver, the Close
    // goes out now, and the reader goes once the connection is down.
    void endExchange();

signals:
    void sendCommand(QString message);

public slots:
    void onTextMessageReceived(QString message);
};
