// The real window and its study-centre page from the demo service, with the
// command channel on its fixed port under floods of connections that never
// finish: the process keeps its descriptors, programs that mean it are
// served, and the page keeps running its JavaScript.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

#include "appoption.h"
#include "channelobject.h"
#include "constants.h"
#include "demoservice.h"
#include "mainwindow.h"
#include "page_studycenter.h"
#include "rawpeer.h"

namespace {

const quint16 clientPort = commandPort;

int descriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestCommandFlood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void handshakeFloodLeavesWindowAndPageServed();
    void slowPeerIsServedDuringAFlood();

private:
    QVariant js(const QString &script);
    void waitForBridge();

    std::unique_ptr<MainWindow> m_window;
};

void TestCommandFlood::initTestCase()
{
    AppOption::init();
    m_window = std::make_unique<MainWindow>(nullptr);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_VERIFY(m_window->studyCenterPage() != nullptr);
    QTRY_VERIFY(m_window->findChild<ChannelObject *>() != nullptr);
    QVERIFY(m_window->findChild<ChannelObject *>()->isListening());
    waitForBridge();
}

void TestCommandFlood::cleanupTestCase()
{
    m_window.reset();
    QTest::qWait(100);
}

QVariant TestCommandFlood::js(const QString &script)
{
    QVariant result;
    bool done = false;
    m_window->studyCenterPage()->view()->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        qWarning() << "no answer from the page to" << script;
    return result;
}

void TestCommandFlood::waitForBridge()
{
    QTRY_VERIFY_WITH_TIMEOUT(js(QStringLiteral("document.body && document.body.dataset.bridge")).toString()
                                 == QLatin1String("connected"), 20000);
}

void TestCommandFlood::handshakeFloodLeavesWindowAndPageServed()
{
    // Let the page settle, so that the baseline is the page's own.
    QTest::qWait(500);
    const int baseline = descriptors();
    int peak = baseline;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { peak = qMax(peak, descriptors()); });
    sampler.start(10);

    // 5000 connections in 5 s that never finish their handshake, or finish it
    // and say nothing; the page navigates half-way through.
    RawPeer flood;
    flood.start(clientPort, QStringLiteral("flood"),
                {QStringLiteral("halfopen=3000"), QStringLiteral("partial=1000"), QStringLiteral("upgrades=1000"),
                 QStringLiteral("seconds=5")});
    QTimer::singleShot(2500, m_window.get(), [this] { m_window->studyCenterPage()->loadLoginPage(); });
    const QJsonObject flooded = flood.result(60000);
    QCOMPARE(flooded.value(QLatin1String("opened")).toInt(), 5000);
    sampler.stop();

    // A program that comes now is served within a second.
    const QJsonObject served = RawPeer::run(clientPort, QStringLiteral("slow"),
                                            {QStringLiteral("count=1"), QStringLiteral("min_ms=0"),
                                             QStringLiteral("max_ms=0"), QStringLiteral("timeout=1")}, 30000);
    QVERIFY2(served.value(QLatin1String("served")).toInt() == 1, QJsonDocument(served).toJson().constData());

    // Handshakes and peers each within their cap (peers over it for one burst
    // at most), and a little for the page.
    const int margin = 32;
    QVERIFY2(peak <= baseline + ChannelObject::maxHandshakes + ChannelObject::maxPeers + ChannelObject::acceptBatch + margin,
             qPrintable(QStringLiteral("%1 descriptors at the peak, %2 before").arg(peak).arg(baseline)));

    // The page came back from its navigation and still runs its script and its bridge.
    waitForBridge();
    QCOMPARE(js(QStringLiteral("6 * 7")).toInt(), 42);
}

void TestCommandFlood::slowPeerIsServedDuringAFlood()
{
    // Connections that finish their handshake and say nothing crowd the
    // channel while a program takes its time between role and command. The
    // flood outlasts the program's exchanges and is ended after them. What
    // counts is the exchanges whose connection opened: where the machine
    // cannot keep up with the flood (a sanitizer build), the kernel's listen
    // queue overflows and some connects do not get through in time.
    RawPeer flood;
    flood.start(clientPort, QStringLiteral("flood"),
                {QStringLiteral("halfopen=15000"), QStringLiteral("upgrades=60000"), QStringLiteral("seconds=60"),
                 QStringLiteral("hold=3")});
    QTest::qWait(300);
    const QJsonObject slow = RawPeer::run(clientPort, QStringLiteral("slow"),
                                          {QStringLiteral("count=10"), QStringLiteral("min_ms=5"),
                                           QStringLiteral("max_ms=50"), QStringLiteral("timeout=15")}, 200000);
    QVERIFY2(flood.isRunning(), ("the flood ended before the slow peer was done: " + QJsonDocument(slow).toJson()).constData());
    QVERIFY2(slow.value(QLatin1String("opened")).toInt() == 10 && slow.value(QLatin1String("served")).toInt() >= 9,
             QJsonDocument(slow).toJson().constData());
}

int main(int argc, char **argv)
{
    const int parentResult = runSelfUnderDemoService(argc, argv);
    if (parentResult >= 0)
        return parentResult;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestCommandFlood test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commandflood.moc"
