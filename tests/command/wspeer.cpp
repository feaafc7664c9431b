/*
 * Drives a child Python process through its pipes: a call builds one JSON object with an "op"
 * member, and request() writes it as a line to the child's standard input and takes one line of
 * its standard output as the answer. Nothing but order ties an answer to its request, so calls
 * follow one another. Failures also come back as an "ev" value, which callers compare as a string.
 */
#include "wspeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

WsPeer::WsPeer(QObject *parent)
    : QObject(parent)
{
    // Standard output carries the answers alone; a Python traceback goes straight to the test's
    // own error output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(ZEL_SOURCE_DIR "/tests/peers/ws-client.py")});
}

WsPeer::~WsPeer()
{
    // The peer closes politely on end of input; keep the event loop turning
    // so that a server in this process can answer its closing handshake.
    m_process.closeWriteChannel();
    if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 10000)) {
        // A peer still running after ten seconds is killed, then waited for so that m_process is
        // not destroyed with a live child.
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

QJsonObject WsPeer::request(const QJsonObject &request, int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning && !m_process.waitForStarted(10000))
        return {{QStringLiteral("ev"), QStringLiteral("no-peer")}};
    m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // Output can arrive in pieces, so it is gathered until a newline shows up. Reading comes
    // before the state check, so the last words of an exiting peer still count, and its end stops
    // the wait early.
    const bool answered = QTest::qWaitFor([this] {
        m_buffer += m_process.readAllStandardOutput();
        return m_buffer.contains('\n') || m_process.state() == QProcess::NotRunning;
    }, timeoutMs);
    const int end = m_buffer.indexOf('\n');
    if (!answered || end < 0)
        return {{QStringLiteral("ev"), QStringLiteral("no-answer")}};
    const QByteArray line = m_buffer.left(end);
    // Bytes after the newline stay for the next request.
    m_buffer.remove(0, end + 1);
    return QJsonDocument::fromJson(line).object();
}

QString WsPeer::open(quint16 port, const QString &origin)
{
    QJsonObject req{{QStringLiteral("op"), QStringLiteral("connect")},
                    {QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:%1").arg(port)}};
    if (!origin.isEmpty())
        req.insert(QStringLiteral("origin"), origin);
    return request(req).value(QLatin1String("ev")).toString();
}

QString WsPeer::openForCommands(quint16 port, const QString &origin)
{
    const QString opened = open(port, origin);
    if (opened != QLatin1String("open"))
        return opened;
    // The answer to send() is passed over; the pong from sync() is what shows that the role was
    // read.
    send(commandRole());
    return sync().value(QLatin1String("ev")).toString();
}

QString WsPeer::commandRole()
{
    return QStringLiteral(R"({"type":"Command"})");
}

QJsonObject WsPeer::send(const QString &text)
{
    return request({{QStringLiteral("op"), QStringLiteral("send")}, {QStringLiteral("text"), text}});
}

QJsonObject WsPeer::sendFragments(const QStringList &parts)
{
    return request({{QStringLiteral("op"), QStringLiteral("fragments")},
                    {QStringLiteral("parts"), QJsonArray::fromStringList(parts)}});
}

QJsonObject WsPeer::sendBinary(const QString &text)
{
    return request({{QStringLiteral("op"), QStringLiteral("binary")}, {QStringLiteral("text"), text}});
}

QJsonObject WsPeer::sendRandom(int count, int seed)
{
    return request({{QStringLiteral("op"), QStringLiteral("random")},
                    {QStringLiteral("count"), count},
                    {QStringLiteral("seed"), seed}}, 120000);
}

QJsonObject WsPeer::sendLong(qint64 size)
{
    return request({{QStringLiteral("op"), QStringLiteral("long")}, {QStringLiteral("size"), size}}, 120000);
}

int WsPeer::openCrowd(quint16 port, int count)
{
    // Without an "opened" number, as in a "no-answer" object, the result is -1, which keeps a
    // failed request apart from a crowd of 0.
    return request({{QStringLiteral("op"), QStringLiteral("crowd")},
                    {QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:%1").arg(port)},
                    {QStringLiteral("count"), count}}, 120000)
        .value(QLatin1String("opened")).toInt(-1);
}

QJsonObject WsPeer::crowdState()
{
    return request({{QStringLiteral("op"), QStringLiteral("crowd_state")}});
}

QJsonObject WsPeer::sync()
{
    return request({{QStringLiteral("op"), QStringLiteral("sync")}});
}

QJsonObject WsPeer::wait(int timeoutMs)
{
    // The peer takes seconds: 1500 ms is sent as 1.5, while request() allows 31500 ms, so the
    // peer's own timeout can be reported first.
    return request({{QStringLiteral("op"), QStringLiteral("wait")},
                    {QStringLiteral("timeout"), timeoutMs / 1000.0}}, timeoutMs + 30000);
}

QJsonObject WsPeer::close()
{
    return request({{QStringLiteral("op"), QStringLiteral("close")}});
}

QJsonObject WsPeer::drop()
{
    return request({{QStringLiteral("op"), QStringLiteral("drop")}});
}
