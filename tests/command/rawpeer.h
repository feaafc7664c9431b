#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the plain-socket peer (tests/peers/ws-raw.py): the floods, the
// peers that never read and the exchanges whose end is watched on the wire.
// Waiting spins the event loop, so a server in the test process keeps serving.
class RawPeer
{
public:
    RawPeer() = default;
    ~RawPeer();

    void start(quint16 port, const QString &mode, const QStringList &options = QStringList());
    bool isRunning() const;
    // The peer's one line of JSON; empty when it did not finish in time.
    QJsonObject result(int timeoutMs);

    static QJsonObject run(quint16 port, const QString &mode, const QStringList &options, int timeoutMs);

private:
    QProcess m_process;
};
