// The project's own request layer and download manager over HTTPS: a server
// whose certificate comes from an authority the client does not trust is
// refused, the failure is reported, and nothing reaches the target file.
// The process trusts one test CA (as the other tests do), so the refusal is
// about that one server, not about TLS as a whole.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "constants.h"
#include "downloadmanager.h"
#include "httpresult.h"
#include "installerfile.h"
#include "logcapture.h"
#include "networkhelper.h"
#include "nginxpeer.h"
#include "testca.h"
#include "testfiles.h"

using namespace TestFiles;

namespace {

// Runs the request layer and the download manager against two nginx servers that are set up alike
// except for the authority behind their certificates. Only one authority is made a process-wide
// default, so the trusted row of each test proves that the setup works and the untrusted rows
// differ in that single point. Each test notes the length of the server's access log first and
// reads what was added later, which shows whether a request got through. Captured log messages are
// cleared before every row, and cleanupTestCase undoes both global changes, the capture and the
// default trust.
const char *const version = "3.1.4";

} // namespace

class TestUntrustedTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestLayer_data();
    void requestLayer();
    void downloadManager_data();
    void downloadManager();

private:
    NginxPeer &server(bool trusted) { return trusted ? m_trustedServer : m_untrustedServer; }
    QString accessLog(bool trusted) const;

    // The servers are declared after the authorities they are given, and members are destroyed in
    // reverse order, so the servers go first.
    TestCa m_trustedCa;
    TestCa m_untrustedCa;
    NginxPeer m_trustedServer;
    NginxPeer m_untrustedServer;
    QTemporaryDir m_root;
    QByteArray m_payload;
};

// Returns the whole log since the server started, with the entries of earlier rows in it. Callers
// therefore remember the length beforehand and cut that much off.
QString TestUntrustedTls::accessLog(bool trusted) const
{
    const NginxPeer &peer = trusted ? m_trustedServer : m_untrustedServer;
    return QString::fromUtf8(readFile(peer.prefixPath() + QStringLiteral("/logs/access.log")));
}

void TestUntrustedTls::initTestCase()
{
    QString error;
    QVERIFY2(m_trustedCa.create(&error), qPrintable(error));
    QVERIFY2(m_untrustedCa.create(&error), qPrintable(error));
    // Takes effect for the whole process, which is how NetworkHelper and DownloadManager come to
    // trust this authority without being handed a configuration. The second authority is
    // deliberately left out.
    m_trustedCa.trustByDefault();

    QVERIFY(m_root.isValid());
    // 16 characters repeated 4096 times make 65536 bytes.
    m_payload = QByteArray("installer bytes ").repeated(4096);
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("installer.bin")), m_payload));
    const QString api = QStringLiteral(
        "location = /api { default_type application/json; return 200 '{\"stat\":1}'; }");
    m_trustedServer.setTls(m_trustedCa);
    m_untrustedServer.setTls(m_untrustedCa);
    for (NginxPeer *peer : {&m_trustedServer, &m_untrustedServer}) {
        peer->setDocumentRoot(m_root.path());
        peer->addLocations(api);
        QVERIFY2(peer->start(&error), qPrintable(error));
    }
    // Sets a global used outside this test. The expected file name in downloadManager is built
    // from the same version, so the two must stay equal.
    latestVersionNum = QString::fromLatin1(version);
    LogCapture::install();
}

void TestUntrustedTls::init()
{
    // Runs before each data row, so a message logged by an earlier row can't satisfy the log
    // checks of a later one.
    LogCapture::clear();
}

void TestUntrustedTls::cleanupTestCase()
{
    LogCapture::uninstall();
    TestCa::restoreDefault();
}

void TestUntrustedTls::requestLayer_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted CA") << true;
    QTest::newRow("untrusted CA") << false;
}

void TestUntrustedTls::requestLayer()
{
    QFETCH(bool, trusted);
    const int logBefore = accessLog(trusted).size();

    NetworkHelper helper(nullptr, QStringLiteral("tls"));
    // The spies are connected before the request starts, so no signal can be missed. httpFinished
    // has two overloads, and QOverload picks one for each spy.
    QSignalSpy served(&helper, &NetworkHelper::gotServerRet);
    QSignalSpy results(&helper, QOverload<HttpResult>::of(&NetworkHelper::httpFinished));
    QSignalSpy bodies(&helper, QOverload<bool, QByteArray>::of(&NetworkHelper::httpFinished));
    helper.get(server(trusted).url(QStringLiteral("/api")), 5000);
    // Only the body signal is waited for, yet the other two are counted right afterwards, so they
    // must have been emitted by the time this wait returns.
    QVERIFY(bodies.wait(15000));
    QCOMPARE(served.count(), 1);
    QCOMPARE(results.count(), 1);

    const auto result = results.first().first().value<HttpResult>();
    const QString requestLog = accessLog(trusted).mid(logBefore);
    if (trusted) {
        QCOMPARE(served.first().at(0).toBool(), true);
        QCOMPARE(result.errCode, 0);
        // Shows that the access log does record a request that gets through, which gives the empty
        // log in the untrusted row its meaning.
        QVERIFY2(requestLog.contains(QLatin1String("\"GET /api HTTP/1.1\" 200")),
                 qPrintable(requestLog));
        return;
    }
    QCOMPARE(served.first().at(0).toBool(), false);
    QCOMPARE(result.errCode, int(QNetworkReply::SslHandshakeFailedError));
    // The handshake fails before any HTTP is exchanged, so there is no status to report and the
    // code stays 0.
    QCOMPARE(result.httpCode, 0);
    QVERIFY(result.data.isEmpty());
    QVERIFY2(!result.errMsg.isEmpty(), "the failure has a text");
    // Both signals must carry the same error text, here as the third argument of gotServerRet.
    QCOMPARE(served.first().at(2).toString(), result.errMsg);
    QCOMPARE(bodies.first().at(0).toBool(), false);
    QVERIFY(bodies.first().at(1).toByteArray().isEmpty());
    // The request itself never reached the server.
    QVERIFY2(requestLog.isEmpty(), qPrintable(requestLog));
    const QString log = LogCapture::texts().join(QLatin1Char('\n'));
    // The "[tls]" prefix matches the name given to the helper's constructor, and the error code
    // and text must be the ones delivered in the result.
    QVERIFY2(log.contains(QStringLiteral("[tls]Getting HTTP Response->[errCode:%1, httpCode:0, "
                                         "errMsg:%2")
                              .arg(int(QNetworkReply::SslHandshakeFailedError))
                              .arg(result.errMsg)),
             qPrintable(log));
}

void TestUntrustedTls::downloadManager_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QByteArray>("part");
    QTest::newRow("trusted CA") << true << QByteArray();
    QTest::newRow("untrusted CA, no file") << false << QByteArray();
    // The payload contains no 'X', so any of its bytes written over or after these 1000 would show
    // in the comparison.
    QTest::newRow("untrusted CA, partial file") << false << QByteArray(1000, 'X');
}

void TestUntrustedTls::downloadManager()
{
    QFETCH(bool, trusted);
    QFETCH(QByteArray, part);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString updateDir = work.filePath(QStringLiteral("ZEL/update/"));
    // updateDir ends with a slash, so the name can be appended directly. A different name here
    // would make the checks look at a file the manager never touches.
    const QString target = updateDir + installerFileName(QLatin1String(version));
    QVERIFY(QDir().mkpath(updateDir));
    if (!part.isEmpty())
        QVERIFY(writeFile(target, part));
    const int logBefore = accessLog(trusted).size();

    DownloadManager manager;
    QSignalSpy finished(&manager, &DownloadManager::finished);
    QSignalSpy failed(&manager, &DownloadManager::error);
    QSignalSpy status(&manager, &DownloadManager::statusChanged);
    manager.download({server(trusted).url(QStringLiteral("/installer.bin"))}, updateDir);
    // finished is expected after a failure too, so the wait is the same for all rows and the error
    // signal tells them apart.
    QVERIFY(finished.wait(20000));
    QTest::qWait(200); // nothing further may follow

    QCOMPARE(finished.count(), 1);
    if (trusted) {
        QCOMPARE(failed.count(), 0);
        QCOMPARE(readFile(target), m_payload);
        return;
    }
    QCOMPARE(failed.count(), 1);
    // No status change may be announced for a download that was refused.
    QCOMPARE(status.count(), 0);
    // The part on disk is exactly as it was, and nothing else is left behind.
    QCOMPARE(QFileInfo::exists(target), !part.isEmpty());
    QCOMPARE(readFile(target), part);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    const QStringList left = QDir(updateDir).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, part.isEmpty() ? QStringList() : QStringList{QFileInfo(target).fileName()});
    // Nothing may be added to the log: neither the download nor a preliminary request got past the
    // handshake.
    QCOMPARE(accessLog(trusted).mid(logBefore), QString());
    const QString log = LogCapture::texts().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("SSL handshake failed")), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestUntrustedTls)
#include "tst_untrustedtls.moc"
