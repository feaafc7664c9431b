#pragma once

#include "abstractscoket.h"

// Reads the second step of a connection: the command for the main window.
class CommandSocket : public AbstractScoket
{
    Q_OBJECT

public:
    explicit CommandSocket(QObject *parent = nullptr);

    void connectSocket();

signals:
    void sendCommand(QString message);

public slots:
    void onTextMessageReceived(QString message);
};
