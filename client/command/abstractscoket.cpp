#include "abstractscoket.h"

#include <QDebug>
#include <QString>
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
