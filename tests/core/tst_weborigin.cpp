// The one origin rule of the command channel and the pages' bridge.

#include <QUrl>
#include <QtTest>

#include "weborigin.h"

class TestWebOrigin : public QObject
{
    Q_OBJECT

private slots:
    void pageUrls_data();
    void pageUrls();
    void headers_data();
    void headers();
    void logText_data();
    void logText();
};

// The test's ENVIRONMENT: production https://web.prod.invalid (default port),
// test http://127.0.0.1:8081.
void TestWebOrigin::pageUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("service");
    QTest::newRow("production page") << QStringLiteral("https://web.prod.invalid/live/#/login?role=student") << true;
    QTest::newRow("host in upper case") << QStringLiteral("https://WEB.Prod.INVALID/live/") << true;
    QTest::newRow("default port written out") << QStringLiteral("https://web.prod.invalid:443/x") << true;
    QTest::newRow("credentials are not part of the origin") << QStringLiteral("https://u:p@web.prod.invalid/") << true;
    QTest::newRow("test page") << QStringLiteral("http://127.0.0.1:8081/live/room.html?lesson=1") << true;
    QTest::newRow("test host, another port") << QStringLiteral("http://127.0.0.1:8082/live/") << false;
    QTest::newRow("test host, default port") << QStringLiteral("http://127.0.0.1/live/") << false;
    QTest::newRow("production host over http") << QStringLiteral("http://web.prod.invalid/") << false;
    QTest::newRow("production host, port 80 over https") << QStringLiteral("https://web.prod.invalid:80/") << false;
    QTest::newRow("look-alike suffix") << QStringLiteral("https://web.prod.invalid.evil.example/") << false;
    QTest::newRow("look-alike prefix") << QStringLiteral("https://evilweb.prod.invalid/") << false;
    QTest::newRow("file") << QStringLiteral("file:///live/index.html") << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<p>x</p>") << false;
    QTest::newRow("blob of the service") << QStringLiteral("blob:https://web.prod.invalid/0d3c-11") << false;
    QTest::newRow("about:blank") << QStringLiteral("about:blank") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:fetch('https://web.prod.invalid/')") << false;
    QTest::newRow("websocket on the same host and port") << QStringLiteral("wss://web.prod.invalid/") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestWebOrigin::pageUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, service);
    QCOMPARE(WebOrigin::isService(QUrl(url, QUrl::TolerantMode)), service);
}

void TestWebOrigin::headers_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("service");
    QTest::newRow("production") << QStringLiteral("https://web.prod.invalid") << true;
    QTest::newRow("test, trailing slash") << QStringLiteral("http://127.0.0.1:8081/") << true;
    QTest::newRow("upper-case scheme and host") << QStringLiteral("HTTPS://WEB.PROD.INVALID") << true;
    QTest::newRow("with a path") << QStringLiteral("https://web.prod.invalid/live/") << false;
    QTest::newRow("with credentials") << QStringLiteral("https://u@web.prod.invalid") << false;
    QTest::newRow("with a query") << QStringLiteral("https://web.prod.invalid?x") << false;
    QTest::newRow("opaque") << QStringLiteral("null") << false;
    QTest::newRow("another port") << QStringLiteral("http://127.0.0.1:8082") << false;
}

void TestWebOrigin::headers()
{
    QFETCH(QString, header);
    QFETCH(bool, service);
    QCOMPARE(WebOrigin::isServiceHeader(header), service);
}

void TestWebOrigin::logText_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("path, query and credentials dropped")
        << QStringLiteral("http://u:secret@127.0.0.1:8082/a/b?token=1#f") << QStringLiteral("http://127.0.0.1:8082");
    QTest::newRow("no host") << QStringLiteral("data:text/html,<script>secret</script>") << QStringLiteral("data:");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QStringLiteral("file:");
}

void TestWebOrigin::logText()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QCOMPARE(WebOrigin::toString(QUrl(url, QUrl::TolerantMode)), text);
}

QTEST_GUILESS_MAIN(TestWebOrigin)
#include "tst_weborigin.moc"
