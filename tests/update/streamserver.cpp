/*
 * Serves HTTP answers over loopback in chunks, so that a body can be cut, dripped or repeated.
 * onReadyRead() collects the request, asks the planner for a Plan and writes its head; the body
 * then comes from a timer or from pump(), which runs again whenever the socket has drained a
 * little. Both go through writeChunk(), which advances the offset, counts the bytes and closes the
 * connection. A connection answers one request. Each one keeps an index into m_served, so entries
 * there may be appended but not removed.
 */
#include "streamserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include "installerfixture.h"

namespace {

// Enough queued to keep loopback busy, little enough that a peer that stops
// reading does not make the count run far ahead of what it received.
constexpr qint64 queueBytes = 64 * 1024;

} // namespace

struct StreamServer::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool answering = false;
    bool done = false;
    Plan plan;
    qint64 offset = 0;
    // An index, not a pointer: appending another request can move the entries of m_served.
    int served = -1;
    QTimer *drip = nullptr;
};

StreamServer::StreamServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &StreamServer::onNewConnection);
}

StreamServer::~StreamServer() = default;

bool StreamServer::listen()
{
    // Port 0 lets the system pick a free port, so url() is of use only after this call.
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

QString StreamServer::url(const QString &path) const
{
    // The path is filled in last, so a percent sign in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path);
}

QByteArray StreamServer::head(int status, const QByteArray &contentRange)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status == 206 ? " Partial Content" : " OK")
                      + "\r\nContent-Type: application/octet-stream\r\n";
    if (!contentRange.isEmpty())
        head += "Content-Range: " + contentRange + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

StreamServer::Plan StreamServer::filePlan(const FaultServer::Request &request, const QByteArray &body,
                                          Length length)
{
    Plan plan;
    const qint64 first = InstallerFixture::rangeStart(request);
    if (first < 0) {
        plan.head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\nConnection: close\r\n\r\n";
        plan.body = body;
        return plan;
    }
    plan.body = body.mid(int(first));
    plan.head = head(206, "bytes " + QByteArray::number(first) + '-' + QByteArray::number(body.size() - 1) + '/'
                              + QByteArray::number(body.size()));
    // The head ends in "\r\n\r\n". Two characters before its end is the start of the blank line,
    // so the new header lands as the last one.
    if (length == Length::Stated)
        plan.head.insert(plan.head.size() - 2, "Content-Length: " + QByteArray::number(plan.body.size()) + "\r\n");
    return plan;
}

void StreamServer::setPlanner(Planner planner)
{
    m_planner = std::move(planner);
}

QList<FaultServer::Request> StreamServer::requests() const
{
    QList<FaultServer::Request> requests;
    for (const Served &served : m_served)
        requests << served.request;
    return requests;
}

qint64 StreamServer::rangeBodyBytes() const
{
    qint64 total = 0;
    for (const Served &served : m_served) {
        if (InstallerFixture::rangeStart(served.request) >= 0)
            total += served.bodyBytes;
    }
    return total;
}

void StreamServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // The socket owns its connection state through these lambdas.
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadyRead(connection.get()); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection] { pump(connection.get()); });
        connect(socket, &QTcpSocket::disconnected, this, [connection] {
            // Stops a late bytesWritten or timer tick from writing to a closed socket.
            connection->done = true;
            if (connection->drip)
                connection->drip->stop();
            if (connection->socket)
                connection->socket->deleteLater();
        });
    }
}

void StreamServer::onReadyRead(Connection *connection)
{
    connection->buffer += connection->socket->readAll();
    if (connection->answering)
        return;
    // A request may arrive in pieces; nothing is answered until the blank line is there.
    const int headerEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    FaultServer::Request request;
    const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
    // value() gives an empty array where a malformed request line has too few words, so method and
    // target are then empty.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    connection->answering = true;
    connection->served = m_served.size();
    // Recorded before the planner runs, so a planner that calls requests() finds the current one
    // included.
    m_served.append({request, 0});
    connection->plan = m_planner ? m_planner(request) : Plan{};
    connection->socket->write(connection->plan.head);
    if (connection->plan.intervalMsec > 0) {
        connection->drip = new QTimer(connection->socket);
        // The raw pointer holds because the timer is a child of the socket, whose own connections
        // keep the state alive.
        connect(connection->drip, &QTimer::timeout, this, [this, connection] { writeChunk(connection); });
        connection->drip->start(connection->plan.intervalMsec);
    } else {
        pump(connection);
    }
}

void StreamServer::pump(Connection *connection)
{
    // bytesWritten also arrives for a dripped answer; without this check its body would leave at
    // full speed.
    if (!connection->answering || connection->plan.intervalMsec > 0)
        return;
    // With the default chunk size, four chunks of 16 KiB reach the bound of 64 KiB and end the
    // loop until the socket drains.
    while (!connection->done && connection->socket && connection->socket->bytesToWrite() < queueBytes)
        writeChunk(connection);
}

void StreamServer::writeChunk(Connection *connection)
{
    if (connection->done || !connection->socket)
        return;
    const Plan &plan = connection->plan;
    qint64 end = plan.endless ? connection->offset + plan.chunkBytes
                              : qMin<qint64>(connection->offset + plan.chunkBytes, plan.body.size());
    if (plan.cutAfter >= 0)
        end = qMin(end, plan.cutAfter);
    QByteArray chunk;
    // Positions run on past the body and wrap. With an endless body of 10 bytes, offset 8 and
    // chunks of 5, the end is 13: two bytes from index 8, then three from index 0.
    for (qint64 at = connection->offset; at < end && !plan.body.isEmpty();) {
        const int from = int(at % plan.body.size());
        const int take = int(qMin<qint64>(end - at, plan.body.size() - from));
        chunk += plan.body.mid(from, take);
        at += take;
    }
    if (!chunk.isEmpty()) {
        connection->socket->write(chunk);
        connection->offset += chunk.size();
        m_served[connection->served].bodyBytes += chunk.size();
    }
    const bool cut = plan.cutAfter >= 0 && connection->offset >= plan.cutAfter;
    const bool ended = !plan.endless && connection->offset >= plan.body.size();
    // An empty body ends at once even when endless is set; otherwise pump() would loop without
    // ever writing.
    if (cut || ended || plan.body.isEmpty()) {
        connection->done = true;
        if (connection->drip)
            connection->drip->stop();
        // Qt sends what is still queued before it closes, so a cut reaches the peer as a clean
        // end.
        connection->socket->disconnectFromHost();
    }
}
