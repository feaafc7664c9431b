// The command channel on its own, without a main window: the role step, the
// frames that reach the command reader, the Origin check, the freeing of
// abandoned connections and what one peer may cost, driven by a real
// WebSocket client. What reaches each reader is read from its debug line.
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include <unistd.h>

#include "abstractscoket.h"
#include "channelobject.h"
#include "commandsocket.h"
#include "liveobjects.h"
#include "logcapture.h"
#include "peakmemory.h"
#include "rawpeer.h"
#include "wspeer.h"

namespace {

const QString commandRole = WsPeer::commandRole();
const QString goLiveRoom = QStringLiteral(R"({"cmd":"GoLiveRoom"})");

// The line a reader writes for a frame: its prefix, then the text as the debug stream quotes it.
QString readerLine(const char *prefix, const QString &frame)
{
    // Built by QDebug itself, so quotes and escapes come out as in the real line: the frame hello
    // gives websocket role: "hello". The stream puts a space after each item, hence the trimming.
    QString line;
    QDebug(&line) << prefix << frame;
    return line.trimmed();
}

QStringList linesStartingWith(const QString &prefix)
{
    return LogCapture::startingWith(prefix);
}

// The sum of the counts that the once-a-second lines with this prefix tell.
int loggedCount(const char *prefix)
{
    int sum = 0;
    // The number follows the prefix, so lines that end in 3 and 4 give 7. Text that is no number
    // counts as 0.
    for (const QString &line : linesStartingWith(QLatin1String(prefix)))
        sum += line.mid(int(qstrlen(prefix))).trimmed().toInt();
    return sum;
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

// The sockets this process holds open, read from the kernel's list.
int socketDescriptors()
{
    int n = 0;
    // The entries are links whose targets are no ordinary files, and QDir lists those only with
    // the System filter.
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        char target[64] = {};
        const QByteArray path = "/proc/self/fd/" + entry.toLatin1();
        // readlink() adds no terminating zero. The buffer is zeroed and one byte is held back, so
        // the text ends properly. A longer target is cut off, which does no harm as only its first
        // 7 characters are compared.
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && qstrncmp(target, "socket:", 7) == 0)
            ++n;
    }
    return n;
}

// Half open: indices(0, 3) gives 0, 1, 2.
QJsonArray indices(int from, int to)
{
    QJsonArray list;
    for (int i = from; i < to; ++i)
        list.append(i);
    return list;
}

} // namespace

// Each case and each data row gets its own channel on its own port. Cases look at it from three
// sides: what the peer sees, what the log says, and which objects and descriptors are left in this
// process.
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
    void wholeMessagesHoweverFramed_data();
    void wholeMessagesHoweverFramed();
    void abandonedConnectionReadsNothing();
    void peersLeavingFreeEverything_data();
    void peersLeavingFreeEverything();
    void originCheck_data();
    void originCheck();
    void binaryAndRandomFramesChangeNothing();
    void twoPeersAreIndependent();
    void portTakenLogsTheFailure();
    void sizeLimits_data();
    void sizeLimits();
    void hugeFrameCostsNoMemory();
    void peerCapAndExchangeTimeFreeSockets();
    void peerWithItsRoleOutlastsTheCrowd();
    void neverReadingPeerIsCut_data();
    void neverReadingPeerIsCut();
    void handshakeFloodIsBounded();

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
    // Installed before the first channel exists, so that the objects of each connection are
    // counted from their creation. If this fails, QtTest runs none of the cases.
    QVERIFY2(LiveObjects::install(), "QtCore's object hooks are not available");
    LogCapture::install();
}

void TestChannelObject::cleanupTestCase()
{
    LogCapture::uninstall();
    LiveObjects::uninstall();
}

void TestChannelObject::init()
{
    // Cleared before the server starts, because the last check below expects exactly one listen
    // line.
    LogCapture::clear();
    m_channel = std::make_unique<ChannelObject>();
    // Port 0: the system picks a free one, so a running client is never disturbed.
    m_channel->startServer(0);
    QVERIFY(server());
    QVERIFY(m_channel->isListening());
    QCOMPARE(server()->serverName(), QStringLiteral("c_js_server_vop"));
    QCOMPARE(server()->secureMode(), QWebSocketServer::NonSecureMode);
    // The listening socket is a plain QTcpServer that is a direct child of the channel, beside the
    // QWebSocketServer. Its address shows that only programs on this machine can connect.
    auto *listener = m_channel->findChild<QTcpServer *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(listener);
    QCOMPARE(listener->serverAddress().toString(), QStringLiteral("127.0.0.1"));
    m_port = m_channel->serverPort();
    QVERIFY(m_port != 0);
    QCOMPARE(linesStartingWith(QStringLiteral("websocket listen:")), QStringList{QStringLiteral("websocket listen: %1").arg(m_port)});
}

// Runs after each row, so a role reader left behind is reported with the row that leaked it. Role
// readers have no parent, and destroying the channel does not by itself prove that they are gone.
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

// Searched at any depth below the server, so this is the number of connections the server owns at
// the moment, whatever step they are in.
int TestChannelObject::sockets() const
{
    return server()->findChildren<QWebSocket *>().size();
}

// Direct children of the channel only, one for each connection that has taken the command role.
int TestChannelObject::commandReaders() const
{
    return m_channel->findChildren<CommandSocket *>(QString(), Qt::FindDirectChildrenOnly).size();
}

// Carries out pending deleteLater() calls at once, so that the object counts that follow do not
// depend on when the event loop gets round to them. Deferred deletions have to be asked for by
// their event type here.
void TestChannelObject::settle() const
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// roleReaders and commandReaders are the readers left after the frames. readAsRole says how many
// of the frames, from the first on, reached the role reader.
void TestChannelObject::roleStep_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("roleReaders");
    QTest::addColumn<int>("commandReaders");
    QTest::addColumn<int>("readAsRole");

    QTest::newRow("command") << QStringList{commandRole} << 0 << 1 << 1;
    QTest::newRow("extra members ignored")
        << QStringList{QStringLiteral(R"({"type":"Command","id":7})")} << 0 << 1 << 1;
    // Text that is not JSON leaves the role step open, so the second frame is still read as a
    // role: two lines, one command reader.
    QTest::newRow("not JSON, then command") << QStringList{QStringLiteral("hello"), commandRole} << 0 << 1 << 2;
    QTest::newRow("JSON scalar keeps the role step") << QStringList{QStringLiteral("\"Command\"")} << 1 << 0 << 1;
    QTest::newRow("empty frame keeps the role step") << QStringList{QString()} << 1 << 0 << 1;
    // The value is compared with its case. A JSON object or array that does not name the role ends
    // the role step for good, unlike the text and scalar rows above.
    QTest::newRow("lower case abandons") << QStringList{QStringLiteral(R"({"type":"command"})")} << 0 << 0 << 1;
    QTest::newRow("array abandons") << QStringList{QStringLiteral(R"(["Command"])")} << 0 << 0 << 1;
    QTest::newRow("non-string type abandons") << QStringList{QStringLiteral(R"({"type":1})")} << 0 << 0 << 1;
    // The second frame would be a valid role but comes too late, so only 1 of the 2 frames is
    // read.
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
    // The peer may learn that it is connected before the server has set up its side, so the role
    // reader is waited for.
    QTRY_COMPARE(LiveObjects::count("RoleSocket"), 1);
    QCOMPARE(linesStartingWith(QStringLiteral("accept a websocket.")), QStringList{QStringLiteral("accept a websocket.")});
    for (const QString &frame : frames)
        peer.send(frame);
    // Frames on one connection are handled in order, so once the pong is back the server has read
    // what was sent before it. The checks below need no further waiting for that.
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();

    QCOMPARE(LiveObjects::count("RoleSocket"), roleReaders);
    // The fetched value hides the member function of the same name, hence this->.
    QCOMPARE(this->commandReaders(), commandReaders);
    // Whatever the role, the connection itself stays open: only a command closes it.
    QCOMPARE(sockets(), 1);
    if (commandReaders == 1) {
        auto *reader = m_channel->findChild<CommandSocket *>();
        QCOMPARE(reader->socket(), server()->findChild<QWebSocket *>());
    }
    // Frames after an abandoned role are read by nobody.
    QCOMPARE(linesStartingWith(QStringLiteral("websocket role:")), roleLines(frames.mid(0, readAsRole)));
    // 300 ms of silence: neither an answer nor a close has reached the peer.
    QCOMPARE(peer.wait(300).value(QLatin1String("ev")).toString(), QStringLiteral("timeout"));
}

// The parts in each list are the fragments of one message. The readers must act on the joined
// text, not on a part.
void TestChannelObject::wholeMessagesHoweverFramed_data()
{
    QTest::addColumn<QStringList>("roleFrames");
    QTest::addColumn<QStringList>("commandFrames");
    QTest::addColumn<int>("commandReaders");

    QTest::newRow("one frame each") << QStringList{commandRole} << QStringList{goLiveRoom} << 1;
    QTest::newRow("command over two frames")
        << QStringList{commandRole} << QStringList{QStringLiteral(R"({"cmd":)"), QStringLiteral(R"("GoLogin"})")} << 1;
    QTest::newRow("role over three frames, command over two")
        << QStringList{QStringLiteral(R"({"ty)"), QStringLiteral(R"(pe":"Com)"), QStringLiteral(R"(mand"})")}
        << QStringList{QStringLiteral(R"({"cmd":"GoLi)"), QStringLiteral(R"(veRoom"})")} << 1;
    // A fragment carries no meaning of its own: an empty last one changes nothing.
    QTest::newRow("empty closing fragment") << QStringList{commandRole, QString()} << QStringList{goLiveRoom, QString()} << 1;
    // Joined, the role message is a complete object followed by an x, which is not JSON. The role
    // step therefore goes on and no command reader appears.
    QTest::newRow("role message split where it stops being JSON")
        << QStringList{QStringLiteral(R"({"type":)"), QStringLiteral(R"("Command"}x)")} << QStringList{goLiveRoom} << 0;
}

void TestChannelObject::wholeMessagesHoweverFramed()
{
    QFETCH(QStringList, roleFrames);
    QFETCH(QStringList, commandFrames);
    QFETCH(int, commandReaders);

    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    peer.sendFragments(roleFrames);
    // Sent without waiting for the role to be taken, so this also covers a command that arrives
    // right behind its role.
    peer.sendFragments(commandFrames);
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));

    // Each reader sees whole messages, once each.
    const QString role = roleFrames.join(QString());
    const QString command = commandFrames.join(QString());
    if (commandReaders == 1) {
        QCOMPARE(linesStartingWith(QStringLiteral("websocket role:")), roleLines({role}));
        QCOMPARE(linesStartingWith(QStringLiteral("CommandSocket websocket")), commandLines({command}));
    } else {
        // Not JSON, so still the role step: the command is read as a role.
        QCOMPARE(linesStartingWith(QStringLiteral("websocket role:")), roleLines({role, command}));
        QVERIFY(linesStartingWith(QStringLiteral("CommandSocket websocket")).isEmpty());
    }
    QCOMPARE(this->commandReaders(), commandReaders);
}

// One wrong role, then a command and a right role: only the first frame may leave a line in the
// log.
void TestChannelObject::abandonedConnectionReadsNothing()
{
    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    peer.send(QStringLiteral(R"({"type":"command"})"));
    peer.send(goLiveRoom);
    peer.send(commandRole);
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();

    QCOMPARE(linesStartingWith(QStringLiteral("websocket role:")), roleLines({QStringLiteral(R"({"type":"command"})")}));
    QVERIFY(linesStartingWith(QStringLiteral("CommandSocket websocket")).isEmpty());
    QCOMPARE(commandReaders(), 0);
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    // No reply, and the client does not close it either.
    QCOMPARE(peer.wait(500).value(QLatin1String("ev")).toString(), QStringLiteral("timeout"));
    QCOMPARE(sockets(), 1);
}

// Covers a peer leaving in the role step, in the command step and after its role was refused, each
// with a proper close and, except where no frame was sent, with a sudden cut.
void TestChannelObject::peersLeavingFreeEverything_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<bool>("cut");

    const QStringList roleStep{QStringLiteral("not json")};
    // The second frame is no valid command, so it is read but the connection stays in the command
    // step.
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
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(sockets(), 1);
    // Only the server's end is a QWebSocket of this process, so one connection counts as 1 and not
    // 2.
    QCOMPARE(LiveObjects::count("QWebSocket"), 1);

    if (cut)
        QCOMPARE(peer.drop().value(QLatin1String("ev")).toString(), QStringLiteral("dropped"));
    else
        QCOMPARE(peer.close().value(QLatin1String("ev")).toString(), QStringLiteral("closed"));

    // The server learns of the peer's departure through the event loop, so the count is waited
    // for.
    QTRY_COMPARE(LiveObjects::count("QWebSocket"), 0);
    settle();
    QCOMPARE(sockets(), 0);
    QCOMPARE(commandReaders(), 0);
    // Counted through the hooks, because a search below the channel would miss an object without a
    // parent.
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    QCOMPARE(LiveObjects::count("CommandSocket"), 0);
}

// Origins are compared by scheme, host and port. The refused rows each differ in one of these or
// only look like an allowed origin.
void TestChannelObject::originCheck_data()
{
    // The test's ENVIRONMENT sets the web origins to https://www.zel-live.test
    // and http://127.0.0.1:8081.
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("no Origin: a local program") << QString() << true;
    QTest::newRow("production origin") << QStringLiteral("https://www.zel-live.test") << true;
    QTest::newRow("test origin") << QStringLiteral("http://127.0.0.1:8081") << true;
    // 443 is the default port of https, so this is the same origin as the one without a port.
    QTest::newRow("default port written out") << QStringLiteral("https://www.zel-live.test:443") << true;
    QTest::newRow("host in capitals") << QStringLiteral("https://WWW.Zel-Live.test") << true;
    QTest::newRow("foreign site") << QStringLiteral("https://attacker.example") << false;
    QTest::newRow("other scheme") << QStringLiteral("http://www.zel-live.test") << false;
    QTest::newRow("other port") << QStringLiteral("http://127.0.0.1:8082") << false;
    // A mere comparison of the beginning would accept this one; the host as a whole is a different
    // one.
    QTest::newRow("own name as a prefix") << QStringLiteral("https://www.zel-live.test.attacker.example") << false;
    // What stands before the @ is user info; the host is the part after it.
    QTest::newRow("own name as user info") << QStringLiteral("https://www.zel-live.test@attacker.example") << false;
    // Browsers send the word null for pages without an origin of their own. It must not be taken
    // for a missing header, which is accepted.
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
        // Refused during the handshake: the peer never gets an open connection, so there is no
        // accept line and no role reader.
        QCOMPARE(outcome, QStringLiteral("refused"));
        QCOMPARE(linesStartingWith(QStringLiteral("websocket origin refused:")),
                 QStringList{readerLine("websocket origin refused:", origin)});
        QVERIFY(linesStartingWith(QStringLiteral("accept a websocket.")).isEmpty());
        QCOMPARE(LiveObjects::count("RoleSocket"), 0);
        return;
    }
    QCOMPARE(outcome, QStringLiteral("open"));
    peer.send(commandRole);
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(commandReaders(), 1);
    QVERIFY(linesStartingWith(QStringLiteral("websocket origin refused:")).isEmpty());
}

// Binary frames are dropped unread in both steps, while random text is read and logged but changes
// nothing. The line counts tell the two apart.
void TestChannelObject::binaryAndRandomFramesChangeNothing()
{
    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    // A valid role in its text, but sent as binary, so it must not count.
    QCOMPARE(peer.sendBinary(commandRole).value(QLatin1String("ev")).toString(), QStringLiteral("sent"));
    QCOMPARE(peer.sendRandom(3000, 1).value(QLatin1String("count")).toInt(), 3000);
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(LiveObjects::count("RoleSocket"), 1);
    QCOMPARE(commandReaders(), 0);
    // Exactly one line per random frame. A line for the binary frame would make it 3001.
    QCOMPARE(linesStartingWith(QStringLiteral("websocket role:")).size(), 3000);

    // Still in the role step: a valid role is taken, and the command step copes as well.
    peer.send(commandRole);
    peer.sendBinary(goLiveRoom);
    peer.sendRandom(2000, 2);
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    QCOMPARE(commandReaders(), 1);
    // Again only the 2000 random frames; the binary command in front of them leaves no line.
    QCOMPARE(linesStartingWith(QStringLiteral("CommandSocket websocket")).size(), 2000);
    QCOMPARE(sockets(), 1);
}

void TestChannelObject::twoPeersAreIndependent()
{
    WsPeer first;
    WsPeer second;
    QCOMPARE(first.open(m_port), QStringLiteral("open"));
    QCOMPARE(second.open(m_port), QStringLiteral("open"));
    first.send(commandRole);
    QCOMPARE(first.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    // Both peers are waited for, so that the second one's role reader is sure to exist before it
    // is counted.
    QCOMPARE(second.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(commandReaders(), 1);
    QCOMPARE(LiveObjects::count("RoleSocket"), 1);

    second.send(QStringLiteral("not json"));
    second.send(commandRole);
    QCOMPARE(second.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    settle();
    QCOMPARE(commandReaders(), 2);

    // Each reader serves its own connection.
    QList<QWebSocket *> served;
    for (CommandSocket *reader : m_channel->findChildren<CommandSocket *>())
        served << reader->socket();
    QCOMPARE(served.size(), 2);
    // Two readers on one socket would pass the count above, so the sockets themselves are
    // compared.
    QVERIFY(served.at(0) != served.at(1));

    QCOMPARE(first.close().value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QTRY_COMPARE(sockets(), 1);
    settle();
    QCOMPARE(commandReaders(), 1);

    // Only what the second peer sends after the first has gone may show in the log, which proves
    // that its reader survived.
    LogCapture::clear();
    second.send(goLiveRoom);
    QCOMPARE(second.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(linesStartingWith(QStringLiteral("CommandSocket websocket")), commandLines({goLiveRoom}));
}

void TestChannelObject::portTakenLogsTheFailure()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    LogCapture::clear();

    ChannelObject channel;
    channel.startServer(holder.serverPort());
    QVERIFY(!channel.isListening());
    QVERIFY(linesStartingWith(QStringLiteral("websocket listen:")).isEmpty());
    QString expected;
    QDebug(&expected) << "websocket listen failed:" << holder.serverPort() << QStringLiteral("The bound address is already in use");
    QCOMPARE(linesStartingWith(QStringLiteral("websocket listen failed:")), QStringList{expected.trimmed()});

    // The channel that did get its port carries on.
    WsPeer peer;
    QCOMPARE(peer.openForCommands(m_port), QStringLiteral("pong"));
    QCOMPARE(commandReaders(), 1);
}

void TestChannelObject::sizeLimits_data()
{
    QTest::addColumn<bool>("commandStep");
    // One message, one frame per part.
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<bool>("refused");
    // How much of the message its debug line shows.
    QTest::addColumn<int>("shown");

    const int limit = int(ChannelObject::maxFrameBytes);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const int logged = AbstractScoket::maxLoggedChars;
    QTest::newRow("frame at the limit") << false << QStringList{QString(limit, QLatin1Char('x'))} << false << logged;
    QTest::newRow("frame one byte over") << false << QStringList{QString(limit + 1, QLatin1Char('x'))} << true << 0;
    QTest::newRow("command frame one byte over") << true << QStringList{QString(limit + 1, QLatin1Char('x'))} << true << 0;
    // The limit counts bytes on the wire, not characters.
    QTest::newRow("multi-byte frame over") << false << QStringList{QString(limit / 2, QChar(0x4e2d))} << true << 0;
    QTest::newRow("message at the limit in two frames")
        << false << QStringList{QString(limit / 2, QLatin1Char('x')), QString(limit / 2, QLatin1Char('y'))} << false << logged;
    QTest::newRow("message over the limit in small frames")
        << true << QStringList{QString(limit / 2, QLatin1Char('x')), QString(limit / 2, QLatin1Char('y')), QStringLiteral("z")} << true << 0;
    QTest::newRow("cut before a surrogate pair")
        << false << QStringList{QString(logged - 1, QLatin1Char('x')) + emoji.repeated(300)} << false << logged - 1;
}

void TestChannelObject::sizeLimits()
{
    QFETCH(bool, commandStep);
    QFETCH(QStringList, parts);
    QFETCH(bool, refused);
    QFETCH(int, shown);

    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    if (commandStep)
        peer.send(commandRole);
    LogCapture::clear();
    peer.sendFragments(parts);

    if (refused) {
        const QJsonObject closed = peer.wait(10000);
        QCOMPARE(closed.value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
        QCOMPARE(closed.value(QLatin1String("code")).toInt(), int(QWebSocketProtocol::CloseCodeTooMuchData));
        QTRY_COMPARE(sockets(), 0);
        QCOMPARE(linesStartingWith(QStringLiteral("websocket message over the limit, closed:")).size(), 1);
        settle();
        QCOMPARE(LiveObjects::count("RoleSocket"), 0);
        QCOMPARE(LiveObjects::count("CommandSocket"), 0);
    } else {
        QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
        QCOMPARE(sockets(), 1);
        const char *prefix = commandStep ? "CommandSocket websocket" : "websocket role:";
        // One line for the whole message, however many frames it took.
        const QString whole = parts.join(QString());
        QString line;
        QDebug(&line) << prefix << whole.left(shown) << "..." << whole.size() << "characters";
        QCOMPARE(linesStartingWith(QLatin1String(prefix)), QStringList{line.trimmed()});
    }

    // The channel serves the next peer as usual.
    WsPeer next;
    QCOMPARE(next.openForCommands(m_port), QStringLiteral("pong"));
    QTRY_COMPARE(commandReaders(), commandStep && !refused ? 2 : 1);
}

void TestChannelObject::hugeFrameCostsNoMemory()
{
    const qint64 before = peakResidentKiB(true);
    QVERIFY(before > 0);

    WsPeer peer;
    QCOMPARE(peer.open(m_port), QStringLiteral("open"));
    const QJsonObject sent = peer.sendLong(64 * 1024 * 1024);
    QVERIFY2(sent.value(QLatin1String("ev")).toString() == QLatin1String("closed") || sent.value(QLatin1String("ev")).toString() == QLatin1String("sent"),
             qPrintable(sent.value(QLatin1String("ev")).toString()));
    // Answered once the server has read all there was to read, or closed.
    peer.sync();

    // Refused from the frame's header: nothing of the payload is kept.
    const qint64 growth = peakResidentKiB(false) - before;
    QVERIFY2(growth < floodGrowthBoundKiB, qPrintable(QStringLiteral("peak RSS grew by %1 KiB").arg(growth)));
    QTRY_COMPARE_WITH_TIMEOUT(sockets(), 0, 30000);
    QVERIFY(linesStartingWith(QStringLiteral("websocket role:")).isEmpty());
}

// Two limits in turn: too many peers, where the oldest silent ones are closed, and too much time,
// after which those that remain are closed too.
void TestChannelObject::peerCapAndExchangeTimeFreeSockets()
{
    const int cap = ChannelObject::maxPeers;
    const int overflow = 16;
    // Taken with the channel already listening, so the listener is included and the value is at
    // least 1.
    const int baseline = socketDescriptors();
    QVERIFY(baseline >= 1);

    WsPeer crowd;
    QCOMPARE(crowd.openCrowd(m_port, cap + overflow), cap + overflow);
    // The oldest made room for the newest; the channel never holds more than the cap.
    QTRY_COMPARE(sockets(), cap);
    settle();
    QCOMPARE(LiveObjects::count("QWebSocket"), cap);
    QCOMPARE(LiveObjects::count("RoleSocket"), cap);
    // Each connection costs this process one descriptor, the server's end. Waiting for the exact
    // number shows that the sockets pushed out were really closed and not just forgotten.
    QTRY_COMPARE(socketDescriptors(), baseline + cap);
    // The numbers are in order of connecting, so with 16 too many it is peers 0 to 15 that must
    // go.
    QTRY_COMPARE(crowd.crowdState().value(QLatin1String("closed")).toArray(), indices(0, overflow));
    for (const QJsonValue code : crowd.crowdState().value(QLatin1String("codes")).toArray())
        QCOMPARE(code.toInt(), int(QWebSocketProtocol::CloseCodePolicyViolated));

    // Peers in each step that never finish: they too go at the time limit.
    WsPeer roleStep;
    WsPeer commandStep;
    WsPeer ignored;
    // The channel is full, so each of these three pushes out one more of the crowd. Later the log
    // has to tell of 16 + 3 = 19 closed peers.
    QCOMPARE(roleStep.open(m_port), QStringLiteral("open"));
    QCOMPARE(commandStep.open(m_port), QStringLiteral("open"));
    QCOMPARE(ignored.open(m_port), QStringLiteral("open"));
    roleStep.send(QStringLiteral("not json"));
    commandStep.send(commandRole);
    ignored.send(QStringLiteral(R"({"type":"Other"})"));
    QCOMPARE(roleStep.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(ignored.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(commandStep.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(sockets(), cap);
    QCOMPARE(commandReaders(), 1);

    // The 10 seconds on top leave room for a slow machine; the connections themselves must go at
    // the time limit.
    QTRY_COMPARE_WITH_TIMEOUT(sockets(), 0, ChannelObject::exchangeTimeoutMsec + 10000);
    // Told once a second at most, with the count since the last line.
    QTRY_COMPARE(loggedCount("websocket peers at the limit, closed the oldest:"), overflow + 3);
    // The full channel runs out of time, whichever step a peer is in: the crowd that is left and
    // the three newer ones make up exactly the cap.
    QTRY_COMPARE(loggedCount("websocket exchanges timed out:"), cap);
    for (WsPeer *peer : {&roleStep, &commandStep, &ignored}) {
        const QJsonObject closed = peer->wait(5000);
        QCOMPARE(closed.value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
        QCOMPARE(closed.value(QLatin1String("code")).toInt(), int(QWebSocketProtocol::CloseCodePolicyViolated));
    }
    settle();
    QCOMPARE(LiveObjects::count("QWebSocket"), 0);
    QCOMPARE(LiveObjects::count("RoleSocket"), 0);
    QCOMPARE(commandReaders(), 0);
    // Back to the listener and whatever was open before, so nothing is left over from the many
    // connections.
    QTRY_COMPARE(socketDescriptors(), baseline);
    QTRY_VERIFY(crowd.crowdState().value(QLatin1String("open")).toArray().isEmpty());
}

void TestChannelObject::peerWithItsRoleOutlastsTheCrowd()
{
    const int cap = ChannelObject::maxPeers;
    const int overflow = 16;
    WsPeer early;
    QCOMPARE(early.openForCommands(m_port), QStringLiteral("pong"));

    // Newer peers that have said nothing make room among themselves.
    WsPeer crowd;
    QCOMPARE(crowd.openCrowd(m_port, cap + overflow), cap + overflow);
    QTRY_COMPARE(sockets(), cap);
    QTRY_COMPARE(crowd.crowdState().value(QLatin1String("closed")).toArray(), indices(0, overflow + 1));

    LogCapture::clear();
    early.send(goLiveRoom);
    QCOMPARE(early.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(linesStartingWith(QStringLiteral("CommandSocket websocket")), commandLines({goLiveRoom}));

    // A newcomer again: a silent one makes room, not the one with its role.
    WsPeer second;
    QCOMPARE(second.openForCommands(m_port), QStringLiteral("pong"));
    QTRY_COMPARE(crowd.crowdState().value(QLatin1String("closed")).toArray(), indices(0, overflow + 2));
}

void TestChannelObject::neverReadingPeerIsCut_data()
{
    QTest::addColumn<QStringList>("options");

    // Each ping is answered with a pong that this peer never reads.
    QTest::newRow("pings as fast as they go")
        << QStringList{QStringLiteral("count=400000"), QStringLiteral("interval_ms=0"), QStringLiteral("limit=30")};
    // 100000 pings at 20 ms would take 2000 seconds, far beyond the 90 the test waits, so the peer
    // can only finish early by being cut.
    QTest::newRow("a ping every 20 ms")
        << QStringList{QStringLiteral("count=100000"), QStringLiteral("interval_ms=20"),
                       QStringLiteral("limit=%1").arg(ChannelObject::exchangeTimeoutMsec / 1000 + 10)};
}

void TestChannelObject::neverReadingPeerIsCut()
{
    QFETCH(QStringList, options);

    const qint64 before = peakResidentKiB(true);
    QVERIFY(before > 0);

    const QJsonObject result = RawPeer::run(m_port, QStringLiteral("pings"), options, 90000);
    QVERIFY2(!result.isEmpty(), "the peer did not finish");
    const qint64 growth = peakResidentKiB(false) - before;
    QVERIFY2(growth < floodGrowthBoundKiB, qPrintable(QStringLiteral("peak RSS grew by %1 KiB").arg(growth)));
    // Cut, as the peer sees it: its writes fail.
    QVERIFY2(!result.value(QLatin1String("gone_after")).isNull(), QJsonDocument(result).toJson().constData());
    QVERIFY2(result.value(QLatin1String("gone_after")).toDouble() <= ChannelObject::exchangeTimeoutMsec / 1000.0 + 1,
             QJsonDocument(result).toJson().constData());
    QTRY_COMPARE(sockets(), 0);
    settle();
    QCOMPARE(LiveObjects::count("QWebSocket"), 0);
}

void TestChannelObject::handshakeFloodIsBounded()
{
    const int baseline = socketDescriptors();
    int peak = baseline;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { peak = qMax(peak, socketDescriptors()); });
    sampler.start(10);

    // 5000 connections in 5 s: most never start their request, some stop
    // half-way, some finish the handshake and then say nothing.
    RawPeer flood;
    flood.start(m_port, QStringLiteral("flood"),
                {QStringLiteral("halfopen=3000"), QStringLiteral("partial=1000"), QStringLiteral("upgrades=1000"),
                 QStringLiteral("seconds=5")});
    const QJsonObject result = flood.result(60000);
    QCOMPARE(result.value(QLatin1String("opened")).toInt(), 5000);
    sampler.stop();
    // Peers may stand over their cap by one burst until room is made.
    const int margin = 16;
    QVERIFY2(peak <= baseline + ChannelObject::maxHandshakes + ChannelObject::maxPeers + ChannelObject::acceptBatch + margin,
             qPrintable(QStringLiteral("%1 sockets at the peak, %2 before").arg(peak).arg(baseline)));
    QVERIFY(loggedCount("websocket handshakes at the limit, dropped:") > 0);
    // Once a second at most, each kind.
    QVERIFY(linesStartingWith(QStringLiteral("websocket handshakes at the limit, dropped:")).size() <= 10);

    // A program that comes afterwards is served as usual.
    WsPeer peer;
    QCOMPARE(peer.openForCommands(m_port), QStringLiteral("pong"));
    QCOMPARE(commandReaders(), 1);
    QTRY_COMPARE(LiveObjects::count("QTcpSocket"), 1);
    QTRY_COMPARE(socketDescriptors(), baseline + 1);
}

// No window is needed, so the test runs on a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(TestChannelObject)
#include "tst_channelobject.moc"
