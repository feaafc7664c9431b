// The shared peers themselves: nginx over TLS trusted through the test CA
// (lengths and ranges as the download tests rely on), and the fault server.
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "faultserver.h"
#include "nginxpeer.h"
#include "testca.h"

// Checks the helpers that other tests build on, using plain Qt network classes as the client. One
// certificate authority and one document root are prepared in initTestCase, and each test then
// starts its own server from them. Requests go through fetch, which blocks until the reply is
// finished or its wait runs out, so the checks after it can read the reply directly.
class TestPeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nginxServesRangesOverTls();
    void untrustedCaIsRefused();
    void faultServerCutsAndRecords();
    void nginxStopsInDestructor();

private:
    QNetworkReply *fetch(QNetworkAccessManager &nam, const QNetworkRequest &request);

    TestCa m_ca;
    QTemporaryDir m_root;
};

// The caller owns the returned reply. After 15 seconds without an end it is returned unfinished,
// so callers have to check its error, content or state.
QNetworkReply *TestPeers::fetch(QNetworkAccessManager &nam, const QNetworkRequest &request)
{
    QNetworkReply *reply = nam.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that is already finished won't emit the signal again, and waiting for it would just
    // use up the full 15 seconds.
    if (!reply->isFinished())
        finished.wait(15000);
    return reply;
}

void TestPeers::initTestCase()
{
    QString error;
    QVERIFY2(m_ca.create(&error), qPrintable(error));
    QVERIFY(!m_ca.caCertificate().isNull());
    QVERIFY(m_root.isValid());
    QFile file(m_root.filePath(QStringLiteral("blob.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 10 digits repeated 100 times give 1000 bytes in which the byte at offset n is the digit n
    // mod 10, so a range can be checked by its content. The file is flushed and closed when it
    // goes out of scope, before any server reads it.
    file.write(QByteArray("0123456789").repeated(100));
}

void TestPeers::nginxServesRangesOverTls()
{
    NginxPeer nginx;
    // Root, locations and TLS are all set before start, and the URLs built afterwards are expected
    // to carry the https scheme.
    nginx.setDocumentRoot(m_root.path());
    nginx.addLocations(QStringLiteral("location = /hello { return 200 'hi'; }"));
    nginx.setTls(m_ca);
    QString error;
    QVERIFY2(nginx.start(&error), qPrintable(error));
    QVERIFY(nginx.url(QStringLiteral("/x")).startsWith(QLatin1String("https://127.0.0.1:")));

    QNetworkAccessManager nam;
    QNetworkRequest whole(QUrl(nginx.url(QStringLiteral("/blob.bin"))));
    whole.setSslConfiguration(m_ca.trustingConfiguration());
    // Declared after the manager so that it is destroyed first. The manager is the reply's parent,
    // and the opposite order would delete the reply twice.
    QScopedPointer<QNetworkReply> reply(fetch(nam, whole));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 1000);
    QCOMPARE(reply->readAll().size(), 1000);

    // The copy keeps the URL and the trusting TLS configuration, so only the Range header is new.
    QNetworkRequest range(whole);
    range.setRawHeader("Range", "bytes=995-");
    reply.reset(fetch(nam, range));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    // Offsets 995 to 999 are the last five of 1000 bytes, and 995 mod 10 is 5, hence "56789".
    QCOMPARE(reply->readAll(), QByteArray("56789"));

    QNetworkRequest hello(QUrl(nginx.url(QStringLiteral("/hello"))));
    hello.setSslConfiguration(m_ca.trustingConfiguration());
    reply.reset(fetch(nam, hello));
    QCOMPARE(reply->readAll(), QByteArray("hi"));
}

void TestPeers::untrustedCaIsRefused()
{
    // Without the CA the same server must fail the handshake: the trust is real.
    // (The client's own classes against such a server: tst_untrustedtls.)
    NginxPeer nginx;
    // The server uses the same CA as the test above; the only difference is that the request
    // carries no trusting configuration.
    nginx.setTls(m_ca);
    QString error;
    QVERIFY2(nginx.start(&error), qPrintable(error));
    QNetworkAccessManager nam;
    QScopedPointer<QNetworkReply> reply(
        fetch(nam, QNetworkRequest(QUrl(nginx.url(QStringLiteral("/"))))));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
}

void TestPeers::faultServerCutsAndRecords()
{
    FaultServer server;
    QVERIFY(server.listen());
    const QByteArray full = FaultServer::response(
        200, "OK", {{"Content-Type", "application/octet-stream"}}, QByteArray(500, 'x'));
    server.setHandler([full](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.bytes = full;
        // Leaves off the last 100 bytes, so the headers and 400 of the 500 body bytes are sent
        // before the connection closes. The client must report that as an error and not as a short
        // success.
        reply.cutAfter = full.size() - 100;
        return reply;
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(server.url(QStringLiteral("/file?x=1"))));
    request.setRawHeader("Range", "bytes=10-");
    QScopedPointer<QNetworkReply> reply(fetch(nam, request));
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().method, QByteArray("GET"));
    QCOMPARE(server.requests().first().target, QByteArray("/file?x=1"));
    // Sent as "Range" and looked up as "range": the lookup ignores case, as HTTP header names do.
    QCOMPARE(server.requests().first().header("range"), QByteArray("bytes=10-"));
}

void TestPeers::nginxStopsInDestructor()
{
    // Kept outside the inner block because the port is needed after the peer is gone.
    quint16 port = 0;
    {
        NginxPeer nginx;
        QString error;
        QVERIFY2(nginx.start(&error), qPrintable(error));
        port = nginx.port();
        QVERIFY(nginx.isRunning());
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A server that outlived its object would still accept on this port. The 2000 ms only bounds
    // the wait if the connection is neither accepted nor refused.
    QVERIFY(!probe.waitForConnected(2000));
}

QTEST_GUILESS_MAIN(TestPeers)
#include "tst_testpeers.moc"
