/*
 * Plays a scripted HTTP peer on loopback, so that a client can be tested against replies a proper
 * server would not give. The bytes of a connection gather in a dynamic property of its socket
 * until one whole request has arrived. That request is parsed, stored, announced by
 * requestReceived() and handed to the current handler, whose Reply decides what is written, when,
 * and whether the connection closes. setSilent(), setResponse() and setHandler() all replace that
 * one handler, so the last call wins.
 */
#include "faultserver.h"

#include <zlib.h>

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const char bufferProperty[] = "faultServerBuffer";

} // namespace

QByteArray FaultServer::Request::header(const QByteArray &name) const
{
    const QList<QByteArray> values = headerValues(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> FaultServer::Request::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.second);
    }
    return values;
}

FaultServer::FaultServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FaultServer::onNewConnection);
    // Gives the server a handler from the start: a request that comes before any other is set is
    // recorded but gets no answer.
    setSilent();
}

FaultServer::~FaultServer() = default;

bool FaultServer::listen(quint16 port)
{
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), port);
}

quint16 FaultServer::port() const
{
    return m_server->serverPort();
}

QString FaultServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void FaultServer::setSilent()
{
    m_handler = [](const Request &) {
        Reply reply;
        reply.silent = true;
        return reply;
    };
}

void FaultServer::setResponse(const QByteArray &raw)
{
    m_handler = [raw](const Request &) {
        Reply reply;
        reply.bytes = raw;
        return reply;
    };
}

void FaultServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QByteArray FaultServer::response(int status, const QByteArray &reason,
                                 const QList<Header> &headers, const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    // A Content-Length among the headers is kept even when it disagrees with the body, so a test
    // can announce 500 bytes and send 4. Without one, the body "gone" gets a length of 4.
    bool hasLength = false;
    for (const Header &h : headers) {
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
        out += h.first + ": " + h.second + "\r\n";
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

QByteArray FaultServer::gzip(const QByteArray &body, qint64 zeros)
{
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    const QByteArray zeroPiece(1024 * 1024, '\0');
    char buffer[64 * 1024];
    // Calls deflate again as long as it fills the output buffer completely, since more output may
    // then be waiting.
    auto feed = [&](const QByteArray &in, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        stream.avail_in = uInt(in.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(body, Z_NO_FLUSH);
    // For 2.5 MiB of zeros this feeds 1 MiB, 1 MiB and 512 KiB, so the full run is never held in
    // memory.
    for (qint64 left = zeros; left > 0; left -= zeroPiece.size())
        feed(left >= zeroPiece.size() ? zeroPiece : zeroPiece.left(int(left)), Z_NO_FLUSH);
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return out;
}

void FaultServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket goes once it is disconnected, which also clears the QPointer that a delayed
        // answer holds.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FaultServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    // One request per connection is all these faults need; later bytes are dropped.
    if (socket->property("faultServerDone").toBool())
        return;
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        socket->setProperty(bufferProperty, buffer);
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qint64 length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const Header h(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = h.second.toLongLong();
        request.headers.append(h);
    }
    const QByteArray body = buffer.mid(headerEnd + 4);
    // With a Content-Length of 10 and 6 body bytes here, the whole buffer is put back, headers
    // included, and parsed again on the next read. Nothing is recorded until the body is complete.
    if (body.size() < length) {
        socket->setProperty(bufferProperty, buffer);
        return;
    }
    request.body = body.left(int(length));
    socket->setProperty(bufferProperty, QByteArray());
    socket->setProperty("faultServerDone", true);
    // Stored before the signal, so a directly connected slot already finds the request in
    // requests(). The handler runs only after that.
    m_requests.append(request);
    emit requestReceived();
    answer(socket, request);
}

void FaultServer::answer(QTcpSocket *socket, const Request &request)
{
    const Reply reply = m_handler ? m_handler(request) : Reply{};
    if (reply.silent)
        return;
    QPointer<QTcpSocket> guard(socket);
    // Holds the reply by value and the socket weakly, since a timer may run this after answer()
    // has returned and the client has gone.
    auto write = [guard, reply] {
        if (!guard)
            return;
        QByteArray bytes = reply.bytes;
        // Of 250 bytes, a cutAfter of 100 sends 100 and closes even under keepOpen. A cutAfter of
        // 250 or more is no cut: everything is sent and keepOpen decides.
        const bool cut = reply.cutAfter >= 0 && reply.cutAfter < bytes.size();
        if (cut)
            bytes.truncate(int(reply.cutAfter));
        guard->write(bytes);
        // disconnectFromHost() still sends what is queued before it closes, so the bytes just
        // written go out first.
        if (cut || !reply.keepOpen)
            guard->disconnectFromHost();
    };
    if (reply.delayMsec > 0)
        QTimer::singleShot(reply.delayMsec, this, write);
    else
        write();
}
