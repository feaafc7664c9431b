#pragma once

#include "abstractscoket.h"

// Reads the first step of a connection: the peer's role.
class RoleSocket : public AbstractScoket
{
    Q_OBJECT

public:
    explicit RoleSocket(QObject *parent = nullptr);

    void connectSocket();

signals:
    void roleReceived(QString message);

public slots:
    void onTextMessageReceived(QString message);
};
