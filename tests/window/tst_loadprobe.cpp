/*
 * Checks how a load probe sorts the outcome of a request into answered, server error, unreachable
 * or timeout, and which HTTP status it hands over. One setup step starts an nginx and two faulty
 * servers and picks a closed port; the data rows build their URLs from these, so setup has to
 * succeed first. Each row then runs a fresh probe through the event loop and reads its finished
 * signal with a spy. A last test reuses one probe to check that a restart or a cancel silences the
 * earlier run.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include "faultserver.h"
#include "loadprobe.h"
#include "nginxpeer.h"

// Lets the enum travel in a QVariant, which both the test data column and the spy's recorded
// arguments rely on.
Q_DECLARE_METATYPE(LoadProbe::Result)

// What the views make of a failed load rests on this answer: nginx for what
// a server says, a silent or hanging-up server for what a broken one does.
class TestLoadProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void onlyTheLastProbeReports();

private:
    NginxPeer m_nginx;
    FaultServer m_silent;
    FaultServer m_hangUp;
    QString m_closedPort;
};

void TestLoadProbe::initTestCase()
{
    qRegisterMetaType<LoadProbe::Result>();
    m_nginx.addLocations(QStringLiteral(
        "location = /ok { return 200 'ok'; }\n"
        "location = /empty { return 204; }\n"
        "location = /moved { return 302 /ok; }\n"
        "location = /missing { return 404; }\n"
        "location = /down { return 503 'maintenance'; }\n"
        "location = /broken { return 500; }\n"
        // A body that would take long: the probe stops at the headers.
        "location = /slowbody { return 502 '%1'; }").arg(QString(4000, QLatin1Char('x'))));
    QString error;
    QVERIFY2(m_nginx.start(&error), qPrintable(error));
    QVERIFY(m_silent.listen());
    m_silent.setSilent();
    QVERIFY(m_hangUp.listen());
    m_hangUp.setHandler([](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.cutAfter = 0;
        return reply;
    });
    // A port that was just free and is closed again: refused.
    QTcpServer probe;
    // No port is given, so the system picks a free one; it is released when the local server goes
    // out of scope at the end of this function.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedPort = QString::number(probe.serverPort());
}

void TestLoadProbe::answers_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<LoadProbe::Result>("result");
    QTest::addColumn<int>("status");

    using R = LoadProbe::Result;
    // Only 5xx counts as a server error: 404 is Answered, 503 is not. Status is 0 where no HTTP
    // answer arrived.
    QTest::newRow("200") << m_nginx.url(QStringLiteral("/ok")) << R::Answered << 200;
    QTest::newRow("204: the page stays") << m_nginx.url(QStringLiteral("/empty")) << R::Answered << 204;
    QTest::newRow("302 is not followed") << m_nginx.url(QStringLiteral("/moved")) << R::Answered << 302;
    QTest::newRow("404 is the service's answer") << m_nginx.url(QStringLiteral("/missing")) << R::Answered << 404;
    QTest::newRow("503") << m_nginx.url(QStringLiteral("/down")) << R::ServerError << 503;
    QTest::newRow("500 without body") << m_nginx.url(QStringLiteral("/broken")) << R::ServerError << 500;
    QTest::newRow("502 with a body") << m_nginx.url(QStringLiteral("/slowbody")) << R::ServerError << 502;
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/").arg(m_closedPort) << R::Unreachable << 0;
    // The .invalid domain is reserved and never resolves, so this row fails at name lookup.
    QTest::newRow("unknown host") << QStringLiteral("http://zel-offline-test.invalid/") << R::Unreachable << 0;
    QTest::newRow("hangs up before answering") << m_hangUp.url(QStringLiteral("/")) << R::Unreachable << 0;
    QTest::newRow("silent") << m_silent.url(QStringLiteral("/")) << R::Timeout << 0;
}

void TestLoadProbe::answers()
{
    QFETCH(QString, url);
    QFETCH(LoadProbe::Result, result);
    QFETCH(int, status);

    LoadProbe probe(nullptr);
    QSignalSpy finished(&probe, &LoadProbe::finished);
    probe.start(QUrl(url));
    QVERIFY(probe.isRunning());
    // The silent row ends only by the probe's own timeout, which must therefore stay below these
    // 20 seconds.
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<LoadProbe::Result>(), result);
    QCOMPARE(finished.at(0).at(1).toInt(), status);
    QVERIFY(!probe.isRunning());
    // Runs the event loop a little longer so that a second report would be caught.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void TestLoadProbe::onlyTheLastProbeReports()
{
    LoadProbe probe(nullptr);
    QSignalSpy finished(&probe, &LoadProbe::finished);
    // The first server never answers, so a ServerError below can only come from the second probe's
    // 503.
    probe.start(QUrl(m_silent.url(QStringLiteral("/first"))));
    probe.start(QUrl(m_nginx.url(QStringLiteral("/down"))));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).value<LoadProbe::Result>(), LoadProbe::Result::ServerError);

    // A cancelled probe says nothing.
    probe.start(QUrl(m_nginx.url(QStringLiteral("/ok"))));
    probe.cancel();
    QVERIFY(!probe.isRunning());
    QTest::qWait(300);
    // Still the one report from the 503 above.
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TestLoadProbe)

#include "tst_loadprobe.moc"
