#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 (plain TCP, in the test's own event
// loop) for what a healthy server never does: accept and never answer, send
// hand-made raw responses with chosen headers, cut the connection part-way,
// answer 200 with the whole file to a range request, a gzip bomb (gzip()).
// Every request it reads
// is recorded with its headers and body.
//
//     FaultServer server;
//     QVERIFY(server.listen());
//     server.setSilent();                                    // never answers
//     server.setResponse(FaultServer::response(404, "Not Found", {}, "gone"));
//     server.setHandler([](const FaultServer::Request &req) {
//         FaultServer::Reply reply;
//         reply.bytes = FaultServer::response(200, "OK",
//                           {{"Content-Type", "application/octet-stream"}}, body);
//         reply.cutAfter = 100;  // close after the first 100 bytes of `bytes`
//         return reply;
//     });
//     helper.get(server.url("/x"), 5000);
//
// The server answers only while the event loop runs (QSignalSpy::wait,
// QTRY_VERIFY, QEventLoop), which is how QtTest waits for replies anyway.
class FaultServer : public QObject
{
    Q_OBJECT

public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<Header> headers;
        QByteArray body;

        // The first header of that name (case-insensitive), or empty.
        QByteArray header(const QByteArray &name) const;
        QList<QByteArray> headerValues(const QByteArray &name) const;
    };

    struct Reply
    {
        QByteArray bytes;      // written as they are: status line, headers, body
        qint64 cutAfter = -1;  // >= 0: write only that many bytes, then close
        bool keepOpen = false; // leave the connection open (and silent) afterwards
        int delayMsec = 0;     // wait before writing
        bool silent = false;   // write nothing at all and keep the connection open
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit FaultServer(QObject *parent = nullptr);
    ~FaultServer() override;

    // On a port of the kernel's choice, or on `port` (where a stopped
    // server was: a link that has gone silent).
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path) const;

    void setSilent();
    void setResponse(const QByteArray &raw);
    void setHandler(Handler handler);

    QList<Request> requests() const { return m_requests; }

    // A whole response with a Content-Length for the body (unless the
    // headers already name one) and "Connection: close".
    static QByteArray response(int status, const QByteArray &reason,
                               const QList<Header> &headers, const QByteArray &body);

    // A body compressed with gzip (for "Content-Encoding: gzip"), made of
    // `body` and then `zeros` zero bytes: with many zeros, a bomb that is
    // small on the wire and huge once inflated (about 1000 to 1).
    static QByteArray gzip(const QByteArray &body, qint64 zeros = 0);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer *m_server = nullptr;
    Handler m_handler;
    QList<Request> m_requests;
};
