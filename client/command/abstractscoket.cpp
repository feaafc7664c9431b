#include "abstractscoket.h"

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
