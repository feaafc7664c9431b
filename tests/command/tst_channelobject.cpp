// The command channel on its own, without a main window: the role step, the
// frames that reach the command reader, the Origin check and the freeing of
// abandoned connections, driven by a real WebSocket client. What reaches each
// reader is read from its debug line.
#include <QDebug>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include "channelobject.h"
#include "commandsocket.h"
#include "liveobjects.h"
#include "wspeer.h"

namespace {

const QString commandRole = QStringLiteral(R"({"type":"Command"})");
const QString goLiveRoom = QStringLiteral(R"({"cmd":"GoLiveRoom"})");

QStringList capturedLog;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    capturedLog << text;
    previousHandler(type, context, text);
}

// The line a reader writes for a frame: its prefix, then the text as the debug stream quotes it.
QString readerLine(const char *prefix, const QString &frame)
{
    QString line;
    QDebug(&line) << prefix << frame;
    return line.trimmed();
}

QStringList linesStartingWith(const QString &prefix)
{
    QStringList lines;
    for (const QString &line : qAsConst(capturedLog)) {
        if (line.startsWith(prefix))
            lines << line;
    }
    return lines;
}

QStringList roleLines(const QStringList &frames)
{
    QStringList lines;
    for (const QString &frame : frames)
        lines << readerLine("websocket role:", frame);
    return lines;
}

QStringList commandLines(const QStringList &frames)
{
    QStringList lines;
    for (const QString &frame : frames)
        lines << readerLine("CommandSocket websocket", frame);
    return lines;
}

} // namespace

class TestChannelObject : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void roleStep_data();
    void roleStep();
    void framesOneByOne_data();
    void framesOneByOne();
    void abandonedConnectionReadsNothing();
    void peersLeavingFreeEverything_data();
    void peersLeavingFreeEverything();
    void originCheck_data();
    void originCheck();
    void binaryAndRandomFramesChangeNothing();
    void twoPeersAreIndependent();
    void portTakenStillLogsListenLine();

private:
    QWebSocketServer *server() const;
    int sockets() const;
    int commandReaders() const;
    void settle() const;

    std::unique_ptr<ChannelObject> m_channel;
    quint16 m_port = 0;
};

void TestChannelObject::initTestCase()
{
    QVERIFY2(LiveObjects::install(), "QtCore's object hooks are not available");
    previousHandler = qInstallMessageHandler(captureMessage);
}

void TestChannelObject::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
    LiveObjects::uninstall();
}

void TestChannelObject::init()
{
    capturedLog.clear();
    m_channel = std::make_unique<ChannelObject>();
    // Port 0: the system picks a free one, so a running client is never disturbed.
    m_channel->startServer(0);
    QVERIFY(server());
    QVERIFY(server()->isListening());
    QCOMPARE(server()->serverName(), QStringLiteral("c_js_server_vop"));
    QCOMPARE(server()->secureMode(), QWebSocketServer::NonSecureMode);
    QCOMPARE(server()->serverAddress().toString(), QStringLiteral("127.0.0.1"));
    m_port = server()->serverPort();
}

void TestChannelObject::cleanup()
{
    m_channel.reset();
    settle();
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
}

QWebSocketServer *TestChannelObject::server() const
{
    return m_channel->findChild<QWebSocketServer *>(QString(), Qt::FindDirectChildrenOnly);
}

int TestChannelObject::sockets() const
{
    return server()->findChildren<QWebSocket *>().size();
}

int TestChannelObject::commandReaders() const
{
    return m_channel->findChildren<CommandSocket *>(QString(), Qt::FindDirectChildrenOnly).size();
}

void TestChannelObject::settle() const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestChannelObject::roleStep_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("roleReaders");
    QTest::addColumn<int>("commandReaders");
    QTest::addColumn<int>("readAsRole");

    QTest::newRow("command") << QStringList{commandRole} << 0 << 1 << 1;
    QTest::newRow("extra members ignored")
        << QStringList{QStringLiteral(R"({"type":"Command","id":7})")} << 0 << 1 << 1;
    QTest::newRow("not JSON, then command") << QStringList{QStringLiteral("hello"), commandRole} << 0 << 1 << 2;
    QTest::newRow("JSON scalar keeps the role step") << QStringList{QStringLiteral("\"Command\"")} << 1 << 0 << 1;
    QTest::newRow("empty frame keeps the role step") << QStringList{QString()} << 1 << 0 << 1;
    QTest::newRow("lower case abandons") << QStringList{QStringLiteral(R"({"type":"command"})")} << 0 << 0 << 1;
    QTest::newRow("array abandons") << QStringList{QStringLiteral(R"(["Command"])")} << 0 << 0 << 1;
    QTest::newRow("non-string type abandons") << QStringList{QStringLiteral(R"({"type":1})")} << 0 << 0 << 1;
    QTest::newRow("abandoned stays abandoned") << QStringList{QStringLiteral("{}"), commandRole} << 0 << 0 << 1;
}

void TestChannelObject::roleStep()
{
    QFETCH(QStringList, frames);
    QFETCH(int, roleReaders);
    QFETCH(int, commandReaders);
    QFETCH(int, readAsRole);

    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    QTRY_COMPARE(LiveObjects::count("RoleSocket"), 1);
    QCOMPARE(linesStartingWith("accept a websocket."), QStringList{"accept a websocket."});
    for (const QString &frame : frames)
        peer.send(frame);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();

    QCOMPARE(LiveObjects::count("RoleSocket"), roleReaders);
    QCOMPARE(this->commandReaders(), commandReaders);
    // Whatever the role, the connection itself stays open: only a command closes it.
    QCOMPARE(sockets(), 1);
    if (commandReaders == 1) {
        auto *reader = m_channel->findChild<CommandSocket *>();
        QCOMPARE(reader->socket(), server()->findChild<QWebSocket *>());
    }
    // Frames after an abandoned role are read by nobody.
    QCOMPARE(linesStartingWith("websocket role:"), roleLines(frames.mid(0, readAsRole)));
    QCOMPARE(peer.wait(300).value("ev").toString(), QStringLiteral("timeout"));
}

void TestChannelObject::framesOneByOne_data()
{
    QTest::addColumn<QStringList>("roleMessage");
    QTest::addColumn<QStringList>("commandMessage");
    QTest::addColumn<QStringList>("roleFrames");
    QTest::addColumn<QStringList>("commandFrames");
    QTest::addColumn<int>("commandReaders");

    const QString head = QStringLiteral(R"({"cmd":)");
    const QString tail = QStringLiteral(R"("GoLogin"})");
    QTest::newRow("one frame each")
        << QStringList{commandRole} << QStringList{goLiveRoom}
        << QStringList{commandRole} << QStringList{goLiveRoom} << 1;
    QTest::newRow("command over two frames")
        << QStringList{commandRole} << QStringList{head, tail}
        << QStringList{commandRole} << QStringList{head, tail} << 1;
    // Each fragment stands alone: a role split in two is two roles that do not parse.
    QTest::newRow("role over two frames")
        << QStringList{QStringLiteral(R"({"type":)"), QStringLiteral(R"("Command"})")} << QStringList{goLiveRoom}
        << QStringList{QStringLiteral(R"({"type":)"), QStringLiteral(R"("Command"})"), goLiveRoom}
        << QStringList{} << 0;
    // The role's first frame is whole; the rest of that message already belongs to the command step.
    QTest::newRow("role message with a command frame behind it")
        << QStringList{commandRole, goLiveRoom} << QStringList{tail}
        << QStringList{commandRole} << QStringList{goLiveRoom, tail} << 1;
}

void TestChannelObject::framesOneByOne()
{
    QFETCH(QStringList, roleMessage);
    QFETCH(QStringList, commandMessage);
    QFETCH(QStringList, roleFrames);
    QFETCH(QStringList, commandFrames);
    QFETCH(int, commandReaders);

    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    peer.sendFragments(roleMessage);
    peer.sendFragments(commandMessage);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));

    QCOMPARE(linesStartingWith("websocket role:"), roleLines(roleFrames));
    QCOMPARE(linesStartingWith("CommandSocket websocket"), commandLines(commandFrames));
    QCOMPARE(this->commandReaders(), commandReaders);
}

void TestChannelObject::abandonedConnectionReadsNothing()
{
    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    peer.send(QStringLiteral(R"({"type":"command"})"));
    peer.send(goLiveRoom);
    peer.send(commandRole);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();

    QCOMPARE(linesStartingWith("websocket role:"), roleLines({QStringLiteral(R"({"type":"command"})")}));
    QVERIFY(linesStartingWith("CommandSocket websocket").isEmpty());
    QCOMPARE(commandReaders(), 0);
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    // No reply, and the client does not close it either.
    QCOMPARE(peer.wait(500).value("ev").toString(), QStringLiteral("timeout"));
    QCOMPARE(sockets(), 1);
}

void TestChannelObject::peersLeavingFreeEverything_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<bool>("cut");

    const QStringList roleStep{QStringLiteral("not json")};
    const QStringList commandStep{commandRole, QStringLiteral("not json")};
    const QStringList ignored{QStringLiteral(R"({"type":"Other"})")};
    QTest::newRow("role step, no frame, close") << QStringList{} << false;
    QTest::newRow("role step, close") << roleStep << false;
    QTest::newRow("role step, cut") << roleStep << true;
    QTest::newRow("command step, close") << commandStep << false;
    QTest::newRow("command step, cut") << commandStep << true;
    QTest::newRow("ignored, close") << ignored << false;
    QTest::newRow("ignored, cut") << ignored << true;
}

void TestChannelObject::peersLeavingFreeEverything()
{
    QFETCH(QStringList, frames);
    QFETCH(bool, cut);

    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    for (const QString &frame : frames)
        peer.send(frame);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(sockets(), 1);
    QCOMPARE(LiveObjects::count("QWebSocket"), 1);

    if (cut)
        QCOMPARE(peer.drop().value("ev").toString(), QStringLiteral("dropped"));
    else
        QCOMPARE(peer.close().value("ev").toString(), QStringLiteral("closed"));

    QTRY_COMPARE(LiveObjects::count("QWebSocket"), 0);
    settle();
    QCOMPARE(sockets(), 0);
    QCOMPARE(commandReaders(), 0);
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    QCOMPARE(LiveObjects::count("CommandSocket"), 0);
}

void TestChannelObject::originCheck_data()
{
    // The test's ENVIRONMENT sets the web origins to https://www.zel-live.test
    // and http://127.0.0.1:8081.
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no Origin: a local program") << QString() << true;
    QTest::newRow("production origin") << QStringLiteral("https://www.zel-live.test") << true;
    QTest::newRow("test origin") << QStringLiteral("http://127.0.0.1:8081") << true;
    QTest::newRow("default port written out") << QStringLiteral("https://www.zel-live.test:443") << true;
    QTest::newRow("host in capitals") << QStringLiteral("https://WWW.Zel-Live.test") << true;
    QTest::newRow("foreign site") << QStringLiteral("https://attacker.example") << false;
    QTest::newRow("other scheme") << QStringLiteral("http://www.zel-live.test") << false;
    QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:8082") << false;
    QTest::newRow("own name as a prefix") << QStringLiteral("https://www.zel-live.test.attacker.example") << false;
    QTest::newRow("own name as user info") << QStringLiteral("https://www.zel-live.test@attacker.example") << false;
    QTest::newRow("opaque origin") << QStringLiteral("null") << false;
    QTest::newRow("local file") << QStringLiteral("file://") << false;
}

void TestChannelObject::originCheck()
{
    QFETCH(QString, origin);
    QFETCH(bool, accepted);

    WsPeer peer;
    const QString outcome = peer.open(m_port, origin);
    if (!accepted) {
        QCOMPARE(outcome, QStringLiteral("refused"));
        QCOMPARE(linesStartingWith("websocket origin refused:"),
                 QStringList{readerLine("websocket origin refused:", origin)});
        QVERIFY(linesStartingWith("accept a websocket.").isEmpty());
        QCOMPARE(LiveObjects::count("RoleSocket"), 0);
        return;
    }
    QCOMPARE(outcome, QStringLiteral("open"));
    peer.send(commandRole);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    QCOMPARE(commandReaders(), 1);
    QVERIFY(linesStartingWith("websocket origin refused:").isEmpty());
}

void TestChannelObject::binaryAndRandomFramesChangeNothing()
{
    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    QCOMPARE(peer.sendBinary(commandRole).value("ev").toString(), QStringLiteral("sent"));
    QCOMPARE(peer.sendRandom(3000, 1).value("count").toInt(), 3000);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(LiveObjects::count("RoleSocket"), 1);
    QCOMPARE(commandReaders(), 0);
    QCOMPARE(linesStartingWith("websocket role:").size(), 3000);

    // Still in the role step: a valid role is taken, and the command step copes as well.
    peer.send(commandRole);
    peer.sendBinary(goLiveRoom);
    peer.sendRandom(2000, 2);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    QCOMPARE(commandReaders(), 1);
    QCOMPARE(linesStartingWith("CommandSocket websocket").size(), 2000);
    QCOMPARE(sockets(), 1);
}

void TestChannelObject::twoPeersAreIndependent()
{
    WsPeer first;
    WsPeer second;
    QCOMPARE(first.open(m_port), QStringLiteral("open"));
    QCOMPARE(second.open(m_port), QStringLiteral("open"));
    first.send(commandRole);
    QCOMPARE(first.sync().value("ev").toString(), QStringLiteral("pong"));
    QCOMPARE(second.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(commandReaders(), 1);
    QCOMPARE(LiveObjects::count("RoleSocket"), 1);

    second.send(QStringLiteral("not json"));
    second.send(commandRole);
    QCOMPARE(second.sync().value("ev").toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(commandReaders(), 2);

    // Each reader serves its own connection.
    QList<QWebSocket *> served;
    for (CommandSocket *reader : m_channel->findChildren<CommandSocket *>())
        served << reader->socket();
    QCOMPARE(served.size(), 2);
    QVERIFY(served.at(0) != served.at(1));

    QCOMPARE(first.close().value("ev").toString(), QStringLiteral("closed"));
    QTRY_COMPARE(sockets(), 1);
    settle();
    QCOMPARE(commandReaders(), 1);

    capturedLog.clear();
    second.send(goLiveRoom);
    QCOMPARE(second.sync().value("ev").toString(), QStringLiteral("pong"));
    QCOMPARE(linesStartingWith("CommandSocket websocket"), commandLines({goLiveRoom}));
}

void TestChannelObject::portTakenStillLogsListenLine()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    capturedLog.clear();

    ChannelObject channel;
    channel.startServer(holder.serverPort());
    QCOMPARE(linesStartingWith("websocket listen:"),
             QStringList{QStringLiteral("websocket listen: %1").arg(holder.serverPort())});
    auto *taken = channel.findChild<QWebSocketServer *>();
    QVERIFY(taken);
    QVERIFY(!taken->isListening());

    // The channel that did get its port carries on.
    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    peer.send(commandRole);
    QCOMPARE(peer.sync().value("ev").toString(), QStringLiteral("pong"));
    QCOMPARE(commandReaders(), 1);
}

QTEST_GUILESS_MAIN(TestChannelObject)
#include "tst_channelobject.moc"
