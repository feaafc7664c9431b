/*
 * Starts a single-shot timer for a running reply and aborts that reply if it outlasts the timer.
 */
#include "replytimeout.h"

#include <QNetworkReply>
#include <QTimer>

ReplyTimeout::ReplyTimeout(QNetworkReply *reply, int timeoutMsec)
    : QObject(reply)
    , m_reply(reply)
{
    // A reply that has already finished gets no timer, and m_timer stays null.
    if (!m_reply || !m_reply->isRunning())
        return;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ReplyTimeout::onTimeout);
    m_timer->start(timeoutMsec);
}

void ReplyTimeout::onTimeout()
{
    // The manager then finishes the reply with OperationCanceledError.
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}
