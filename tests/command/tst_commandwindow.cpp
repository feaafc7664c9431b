// The command channel as a local program meets it: the real main window
// listening on its fixed port, driven by a real WebSocket client, observed
// through the window's page stack and tabs.
#include <QApplication>
#include <QJsonObject>
#include <QProcess>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebEngineView>
#include <QWebSocketServer>

#include <memory>

#include "appoption.h"
#include "channelobject.h"
#include "commandsocket.h"
#include "constants.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "mtoolbutton.h"
#include "page_liveroom.h"
#include "page_studycenter.h"
#include "rawpeer.h"
#include "wspeer.h"

namespace {

const quint16 clientPort = commandPort;
const QString commandRole = WsPeer::commandRole();
const QString goLiveRoom = QStringLiteral(R"({"cmd":"GoLiveRoom"})");
const QString goLogin = QStringLiteral(R"({"cmd":"GoLogin"})");
// Splits a message of the case tables into the frames it is sent as.
const QChar frameBreak(0x1f);

} // namespace

class TestCommandWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void goLiveRoomThenGoLogin();
    void reloadReloadsThePageOnShow();
    void exchanges_data();
    void exchanges();
    void twoPeersAtOnce();
    void binaryAndRandomFramesChangeNothing();
    void originDecidesWhoMayDrive();
    void closedBeforeThePageSwitches();
    void hostilePeersLeaveTheWindowServed();
    void portTakenByAnotherProcess();
    void fragmentedExchangeOnTheWire();
    void closesEndInOrder();

private:
    void openWindow();
    // A peer's whole exchange on the client's port: open (with the Origin
    // given, or none), the role, the command; the event that ends it.
    static QString runCommand(const QString &command, const QString &origin = QString());
    int currentPage() const;
    QList<bool> tabs() const;
    ChannelObject *channel() const;

    std::unique_ptr<MainWindow> m_window;
};

void TestCommandWindow::initTestCase()
{
    AppOption::init();
    LogCapture::install();
}

void TestCommandWindow::cleanupTestCase()
{
    LogCapture::uninstall();
}

void TestCommandWindow::init()
{
    LogCapture::clear();
    if (QByteArray(QTest::currentTestFunction()) != "portTakenByAnotherProcess")
        openWindow();
}

void TestCommandWindow::cleanup()
{
    m_window.reset();
    // Deferred deletions of views and sockets run before the next window takes the port.
    QTest::qWait(100);
}

void TestCommandWindow::openWindow()
{
    m_window = std::make_unique<MainWindow>(nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(m_window->liveRoomPage() != nullptr);
    QVERIFY(channel());
    QCOMPARE(currentPage(), 0);
}

QString TestCommandWindow::runCommand(const QString &command, const QString &origin)
{
    WsPeer peer;
    const QString opened = peer.open(clientPort, origin);
    if (opened != QLatin1String("open"))
        return opened;
    peer.send(commandRole);
    peer.send(command);
    return peer.wait(10000).value(QLatin1String("ev")).toString();
}

int TestCommandWindow::currentPage() const
{
    return m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex();
}

// What the title bar shows: the two tabs and the live room's close button.
QList<bool> TestCommandWindow::tabs() const
{
    auto *closeTab = m_window->findChild<MToolButton *>(QStringLiteral("closeLiveRoomBtn"));
    return {m_window->studyTabButton()->isVisible(), m_window->liveTabButton()->isVisible(),
            closeTab && closeTab->isVisible()};
}

ChannelObject *TestCommandWindow::channel() const
{
    return m_window->findChild<ChannelObject *>(QString(), Qt::FindDirectChildrenOnly);
}

void TestCommandWindow::goLiveRoomThenGoLogin()
{
    const QList<bool> tabsBefore = tabs();
    QCOMPARE(tabsBefore, (QList<bool>{true, false, false}));

    QCOMPARE(runCommand(goLiveRoom), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 1);
    QCOMPARE(m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget(),
             static_cast<QWidget *>(m_window->liveRoomPage()));
    QCOMPARE(tabs(), tabsBefore);
    // No lesson was opened: the page is shown empty.
    QVERIFY(!m_window->liveRoomPage()->view());
    // The closed connection took its reader and socket along.
    QTRY_VERIFY(channel()->findChildren<QWebSocket *>().isEmpty());
    QVERIFY(channel()->findChildren<CommandSocket *>().isEmpty());

    QCOMPARE(runCommand(goLogin), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 0);
    QCOMPARE(tabs(), tabsBefore);
}

// "Reload" does what F5 does: the page on show is loaded again, no page
// changes, and the connection is closed like any command's.
void TestCommandWindow::reloadReloadsThePageOnShow()
{
    const QString studyCentre = m_window->studyCenterPage()->view()->url().toString();
    const int reloadsBefore = LogCapture::count(QStringLiteral("reload:"));
    QCOMPARE(runCommand(QStringLiteral(R"({"cmd":"Reload"})")), QStringLiteral("closed"));
    QTRY_COMPARE(LogCapture::count(QStringLiteral("reload:")), reloadsBefore + 1);
    QCOMPARE(LogCapture::startingWith(QStringLiteral("reload:")).last(),
             QStringLiteral("reload: \"%1\"").arg(studyCentre));
    QCOMPARE(currentPage(), 0);
}

void TestCommandWindow::exchanges_data()
{
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("closedByClient");

    const QString lowerRole = QStringLiteral(R"({"type":"command"})");
    QTest::newRow("role not JSON, then a valid role")
        << QStringList{QStringLiteral("hello"), commandRole, goLiveRoom} << 1 << true;
    QTest::newRow("lower-case role abandons the connection")
        << QStringList{lowerRole, goLiveRoom, commandRole, goLiveRoom} << 0 << false;
    QTest::newRow("unknown cmd") << QStringList{commandRole, QStringLiteral(R"({"cmd":"GoElsewhere"})")} << 0 << true;
    QTest::newRow("cmd in lower case") << QStringList{commandRole, QStringLiteral(R"({"cmd":"goliveroom"})")} << 0 << true;
    QTest::newRow("no cmd") << QStringList{commandRole, QStringLiteral(R"({"command":"GoLiveRoom"})")} << 0 << true;
    QTest::newRow("command not JSON, then a valid command")
        << QStringList{commandRole, QStringLiteral("GoLiveRoom"), goLiveRoom} << 1 << true;
    QTest::newRow("extra members ignored")
        << QStringList{QStringLiteral(R"({"type":"Command","v":2})"), QStringLiteral(R"({"cmd":"GoLiveRoom","v":2})")}
        << 1 << true;
    // Whole messages, however framed.
    QTest::newRow("command split over frames")
        << QStringList{commandRole, QStringLiteral(R"({"cmd":)") + frameBreak + QStringLiteral(R"("GoLiveRoom"})")}
        << 1 << true;
    QTest::newRow("role split over frames")
        << QStringList{QStringLiteral(R"({"type")") + frameBreak + QStringLiteral(R"(:"Command"})"), goLiveRoom}
        << 1 << true;
    // Two objects in one message are no JSON document: still the role step.
    QTest::newRow("role and command as frames of one message")
        << QStringList{commandRole + frameBreak + goLiveRoom} << 0 << false;
}

void TestCommandWindow::exchanges()
{
    QFETCH(QStringList, messages);
    QFETCH(int, page);
    QFETCH(bool, closedByClient);

    const QList<bool> tabsBefore = tabs();
    WsPeer peer;
    QCOMPARE(peer.open(clientPort), QStringLiteral("open"));
    for (const QString &message : messages)
        peer.sendFragments(message.split(frameBreak));

    if (closedByClient) {
        QCOMPARE(peer.wait(10000).value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    } else {
        QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
        // No reply and no close.
        QCOMPARE(peer.wait(500).value(QLatin1String("ev")).toString(), QStringLiteral("timeout"));
    }
    QCOMPARE(currentPage(), page);
    QCOMPARE(tabs(), tabsBefore);
}

void TestCommandWindow::twoPeersAtOnce()
{
    WsPeer first;
    WsPeer second;
    QCOMPARE(first.open(clientPort), QStringLiteral("open"));
    QCOMPARE(second.open(clientPort), QStringLiteral("open"));
    first.send(commandRole);
    second.send(commandRole);
    first.send(goLiveRoom);
    QCOMPARE(first.wait(10000).value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 1);
    // The other connection is still open and still in its command step.
    QCOMPARE(second.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    second.send(goLogin);
    QCOMPARE(second.wait(10000).value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 0);

    // A peer that walks away in the middle leaves the other one undisturbed.
    WsPeer leaving;
    WsPeer staying;
    QCOMPARE(leaving.open(clientPort), QStringLiteral("open"));
    QCOMPARE(staying.open(clientPort), QStringLiteral("open"));
    leaving.send(commandRole);
    staying.send(commandRole);
    QCOMPARE(leaving.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(leaving.drop().value(QLatin1String("ev")).toString(), QStringLiteral("dropped"));
    QTRY_COMPARE(channel()->findChildren<CommandSocket *>().size(), 1);
    QCOMPARE(currentPage(), 0);
    staying.send(goLiveRoom);
    QCOMPARE(staying.wait(10000).value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 1);
}

void TestCommandWindow::binaryAndRandomFramesChangeNothing()
{
    const QList<bool> tabsBefore = tabs();
    WsPeer peer;
    QCOMPARE(peer.open(clientPort), QStringLiteral("open"));
    peer.sendBinary(commandRole);
    peer.sendRandom(1000, 3);
    peer.send(commandRole);
    peer.sendBinary(goLiveRoom);
    peer.sendRandom(2000, 4);
    QCOMPARE(peer.sync().value(QLatin1String("ev")).toString(), QStringLiteral("pong"));
    QCOMPARE(currentPage(), 0);
    QCOMPARE(tabs(), tabsBefore);

    peer.send(goLiveRoom);
    QCOMPARE(peer.wait(10000).value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 1);
}

void TestCommandWindow::originDecidesWhoMayDrive()
{
    WsPeer foreign;
    QCOMPARE(foreign.open(clientPort, QStringLiteral("https://attacker.example")), QStringLiteral("refused"));
    QCOMPARE(currentPage(), 0);

    // The test's ENVIRONMENT makes this the service's web origin.
    QCOMPARE(runCommand(goLiveRoom, QStringLiteral("http://127.0.0.1:9")), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 1);
}

void TestCommandWindow::closedBeforeThePageSwitches()
{
    // The switch repaints the window; the peer must not wait for that.
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QList<qint64> unsentAtSwitch;
    const QMetaObject::Connection watch = connect(stack, &QStackedWidget::currentChanged, this, [&] {
        for (QTcpSocket *tcp : channel()->findChildren<QTcpSocket *>()) {
            if (tcp->state() == QAbstractSocket::ConnectedState)
                unsentAtSwitch << tcp->bytesToWrite();
        }
    });

    WsPeer peer;
    QCOMPARE(peer.open(clientPort), QStringLiteral("open"));
    peer.send(commandRole);
    peer.send(goLiveRoom);
    const QJsonObject closed = peer.wait(10000);
    disconnect(watch);
    QCOMPARE(closed.value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QCOMPARE(closed.value(QLatin1String("code")).toInt(), int(QWebSocketProtocol::CloseCodeNormal));
    QCOMPARE(currentPage(), 1);
    // Our Close had left by then: nothing of it waited in the socket.
    QCOMPARE(unsentAtSwitch, QList<qint64>{0});
}

void TestCommandWindow::hostilePeersLeaveTheWindowServed()
{
    // The channel full of idle peers...
    WsPeer crowd;
    QCOMPARE(crowd.openCrowd(clientPort, ChannelObject::maxPeers), ChannelObject::maxPeers);
    QTRY_COMPARE(channel()->findChildren<QWebSocket *>().size(), ChannelObject::maxPeers);

    // ...one peer sending more than a command can be...
    WsPeer flood;
    QCOMPARE(flood.open(clientPort), QStringLiteral("open"));
    flood.send(commandRole);
    flood.sendLong(qint64(ChannelObject::maxFrameBytes) + 1);
    const QJsonObject refused = flood.wait(10000);
    QCOMPARE(refused.value(QLatin1String("ev")).toString(), QStringLiteral("closed"));
    QCOMPARE(refused.value(QLatin1String("code")).toInt(), int(QWebSocketProtocol::CloseCodeTooMuchData));
    QCOMPARE(currentPage(), 0);

    // ...and a program with a real command is still served at once.
    QCOMPARE(runCommand(goLiveRoom), QStringLiteral("closed"));
    QCOMPARE(currentPage(), 1);
    QVERIFY(channel()->findChildren<QWebSocket *>().size() <= ChannelObject::maxPeers);
}

void TestCommandWindow::portTakenByAnotherProcess()
{
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(
        "import socket, sys\n"
        "s = socket.socket()\n"
        // Earlier connections of this test may linger in TIME_WAIT on the port.
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
        "s.bind(('127.0.0.1', %1))\n"
        "s.listen()\n"
        "print('ready', flush=True)\n"
        "sys.stdin.read()\n").arg(clientPort)});
    QVERIFY(holder.waitForStarted());
    QByteArray said;
    QVERIFY(QTest::qWaitFor([&] { said += holder.readAllStandardOutput(); return said.contains("ready"); }, 10000));

    openWindow();
    // The failure, and why.
    QVERIFY(!LogCapture::texts().contains(QStringLiteral("websocket listen: %1").arg(clientPort)));
    QVERIFY2(LogCapture::texts().contains(QStringLiteral("websocket listen failed: %1 \"The bound address is already in use\"").arg(clientPort)),
             qPrintable(LogCapture::texts().join(QLatin1Char('\n'))));
    QVERIFY(!channel()->isListening());
    // The rest of the window came up as usual.
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->studyCenterPage()->view());
    m_window->onLiveBtnClicked();
    QCOMPARE(currentPage(), 1);
    m_window->onStudyBtnClicked();
    QCOMPARE(currentPage(), 0);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
}

void TestCommandWindow::fragmentedExchangeOnTheWire()
{
    // Frames written by hand: a role in three fragments, a command in two.
    const QJsonObject result = RawPeer::run(clientPort, QStringLiteral("fragments"),
                                            {QStringLiteral(R"(role={"ty|pe":"Comm|and"})"),
                                             QStringLiteral(R"(command={"cmd":"GoLi|veRoom"})")}, 30000);
    QCOMPARE(result.value(QLatin1String("outcome")).toString(), QStringLiteral("closed"));
    QCOMPARE(result.value(QLatin1String("code")).toInt(), int(QWebSocketProtocol::CloseCodeNormal));
    QCOMPARE(currentPage(), 1);
}

void TestCommandWindow::closesEndInOrder()
{
    // After our Close the peer sends its own and reads to the end: a
    // connection cut before its Close arrives shows as a reset.
    const int exchanges = 200;
    const QJsonObject result = RawPeer::run(clientPort, QStringLiteral("closes"),
                                            {QStringLiteral("count=%1").arg(exchanges)}, 120000);
    QCOMPARE(result.value(QLatin1String("reset")).toInt(-1), 0);
    QCOMPARE(result.value(QLatin1String("other")).toInt(-1), 0);
    QCOMPARE(result.value(QLatin1String("fin")).toInt(), exchanges);
    QTRY_VERIFY(channel()->findChildren<QWebSocket *>().isEmpty());
}

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestCommandWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandwindow.moc"
