#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

#include "bridgepage.h"
#include "bridgeview.h"
#include "enginetestmain.h"
#include "faultserver.h"
#include "peakmemory.h"
#include "logcapture.h"
#include "logging.h"
#include "logtext.h"

// A page's console as the worst page uses it, in the real engine with the
// client's own log handler: forged lines, terminal escapes, megabytes, an
// endless flood.
class TestPageConsole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void consoleTextIsQuotedEscapedAndCut_data();
    void consoleTextIsQuotedEscapedAndCut();
    void floodIsBudgetedAndCostsNoMoreThanABareView();

private:
    // Loads the script in the page and waits until it has run (the title
    // it sets last).
    bool run(QWebEnginePage *page, const QString &script);

    QTemporaryDir m_logs;
    FaultServer m_server;
    QString m_script;
    int m_loads = 0;
};

namespace {

// A page that drops its console, as a bare web view with nothing listening.
class BarePage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

const QString consoleLine = QStringLiteral("page console warning: ");

} // namespace

bool TestPageConsole::run(QWebEnginePage *page, const QString &script)
{
    m_script = script;
    page->load(QUrl(m_server.url(QStringLiteral("/lesson.html?n=%1").arg(++m_loads))));
    return QTest::qWaitFor([&] { return page->title() == QLatin1String("done"); }, 60000);
}

void TestPageConsole::initTestCase()
{
    // A page of another origin, as any page that gets into a view.
    QVERIFY(m_server.listen());
    m_server.setHandler([this](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.bytes = FaultServer::response(
            200, "OK", {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
            QStringLiteral("<html><head><title>start</title></head><body><script>%1\n"
                           "document.title = 'done';</script></body></html>")
                .arg(m_script)
                .toUtf8());
        return reply;
    });
    // LogCapture sees what the client's handler hands on: the line as it
    // goes to standard error and the file.
    LogCapture::install();
    Logging::install();
    QVERIFY(Logging::startFile(m_logs.path()));
}

void TestPageConsole::cleanupTestCase()
{
    Logging::stopFile();
    LogCapture::uninstall();
}

void TestPageConsole::consoleTextIsQuotedEscapedAndCut_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("logged");
    QTest::newRow("CR LF and a forged line")
        << QStringLiteral("'fine\\r\\n2027-01-04 10:00:00.000 W zel.window: FORGED'")
        << QStringLiteral("\"fine\\r\\n2027-01-04 10:00:00.000 W zel.window: FORGED\"");
    QTest::newRow("terminal escapes") << QStringLiteral("'\\x1b[2J\\x1b[31mred'") << QStringLiteral("\"\\x1b[2J\\x1b[31mred\"");
    QTest::newRow("line separator and override") << QStringLiteral("'a\\u2028b\\u202Ec'")
                                                 << QStringLiteral("\"a\\u{2028}b\\u{202e}c\"");
    QTest::newRow("quotes and backslashes") << QStringLiteral("'say \"hi\" \\\\ bye'")
                                            << QStringLiteral("\"say \\\"hi\\\" \\\\ bye\"");
    QTest::newRow("1.1 MB") << QStringLiteral("'x'.repeat(1100000)")
                            << QLatin1Char('"') + QString(LogText::maxOutsideBytes, QLatin1Char('x'))
                                   + QStringLiteral("\" (+%1 bytes)").arg(1100000 - LogText::maxOutsideBytes);
    QTest::newRow("cut inside a character") << QStringLiteral("'x' + '\\u8bfe'.repeat(1000)")
                                            << QStringLiteral("\"x") + QString(682, QChar(0x8bfe)) + QStringLiteral("\" (+954 bytes)");
    QTest::newRow("a token in JSON") << QStringLiteral("JSON.stringify({user: 'ann', access_token: 'abc123def'})")
                                     << QStringLiteral("\"{\\\"user\\\":\\\"ann\\\",\\\"access_token\\\":\\\"<hidden, 9 bytes>\\\"}\"");
    QTest::newRow("a lesson link with a JWT")
        << QStringLiteral("'open https://live.zel.example/room?id=7&jwt=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln'")
        << QStringLiteral("\"open https://live.zel.example/room?id=7&jwt=<hidden, 41 bytes>\"");
}

// One console call is one line of the log: quoted, every control character
// escaped, cut at 2 KiB with the count of the rest, secrets hidden.
void TestPageConsole::consoleTextIsQuotedEscapedAndCut()
{
    QFETCH(QString, expression);
    QFETCH(QString, logged);
    BridgeView view(BridgeView::LocalStorage::On, QUrl(), nullptr);
    LogCapture::clear();
    QVERIFY(run(view.page(), QStringLiteral("console.warn(%1);").arg(expression)));
    QTRY_COMPARE(LogCapture::startingWith(consoleLine).size(), 1);
    const QString line = LogCapture::startingWith(consoleLine).first();
    QVERIFY2(line.startsWith(consoleLine + logged + QStringLiteral(" (\"http://127.0.0.1:")),
             qPrintable(line.left(300)));
    for (const QChar c : line)
        QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x2028, qPrintable(line.left(300)));
}

// A page that logs without end gets its budget of lines and then one line
// with the count of the rest; the client's share of the flood's memory stays
// within a few MiB of a bare view's.
void TestPageConsole::floodIsBudgetedAndCostsNoMoreThanABareView()
{
    const QString flood = QStringLiteral("const big = 'x'.repeat(1100000);"
                                         "for (let i = 0; i < 150; ++i) console.warn(big + i);");
    LogCapture::clear();
    BridgeView view(BridgeView::LocalStorage::On, QUrl(), nullptr);
    QVERIFY(run(view.page(), QStringLiteral("1;")));
    qint64 before = peakResidentKiB(true);
    QVERIFY(run(view.page(), flood));
    QTest::qWait(1000);
    const qint64 ours = peakResidentKiB(false) - before;
    const int written = LogCapture::startingWith(consoleLine).size();

    BarePage bare;
    QVERIFY(run(&bare, QStringLiteral("1;")));
    before = peakResidentKiB(true);
    QVERIFY(run(&bare, flood));
    QTest::qWait(1000);
    const qint64 bareGrowth = peakResidentKiB(false) - before;
    qInfo("peak growth during the flood: %lld KiB with the client's page, %lld KiB bare", ours, bareGrowth);
    QVERIFY2(ours <= bareGrowth + floodGrowthBoundKiB, qPrintable(QStringLiteral("%1 KiB against %2 KiB").arg(ours).arg(bareGrowth)));

    QCOMPARE(written, BridgePage::consoleLinesPerInterval);
    QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(QStringLiteral("page console: %1 lines suppressed from http://127.0.0.1:")
                                                   .arg(150 - BridgePage::consoleLinesPerInterval))
                                 == 1,
                             BridgePage::consoleIntervalMsec + 5000);
}

int main(int argc, char **argv)
{
    return runEngineTest<TestPageConsole>(argc, argv);
}

#include "tst_pageconsole.moc"
