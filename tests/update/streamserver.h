#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "faultserver.h"

class QTcpServer;
class QTcpSocket;

// A loopback HTTP server for answers that FaultServer cannot give in one
// piece: a head, then a body written chunk by chunk as the socket drains,
// repeated without end, cut after some bytes (a clean close), or dripped a
// chunk per timer tick. It counts the body bytes it wrote per request.
//
//     StreamServer server;
//     QVERIFY(server.listen());
//     server.setPlanner([&](const FaultServer::Request &) {
//         StreamServer::Plan plan;
//         plan.head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
//         plan.body = payload;
//         plan.endless = true;
//         return plan;
//     });
class StreamServer : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QByteArray head;         // status line and headers, blank line included
        QByteArray body;
        bool endless = false;    // repeat the body until the peer goes
        qint64 cutAfter = -1;    // >= 0: close after that many body bytes
        int chunkBytes = 16 * 1024;
        int intervalMsec = 0;    // > 0: one chunk per interval
    };
    using Planner = std::function<Plan(const FaultServer::Request &)>;

    // The head of an answer: status line, Content-Type, Content-Range when
    // given, and "Connection: close", so the body ends where the connection
    // does.
    static QByteArray head(int status, const QByteArray &contentRange = QByteArray());
    // A well-behaved answer for `body`, for a planner to adjust: to a request
    // without an open range ("bytes=N-", so the length probe) the whole file
    // with its Content-Length; to one with it the rest from N as a 206,
    // ended by the close (Length::Unstated) or with its Content-Length.
    enum class Length { Unstated, Stated };
    static Plan filePlan(const FaultServer::Request &request, const QByteArray &body,
                         Length length = Length::Unstated);

    struct Served
    {
        FaultServer::Request request;
        qint64 bodyBytes = 0;
    };

    explicit StreamServer(QObject *parent = nullptr);
    ~StreamServer() override;

    bool listen();
    QString url(const QString &path) const;
    void setPlanner(Planner planner);

    QList<FaultServer::Request> requests() const;
    // Body bytes written for the transfers: requests that asked for an open
    // range ("bytes=N-"), not the length probe's first byte.
    qint64 rangeBodyBytes() const;

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(Connection *connection);
    void pump(Connection *connection);
    void writeChunk(Connection *connection);

    QTcpServer *m_server = nullptr;
    Planner m_planner;
    QList<Served> m_served;
};
