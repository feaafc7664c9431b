#pragma once

#include <QObject>

class QNetworkReply;
class QTimer;

// Aborts its reply when the reply is still running after the time limit.
// A child of the reply, so it goes away with it.
class ReplyTimeout : public QObject
{
    Q_OBJECT

public:
    ReplyTimeout(QNetworkReply *reply, int timeoutMsec);

private slots:
    void onTimeout();

private:
    QNetworkReply *m_reply = nullptr;
    QTimer *m_timer = nullptr;
};
