/*
 * Runs the Python peer script as a child process and reads its standard output as one JSON object
 * once it has ended.
 */
#include "rawpeer.h"

#include <QJsonDocument>
#include <QTest>

RawPeer::~RawPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void RawPeer::start(quint16 port, const QString &mode, const QStringList &options)
{
    // Errors go to the test's own output, which leaves standard output to the JSON.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(ZEL_SOURCE_DIR "/tests/peers/ws-raw.py"), QString::number(port), mode}
                        + options);
}

bool RawPeer::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QJsonObject RawPeer::result(int timeoutMs)
{
    // On a timeout the process is left running; the destructor kills it.
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
        return QJsonObject();
    return QJsonDocument::fromJson(m_process.readAllStandardOutput()).object();
}

QJsonObject RawPeer::run(quint16 port, const QString &mode, const QStringList &options, int timeoutMs)
{
    RawPeer peer;
    peer.start(port, mode, options);
    return peer.result(timeoutMs);
}
