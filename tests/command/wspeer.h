#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One real WebSocket peer (Python's websockets in its own process), driven one
// request at a time. Waiting spins the event loop, so a server living in the
// test process keeps serving meanwhile.
class WsPeer : public QObject
{
    Q_OBJECT

public:
    explicit WsPeer(QObject *parent = nullptr);
    ~WsPeer() override;

    // Connects to ws://127.0.0.1:port; an empty origin sends no Origin header.
    // Returns the event: "open", "refused" or "error".
    QString open(quint16 port, const QString &origin = QString());
    // Opens and takes the command role: "pong" once the server has read the
    // role, else the event that came instead.
    QString openForCommands(quint16 port, const QString &origin = QString());
    // The role message of a peer that sends commands.
    static QString commandRole();

    QJsonObject send(const QString &text);
    QJsonObject sendFragments(const QStringList &parts);
    QJsonObject sendBinary(const QString &text);
    QJsonObject sendRandom(int count, int seed);
    // One text frame of size times "x", made by the peer.
    QJsonObject sendLong(qint64 size);
    // Opens count more idle connections, one after another; returns how many
    // opened. crowdState() says which of them the server has closed since.
    int openCrowd(quint16 port, int count);
    QJsonObject crowdState();
    // Ping and wait for the pong: everything sent before has been read by the server.
    QJsonObject sync();
    QJsonObject wait(int timeoutMs);
    QJsonObject close();
    QJsonObject drop();

    QJsonObject request(const QJsonObject &request, int timeoutMs = 30000);

private:
    QProcess m_process;
    QByteArray m_buffer;
};
