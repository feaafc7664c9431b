/*
 * Tests DownloadManager from outside, through its calls, its signals, the file it leaves and the
 * requests a server saw. nginx gives the well-behaved answers, FaultServer fixed or cut ones, and
 * StreamServer bodies without a stated length, without an end or at a slow pace. A typical test
 * attaches a Recorder, calls download(), waits for finished(), which is expected after a failure
 * too, and then compares error counts, bytes on disk and ranges asked for. The nginx server and
 * its payloads are shared by the whole run, while init() gives each test row a fresh work folder
 * and a new starting point in the log.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include "constants.h"
#include "deployment_config.h"
#include "downloadmanager.h"
#include "faultserver.h"
#include "installerfile.h"
#include "installerfixture.h"
#include "nginxpeer.h"
#include "smalldisk.h"
#include "streamserver.h"
#include "testca.h"

using namespace InstallerFixture;
using namespace TestFiles;

namespace {

// This is 2,097,275 bytes. It has to stay larger than the 1 MiB small disk, which the rows about
// missing room rely on, and larger than the sum of the cuts in any row of the resume tests.
const int payloadSize = 2 * 1024 * 1024 + 123;
// Both the name of the file on disk and latestVersionNum come from this, so the tests find the
// download where the manager puts it.
const char *const version = "2.4.6";

// The signals of one manager, in the order they arrived.
struct Recorder
{
    // A spy records from its construction on, so a Recorder is made before download() is called.
    // Declared after the manager, it is also destroyed before it.
    explicit Recorder(DownloadManager *manager)
        : finished(manager, &DownloadManager::finished)
        , error(manager, &DownloadManager::error)
        , status(manager, &DownloadManager::statusChanged)
        , speed(manager, &DownloadManager::speedChanged)
    {
    }

    QSignalSpy finished;
    QSignalSpy error;
    QSignalSpy status;
    QSignalSpy speed;
};

// "bytes FIRST-LAST/TOTAL" for the rest of `size` bytes from `first`.
QByteArray contentRange(qint64 first, qint64 size)
{
    // The last position is inclusive, hence size - 1: contentRange(1000, 2097375) gives "bytes
    // 1000-2097374/2097375".
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(size - 1) + '/'
           + QByteArray::number(size);
}

} // namespace

class tst_DownloadManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() before each data row,
    // and a slot ending in "_data" fills the table for the test of the same name. Renaming one of
    // a pair breaks the link.
    void initTestCase();
    void init();

    void downloadsAgainstNginx_data();
    void downloadsAgainstNginx();
    void followsRedirectToAnotherHost();
    void completeFileIsNotFetched();
    void emptyListFinishesFromTheEventLoop();
    void pauseWithoutTransferEmitsNothing();
    void pauseStopsTransferAndKeepsPart();

    void resumesAfterCuts_data();
    void resumesAfterCuts();
    void foreignAnswersNeverReachTheFile_data();
    void foreignAnswersNeverReachTheFile();
    void cutCloseDelimitedAnswersResume_data();
    void cutCloseDelimitedAnswersResume();
    void endlessBodyIsCutAtTheLength_data();
    void endlessBodyIsCutAtTheLength();
    void minimumRate_data();
    void minimumRate();
    void fullDiskIsAnError_data();
    void fullDiskIsAnError();
    void refusedBeforeAnyByte_data();
    void refusedBeforeAnyByte();
    void refusedRangeDiscardsPart();
    void probeFailuresReportError_data();
    void probeFailuresReportError();
    void markerNotOpenedReportsError();
    void callWhileBusyIsIgnored();
    void saveFileName_data();
    void saveFileName();
    void probeEndsAtItsHeaders();
    void resumesOverTls();

private:
    QString installerPath() const;
    QString markerPath() const;
    QByteArray installerOnDisk() const;
    QString nginxLog() const;
    // Requests for an open range ("bytes=N-") nginx logged since the test began.
    int transferCount() const;

    // nginx's document root, kept for the whole run; m_work is replaced before each row.
    QTemporaryDir m_root;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_updateDir;
    QByteArray m_payload;
    QByteArray m_package;
    NginxPeer m_nginx;
    // The number of log entries present when the current row began, so transferCount() can skip
    // those of earlier rows.
    int m_transfersBefore = 0;
    QString m_smallDisk;

public:
    // A tmpfs of 1 MiB mounted by main(); empty when none could be.
    explicit tst_DownloadManager(const QString &smallDisk)
        : m_smallDisk(smallDisk)
    {
    }
};

void tst_DownloadManager::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The default seed makes these bytes reproducible: foreignAnswersNeverReachTheFile_data()
    // builds the same payload again with its own call.
    m_payload = payload(payloadSize);
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("installer.bin")), m_payload));
    m_package = payload(600 * 1024);
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("package.bin")), m_package));
    m_nginx.setDocumentRoot(m_root.path());
    QString error;
    QVERIFY2(m_nginx.start(&error), qPrintable(error));
    // The manager is expected to save under the versioned installer name and not under the URL's
    // "installer.bin", so this must be set before the first download and agree with
    // installerPath().
    latestVersionNum = QString::fromLatin1(version);
}

void tst_DownloadManager::init()
{
    // Replacing the pointer deletes the previous row's folder with whatever part or marker file it
    // held, so no row can resume from another's leftovers.
    m_work.reset(new QTemporaryDir);
    QVERIFY(m_work->isValid());
    // A folder that does not exist yet: download() creates it.
    m_updateDir = m_work->filePath(QStringLiteral("ZEL/update/"));
    m_transfersBefore = m_nginx.transfers().size();
}

QString tst_DownloadManager::installerPath() const
{
    // Plain concatenation, so m_updateDir must end in a slash. A test that points it elsewhere, as
    // refusedBeforeAnyByte() does, has to keep that.
    return m_updateDir + installerFileName(QLatin1String(version));
}

QString tst_DownloadManager::markerPath() const
{
    return installerPath() + QStringLiteral(".prepare");
}

QByteArray tst_DownloadManager::installerOnDisk() const
{
    return readFile(installerPath());
}

int tst_DownloadManager::transferCount() const
{
    int count = 0;
    const QList<NginxPeer::Transfer> entries = m_nginx.transfers();
    for (int i = m_transfersBefore; i < entries.size(); ++i) {
        // The probe asks for "bytes=0-0", which does not end in '-', so it is not counted;
        // "bytes=0-" and "bytes=1000-" are.
        if (entries.at(i).range.endsWith('-'))
            ++count;
    }
    return count;
}

QString tst_DownloadManager::nginxLog() const
{
    return QString::fromUtf8(readFile(m_nginx.prefixPath() + QStringLiteral("/logs/access.log")));
}

void tst_DownloadManager::downloadsAgainstNginx_data()
{
    // The rows sit on both sides of the resume rule: nothing to resume, a short part, a part of
    // 2,097,274 bytes with one byte missing, and a file of 2,097,285 bytes that cannot be a part
    // of this one.
    QTest::addColumn<int>("partSize");
    QTest::newRow("no file") << 0;
    QTest::newRow("1000 bytes") << 1000;
    QTest::newRow("all but one byte") << payloadSize - 1;
    QTest::newRow("longer than the file") << payloadSize + 10;
}

// The part on disk is filled with a marker byte: a resumed file keeps it, so
// the result shows exactly where the transfer started.
void tst_DownloadManager::downloadsAgainstNginx()
{
    QFETCH(int, partSize);
    QVERIFY(QDir().mkpath(m_updateDir));
    if (partSize > 0)
        QVERIFY(writeFile(installerPath(), QByteArray(partSize, 'X')));
    // A file longer than the served one is not a part of it, so the download is expected to start
    // again from 0 and leave no marker byte behind.
    const bool resumes = partSize > 0 && partSize < payloadSize;
    const int logBefore = nginxLog().size();

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({m_nginx.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));

    QCOMPARE(spies.error.count(), 0);
    QCOMPARE(spies.finished.count(), 1);
    QVERIFY(!QFileInfo::exists(markerPath()));
    QByteArray expected = m_payload;
    // Replaces the first partSize bytes without changing the length. With a part of 1000 the
    // result is 1000 times 'X' and then the payload from offset 1000; a manager that fetched
    // everything again would produce a different digest.
    if (resumes)
        expected.replace(0, partSize, QByteArray(partSize, 'X'));
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(expected));

    QVERIFY(!spies.status.isEmpty());
    const QList<QVariant> first = spies.status.first();
    QCOMPARE(first.at(1).toLongLong(), qint64(payloadSize));
    // Progress counts the part already on disk: with 1000 bytes there, the first report has to be
    // above 1000, not just above 0.
    QVERIFY(first.at(0).toLongLong() > (resumes ? partSize : 0));
    for (const QList<QVariant> &report : qAsConst(spies.status)) {
        QCOMPARE(report.at(1).toLongLong(), qint64(payloadSize));
        QVERIFY(report.at(2).toString().contains(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9] (KB|MB|GB)/s$"))));
    }
    QCOMPARE(spies.status.last().at(0).toLongLong(), qint64(payloadSize));

    // The transfer asked for the rest only: nginx answered the range.
    const int sent = resumes ? payloadSize - partSize : payloadSize;
    const QString log = nginxLog().mid(logBefore);
    // With a part of 1000 bytes the log has to show 2096275 sent. The blank after %1 ends the
    // number, so a longer one with the same leading digits does not match.
    QVERIFY2(log.contains(QStringLiteral("\"GET /installer.bin HTTP/1.1\" 206 %1 ").arg(sent)), qPrintable(log));
}

// Offer URLs that point at a CDN answer with a redirect: probe and transfer
// both follow it to the other host, and ask every hop for the bytes as they
// are stored (a compressed answer would not be the file the digest names).
void tst_DownloadManager::followsRedirectToAnotherHost()
{
    FaultServer front;
    QVERIFY(front.listen());
    const QByteArray target = m_nginx.url(QStringLiteral("/installer.bin")).toUtf8();
    // The answer is the same for probe and transfer, so neither can get its bytes from this host.
    // The lambda refers to target, which lives until the test ends.
    front.setHandler([&](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.bytes = FaultServer::response(302, "Found", {{"Location", target}}, QByteArray());
        return reply;
    });
    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({front.url(QStringLiteral("/moved.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));

    QCOMPARE(spies.error.count(), 0);
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
    const QList<FaultServer::Request> asked = front.requests();
    // Two requests here mean that the transfer starts from the offered URL again and does not
    // reuse the address the probe was led to.
    QCOMPARE(asked.size(), 2); // the probe and the transfer
    for (const FaultServer::Request &request : asked)
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
    const QList<NginxPeer::Transfer> served = m_nginx.transfers().mid(m_transfersBefore);
    QCOMPARE(served.size(), 2);
    // The first request learns the length from a single byte, and the second asks for the open
    // range from 0, as there is no part on disk yet.
    QCOMPARE(served.at(0).range, QByteArray("bytes=0-0"));
    QCOMPARE(served.at(1).range, QByteArray("bytes=0-"));
    for (const NginxPeer::Transfer &entry : served) {
        QCOMPARE(entry.status, 206);
        QCOMPARE(entry.acceptEncoding, QByteArray("identity"));
    }
}

void tst_DownloadManager::completeFileIsNotFetched()
{
    QVERIFY(QDir().mkpath(m_updateDir));
    QVERIFY(writeFile(installerPath(), m_payload));

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({m_nginx.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));

    // The probed length equals the size on disk, so finished() comes without a transfer and with
    // no progress report. The size is what decides here: the manager is not given a digest.
    QCOMPARE(spies.status.count(), 0);
    QCOMPARE(spies.error.count(), 0);
    QVERIFY(!QFileInfo::exists(markerPath()));
    QCOMPARE(installerOnDisk(), m_payload);
    QCOMPARE(transferCount(), 0);
}

void tst_DownloadManager::emptyListFinishesFromTheEventLoop()
{
    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({}, m_updateDir);
    // Nothing may be emitted inside download() itself. A caller that starts waiting after the
    // call, as wait() does below, would miss such a signal.
    QCOMPARE(spies.finished.count(), 0);
    QVERIFY(QFileInfo(m_updateDir).isDir());
    QVERIFY(spies.finished.wait(5000));
    QCOMPARE(spies.error.count(), 0);
}

void tst_DownloadManager::pauseWithoutTransferEmitsNothing()
{
    DownloadManager manager;
    Recorder spies(&manager);
    manager.pause();
    // Time in the event loop, so that a signal queued by pause() would arrive and be counted too.
    QTest::qWait(50);
    QCOMPARE(spies.finished.count() + spies.error.count() + spies.status.count() + spies.speed.count(), 0);
}

void tst_DownloadManager::pauseStopsTransferAndKeepsPart()
{
    FaultServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    server.setHandler([body](const FaultServer::Request &request) {
        // The server sends 300000 bytes of the body and then stays silent with the connection
        // open. The transfer can neither complete nor see a close, so what follows is the work of
        // pause().
        return rangeReply(request, body, 300000, AfterCut::Hold);
    });

    DownloadManager manager;
    Recorder spies(&manager);
    QStringList order;
    connect(&manager, &DownloadManager::error, this, [&order] { order << QStringLiteral("error"); });
    connect(&manager, &DownloadManager::finished, this, [&order] { order << QStringLiteral("finished"); });
    connect(&manager, &DownloadManager::speedChanged, this, [&order] { order << QStringLiteral("speed"); });
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    // Waiting for the exact size shows that bytes reach the file while the transfer is still
    // running and are not held back until it ends.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerPath()).size() == 300000, 20000);

    manager.pause();
    // Checked with no event loop in between, so the three signals have to be emitted inside
    // pause(), in this order. The speed comes last and is 0, which clears a rate shown before.
    QCOMPARE(order, (QStringList{QStringLiteral("error"), QStringLiteral("finished"), QStringLiteral("speed")}));
    QCOMPARE(spies.speed.first().at(0).toDouble(), 0.0);
    QVERIFY(!manager.isBusy());
    QCOMPARE(installerOnDisk(), m_payload.left(300000));
}

void tst_DownloadManager::resumesAfterCuts_data()
{
    QTest::addColumn<QList<int>>("cuts");
    QTest::newRow("early") << QList<int>{1};
    QTest::newRow("several") << QList<int>{4093, 65536, 700001, 1};
    // Four payload bytes are read as one 32-bit hex number and reduced to 1..2000000 and
    // 1..300000, the same values on every run. When changing a seed, keep the sum below
    // payloadSize: a cut at or past the end cuts nothing, and the expected error would not come.
    QTest::newRow("pseudo-random") << QList<int>{int(payload(4, 11).toHex().toUInt(nullptr, 16) % 2000000) + 1,
                                                 int(payload(4, 12).toHex().toUInt(nullptr, 16) % 300000) + 1};
}

// Each attempt is cut after some bytes of its body; the next attempt resumes
// from the size on disk, and the file ends whole.
void tst_DownloadManager::resumesAfterCuts()
{
    QFETCH(QList<int>, cuts);
    FaultServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    QList<qint64> asked;
    int transfers = 0;
    server.setHandler([&](const FaultServer::Request &request) {
        const qint64 first = rangeStart(request);
        // The probe gets its answer uncut and is not entered in asked, so positions in that list
        // match positions in cuts.
        if (first < 0)
            return rangeReply(request, body);
        asked << first;
        // Once the list is used up, -1 lets the transfer run to its end. That is why the loop
        // below makes one attempt more than there are cuts.
        const int cut = transfers < cuts.size() ? cuts.at(transfers) : -1;
        ++transfers;
        return rangeReply(request, body, cut);
    });

    DownloadManager manager;
    Recorder spies(&manager);
    for (int attempt = 0; attempt <= cuts.size(); ++attempt) {
        const int finishedBefore = spies.finished.count();
        manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
        // A cut attempt has to emit finished() as well, and exactly once: the next download() is
        // made only when this one has reported its end.
        QTRY_VERIFY_WITH_TIMEOUT(spies.finished.count() == finishedBefore + 1, 20000);
    }

    QCOMPARE(spies.error.count(), cuts.size());
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
    // For the cuts 4093, 65536, 700001 and 1 the expected starts are 0, 4093, 69629, 769630 and
    // 769631. A byte lost or written twice at a cut would shift a later start.
    qint64 expectedStart = 0;
    QCOMPARE(asked.size(), cuts.size() + 1);
    for (int i = 0; i < cuts.size(); ++i) {
        QCOMPARE(asked.at(i), expectedStart);
        expectedStart += cuts.at(i);
    }
    QCOMPARE(asked.last(), expectedStart);
}

void tst_DownloadManager::foreignAnswersNeverReachTheFile_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("wholeFileAfter");

    const QByteArray whole = payload(payloadSize);
    // Ignoring the range is allowed in HTTP: the body is the whole file from byte 0, so it has to
    // replace the 1000 bytes on disk and not be added after them.
    QTest::newRow("200 with the whole file")
        << FaultServer::response(200, "OK", {}, whole) << false << true;
    QTest::newRow("error page")
        << FaultServer::response(500, "Internal Server Error", {{"Content-Type", "text/html"}},
                                 "<html>broken</html>")
        << true << false;
    // The answer starts at 0 although 1000 was asked for. Appending it would leave a file 1000
    // bytes too long with its content shifted.
    QTest::newRow("range from elsewhere")
        << FaultServer::response(206, "Partial Content",
                                 {{"Content-Range", "bytes 0-" + QByteArray::number(payloadSize - 1) + '/'
                                                        + QByteArray::number(payloadSize)}},
                                 whole)
        << true << false;
    // The bytes are the right ones, but without Content-Range nothing says where they belong, so
    // the answer is refused.
    QTest::newRow("206 without Content-Range")
        << FaultServer::response(206, "Partial Content", {}, whole.mid(1000)) << true << false;
    // A total other than the probe's is another file.
    const QByteArray longer = whole + payload(100, 3);
    QTest::newRow("206 of a larger file")
        << FaultServer::response(206, "Partial Content", {{"Content-Range", contentRange(1000, longer.size())}},
                                 longer.mid(1000))
        << true << false;
    // Consistent in itself: bytes 1000-2097174/2097175 with a body of 2096175 bytes. Just the
    // total of 2097175 differs from the 2097275 the probe found.
    QTest::newRow("206 of a smaller file")
        << FaultServer::response(206, "Partial Content",
                                 {{"Content-Range", contentRange(1000, payloadSize - 100)}},
                                 whole.mid(1000, payloadSize - 1100))
        << true << false;
    QTest::newRow("redirect page not followed")
        << FaultServer::response(304, "Not Modified", {}, QByteArray()) << true << false;
}

// A partial file of 1000 marker bytes: an answer that is not the asked range
// either replaces it with the whole file or leaves it untouched.
void tst_DownloadManager::foreignAnswersNeverReachTheFile()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, fails);
    QFETCH(bool, wholeFileAfter);

    FaultServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    server.setHandler([&](const FaultServer::Request &request) {
        // The probe gets a proper answer, so the manager knows the length and goes on to the
        // transfer, where the row's answer is put to the test.
        if (rangeStart(request) < 0)
            return rangeReply(request, body);
        FaultServer::Reply reply;
        reply.bytes = answer;
        return reply;
    });
    QVERIFY(QDir().mkpath(m_updateDir));
    const QByteArray part(1000, 'X');
    QVERIFY(writeFile(installerPath(), part));

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));

    QCOMPARE(spies.error.count(), fails ? 1 : 0);
    // Shows that the part was taken up and a range asked for; without this, a failed probe could
    // pass for a refused answer.
    QCOMPARE(server.requests().last().header("Range"), QByteArray("bytes=1000-"));
    if (wholeFileAfter)
        QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
    else
        QCOMPARE(installerOnDisk(), part);
    // A refused answer must not be reported as progress either, not even for the bytes that
    // arrived with it.
    if (fails)
        QCOMPARE(spies.status.count(), 0);
}

void tst_DownloadManager::cutCloseDelimitedAnswersResume_data()
{
    QTest::addColumn<QList<int>>("cuts");
    QTest::addColumn<int>("status");
    QTest::newRow("206, one early cut") << QList<int>{1} << 206;
    QTest::newRow("206, several cuts") << QList<int>{4093, 65536, 700001, 1} << 206;
    QTest::newRow("206, pseudo-random cuts")
        << QList<int>{int(payload(4, 21).toHex().toUInt(nullptr, 16) % 2000000) + 1,
                      int(payload(4, 22).toHex().toUInt(nullptr, 16) % 300000) + 1}
        << 206;
    // The first attempt gets 123457 bytes under a 200 and is closed; the second asks for
    // "bytes=123457-" and gets a 206, so a part that began as a plain 200 can be resumed too.
    QTest::newRow("200 to the first range, cut") << QList<int>{123457} << 200;
}

// Answers without a length end where the server closes: a cut looks like a
// clean end. Each is an error that keeps the part; the next attempt resumes
// from it, so the server sends each byte once.
void tst_DownloadManager::cutCloseDelimitedAnswersResume()
{
    QFETCH(QList<int>, cuts);
    QFETCH(int, status);
    StreamServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    QList<qint64> asked;
    server.setPlanner([&](const FaultServer::Request &request) {
        StreamServer::Plan plan = StreamServer::filePlan(request, body);
        const qint64 first = rangeStart(request);
        if (first < 0)
            return plan;
        const int attempt = asked.size();
        asked << first;
        // The head is swapped only at offset 0, where the rest of the file is the whole file. A
        // 200 in front of a body that starts later would describe the wrong bytes.
        if (status == 200 && first == 0)
            plan.head = StreamServer::head(200);
        plan.cutAfter = attempt < cuts.size() ? cuts.at(attempt) : -1;
        return plan;
    });

    DownloadManager manager;
    Recorder spies(&manager);
    for (int attempt = 0; attempt <= cuts.size(); ++attempt) {
        const int finishedBefore = spies.finished.count();
        const int errorsBefore = spies.error.count();
        manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
        QTRY_VERIFY_WITH_TIMEOUT(spies.finished.count() == finishedBefore + 1, 20000);
        // With no Content-Length a cut is not a network error, so the shortfall has to be found by
        // comparing with the probed length. The last attempt, which is not cut, must add no error.
        QCOMPARE(spies.error.count(), errorsBefore + (attempt < cuts.size() ? 1 : 0));
        // The part ends at the offset asked for plus the bytes sent. In the second attempt of the
        // several-cuts row that is 4093 + 65536 = 69629 bytes, all equal to the start of the
        // payload.
        if (attempt < cuts.size())
            QCOMPARE(installerOnDisk(), m_payload.left(int(asked.last()) + cuts.at(attempt)));
    }

    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
    QCOMPARE(asked.size(), cuts.size() + 1);
    qint64 expectedStart = 0;
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(asked.at(i), expectedStart);
        expectedStart += i < cuts.size() ? cuts.at(i) : 0;
    }
    // The cuts and the final rest add up to one file length, so a byte fetched twice would raise
    // this sum.
    QCOMPARE(server.rangeBodyBytes(), qint64(payloadSize));
    // The last report is the whole file, never more.
    QCOMPARE(spies.status.last().at(0).toLongLong(), qint64(payloadSize));
}

void tst_DownloadManager::endlessBodyIsCutAtTheLength_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("partSize");
    QTest::newRow("200, no file") << 200 << 0;
    QTest::newRow("206, part of 1000 bytes") << 206 << 1000;
}

// A body that never ends: the file takes exactly the probed length, the
// rest is cut and the transfer reported as failed. The next attempt finds the
// file complete and fetches nothing.
void tst_DownloadManager::endlessBodyIsCutAtTheLength()
{
    QFETCH(int, status);
    QFETCH(int, partSize);
    StreamServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    server.setPlanner([&](const FaultServer::Request &request) {
        StreamServer::Plan plan = StreamServer::filePlan(request, body);
        const qint64 first = rangeStart(request);
        if (first < 0)
            return plan;
        if (status == 200)
            plan.head = StreamServer::head(200);
        // The file from the asked offset, and then the file again, for ever.
        plan.body = body.mid(int(first)) + body.left(int(first));
        plan.endless = true;
        return plan;
    });
    QVERIFY(QDir().mkpath(m_updateDir));
    if (partSize > 0)
        QVERIFY(writeFile(installerPath(), m_payload.left(partSize)));

    DownloadManager manager;
    Recorder spies(&manager);
    // Announces the manager's debug line; Qt Test fails the test if no such message comes.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Failed: ")));
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));
    // The file is complete and correct, yet the attempt counts as failed because the server sent
    // more than it had announced.
    QCOMPARE(spies.error.count(), 1);
    QCOMPARE(QFileInfo(installerPath()).size(), qint64(payloadSize));
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
    for (const QList<QVariant> &report : qAsConst(spies.status))
        QVERIFY(report.at(0).toLongLong() <= payloadSize);

    const int requests = server.requests().size();
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.error.count(), 1);
    // The second call adds one request, the probe, and the size on disk then matches the length.
    // The error count above is still 1, so this call succeeded.
    QCOMPARE(server.requests().size(), requests + 1);
    QVERIFY(rangeStart(server.requests().last()) < 0);
}

void tst_DownloadManager::minimumRate_data()
{
    QTest::addColumn<int>("chunkBytes");
    QTest::addColumn<bool>("fails");
    // The rule is lowered to 8 KiB in every 500 ms (16 KiB/s).
    QTest::newRow("drip of 1 KiB/s") << 100 << true;
    // 131072 bytes every 100 ms make 655360 in a 500 ms window, far over the 8192 required. The
    // row above sends about 500 bytes in a window. At this pace the file takes 17 chunks, so the
    // steady transfer passes through several windows.
    QTest::newRow("steady 1.3 MiB/s") << 128 * 1024 << false;
}

// A transfer that is fed under the minimum rate ends as an error that keeps
// its part, instead of holding the update for ever; one above it is left be.
void tst_DownloadManager::minimumRate()
{
    QFETCH(int, chunkBytes);
    QFETCH(bool, fails);
    StreamServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    server.setPlanner([&](const FaultServer::Request &request) {
        StreamServer::Plan plan = StreamServer::filePlan(request, body);
        // The probe is answered at full speed, so the slow pace affects the transfer alone.
        if (rangeStart(request) < 0)
            return plan;
        plan.chunkBytes = chunkBytes;
        plan.intervalMsec = 100;
        return plan;
    });

    DownloadManager manager;
    // Set before download(), with the window short enough for the slow row to fail quickly; at
    // 1000 bytes a second the whole file would take about 35 minutes.
    manager.setMinimumRate(8 * 1024, 500);
    Recorder spies(&manager);
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(60000));
    QCOMPARE(spies.error.count(), fails ? 1 : 0);
    const QByteArray onDisk = installerOnDisk();
    if (fails) {
        // The size depends on timing, so the test asks for a part that is neither empty nor whole
        // and compares it with the same length of payload.
        QVERIFY(onDisk.size() > 0 && onDisk.size() < payloadSize);
        QCOMPARE(onDisk, m_payload.left(onDisk.size()));
    } else {
        QCOMPARE(md5Hex(onDisk), md5Hex(m_payload));
    }
}

void tst_DownloadManager::fullDiskIsAnError_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("early") << 300000;
    // One byte short of the file: the failure comes with the final write, when the transfer itself
    // may already look complete.
    QTest::newRow("at the last byte") << payloadSize - 1;
}

// The disk takes no more than `limit` bytes of the file: a failed write is a
// final error, never a success, and the part goes (a full disk gets its room
// back; a retry would only fail again).
void tst_DownloadManager::fullDiskIsAnError()
{
    QFETCH(int, limit);
    DownloadManager manager;
    Recorder spies(&manager);
    {
        // The limit holds while this object lives. The inner block ends it before the second
        // download, which needs to write the whole file.
        FileSizeLimit full{rlim_t(limit)};
        QVERIFY(full.ok());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Failed: ")));
        manager.download({m_nginx.url(QStringLiteral("/installer.bin"))}, m_updateDir);
        QVERIFY(spies.finished.wait(20000));
    }
    QCOMPARE(spies.error.count(), 1);
    // A final error tells the caller not to retry, unlike the cuts in the tests above, after which
    // the part is kept for the next attempt.
    QVERIFY(manager.lastErrorFinal());
    QVERIFY(!QFileInfo::exists(installerPath()));
    QVERIFY(!QFileInfo::exists(markerPath()));
    // nginx writes its log line when the request ends, which may be after finished(), hence the
    // retrying check. One transfer means that the manager did not try again by itself.
    QTRY_COMPARE(transferCount(), 1);

    // Room again: the next start fetches the whole file.
    manager.download({m_nginx.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.error.count(), 1);
    // The final mark belongs to the last attempt and must be gone after a successful one.
    QVERIFY(!manager.lastErrorFinal());
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
}

void tst_DownloadManager::refusedBeforeAnyByte_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<bool>("refused");
    // Where the hand-over's copy goes ("" none, "same" the download's folder,
    // "small disk").
    QTest::addColumn<QString>("copy");
    const qint64 full = ZEL_MAX_INSTALLER_BYTES;
    QTest::newRow("10^12 by Content-Length") << "length" << full << true << "";
    QTest::newRow("10^12 by Content-Range") << "range" << full << true << "";
    // The limit is 2097274 for a file of 2097275 bytes; the next row allows exactly 2097275, so
    // the maximum itself still passes.
    QTest::newRow("one byte over the maximum") << "nginx" << qint64(payloadSize - 1) << true << "";
    QTest::newRow("exactly the maximum") << "nginx" << qint64(payloadSize) << false << "";
    QTest::newRow("more than the disk has free") << "small disk" << full << true << "";
    // A package of 600 KiB on the 1 MiB disk: it fits once, not twice.
    QTest::newRow("room for the package without a copy") << "small disk, package" << full << false << "";
    // The package has 614400 bytes: one fits into the disk's 1048576, but with the copy in the
    // same folder 1228800 are needed.
    QTest::newRow("no room for the package's copy") << "small disk, package" << full << true << "same";
    // The download's own folder has room here, but the payload of 2097275 bytes does not fit on
    // the disk meant for the copy. Each disk has to be checked for what it will hold.
    QTest::newRow("no room on the copy's own disk") << "nginx" << full << true << "small disk";
    QTest::newRow("room on the copy's own disk") << "nginx, package" << full << false << "small disk";
}

// A length over the maximum or over the free space is refused at the probe:
// error() once, final, no transfer asked for, no byte on disk.
void tst_DownloadManager::refusedBeforeAnyByte()
{
    QFETCH(QString, source);
    QFETCH(qint64, maximum);
    QFETCH(bool, refused);
    QFETCH(QString, copy);
    const bool package = source.endsWith(QLatin1String(", package"));
    // Cutting ", package" off turns "small disk, package" into "small disk", so the comparisons
    // below see the bare source name.
    if (package)
        source.chop(int(qstrlen(", package")));
    const QByteArray served = package ? m_package : m_payload;
    if ((source == QLatin1String("small disk") || copy == QLatin1String("small disk")) && m_smallDisk.isEmpty())
        QSKIP("no private mount namespace for a small tmpfs (needs root)");

    FaultServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const FaultServer::Request &) {
        // The head of a huge file, then silence.
        FaultServer::Reply reply;
        reply.bytes = source == QLatin1String("length")
                          ? QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n")
                          : QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/1000000000000\r\n"
                                       "Content-Length: 1\r\n\r\n");
        // The connection stays open without a body to match the claimed length, so the refusal has
        // to come from the headers; waiting for the answer to end would run into the timeout.
        reply.keepOpen = true;
        return reply;
    });
    QString url = m_nginx.url(package ? QStringLiteral("/package.bin") : QStringLiteral("/installer.bin"));
    if (source == QLatin1String("length") || source == QLatin1String("range"))
        url = server.url(QStringLiteral("/installer.bin"));
    else if (source == QLatin1String("small disk"))
        m_updateDir = m_smallDisk + QStringLiteral("/update/");

    DownloadManager manager;
    // Limit and copy folder are set before download(), as the decision falls at the probe. A row
    // with an empty copy name sets no folder, so no room for a copy is counted.
    manager.setMaximumLength(maximum);
    if (copy == QLatin1String("same"))
        manager.setCopyFolder(m_updateDir);
    else if (copy == QLatin1String("small disk"))
        manager.setCopyFolder(m_smallDisk);
    Recorder spies(&manager);
    manager.download({url}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));

    if (!refused) {
        QCOMPARE(spies.error.count(), 0);
        QCOMPARE(installerOnDisk(), served);
        // The small disk is free again for the next case.
        QVERIFY(QFile::remove(installerPath()));
        return;
    }
    QCOMPARE(spies.error.count(), 1);
    QVERIFY(manager.lastErrorFinal());
    QCOMPARE(spies.status.count(), 0);
    QVERIFY(!QFileInfo::exists(installerPath()));
    QVERIFY(!QFileInfo::exists(markerPath()));
    QVERIFY(!manager.isBusy());
    // Gives a transfer that was wrongly started after finished() time to reach a server. The loop
    // below covers the rows served by FaultServer, and transferCount() those served by nginx.
    QTest::qWait(200);
    for (const FaultServer::Request &request : server.requests())
        QCOMPARE(rangeStart(request), qint64(-1));
    QCOMPARE(transferCount(), 0);
}

void tst_DownloadManager::refusedRangeDiscardsPart()
{
    FaultServer server;
    QVERIFY(server.listen());
    // The server's file is shorter now than the part on disk claims.
    const QByteArray body = m_payload;
    bool refuse = true;
    server.setHandler([&](const FaultServer::Request &request) {
        if (rangeStart(request) < 0)
            return rangeReply(request, body);
        // The handler reads refuse at each request, so one server first turns the range down and
        // later, once the test clears the flag, serves it.
        if (refuse) {
            FaultServer::Reply reply;
            reply.bytes = FaultServer::response(416, "Range Not Satisfiable",
                                                {{"Content-Range", "bytes */0"}}, "<html>416</html>");
            return reply;
        }
        return rangeReply(request, body);
    });
    QVERIFY(QDir().mkpath(m_updateDir));
    QVERIFY(writeFile(installerPath(), QByteArray(1000, 'X')));

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.error.count(), 1);
    // Keeping the part would make each later attempt ask for the same refused offset, so it is
    // removed and the next attempt begins at 0.
    QVERIFY(!QFileInfo::exists(installerPath()));

    // The next attempt starts from 0.
    refuse = false;
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.error.count(), 1);
    QCOMPARE(server.requests().last().header("Range"), QByteArray("bytes=0-"));
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
}

void tst_DownloadManager::probeFailuresReportError_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("cutAfter");
    QTest::addColumn<bool>("logsError");

    // A chunked body states its size nowhere in the headers, so the probe finds no length. It is
    // the row that expects a debug line, hence the true in the last column.
    QTest::newRow("chunked, no length")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "5\r\nhello\r\n0\r\n\r\n")
        << -1 << true;
    QTest::newRow("zero length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") << -1 << false;
    QTest::newRow("error page")
        << FaultServer::response(404, "Not Found", {{"Content-Type", "text/html"}}, "<html>gone</html>")
        << -1 << false;
    // A cut after 0 bytes closes the connection before even the status line is sent; the -1 in the
    // other rows lets the answer through whole.
    QTest::newRow("connection cut before an answer") << QByteArray("HTTP/1.1 200 OK\r\n") << 0 << false;
}

void tst_DownloadManager::probeFailuresReportError()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, cutAfter);
    QFETCH(bool, logsError);

    FaultServer server;
    QVERIFY(server.listen());
    server.setHandler([&](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.bytes = answer;
        reply.cutAfter = cutAfter;
        return reply;
    });
    // Announced for the one row that logs it: a message that is announced and does not come fails
    // the test.
    if (logsError)
        QTest::ignoreMessage(QtDebugMsg, "error");

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(20000));

    QCOMPARE(spies.error.count(), 1);
    QCOMPARE(spies.status.count(), 0);
    // No transfer follows a failed probe (Qt itself may send the probe twice
    // when the connection closes before an answer).
    for (const FaultServer::Request &request : server.requests())
        QCOMPARE(rangeStart(request), qint64(-1));
    QVERIFY(!QFileInfo::exists(markerPath()));
    QVERIFY(!QFileInfo::exists(installerPath()));
    QVERIFY(!manager.isBusy());
}

void tst_DownloadManager::markerNotOpenedReportsError()
{
    // A folder where the marker file should be.
    QVERIFY(QDir().mkpath(markerPath()));
    // The file name is escaped because its dots would otherwise match any character. The port is
    // left open as \d+, since nginx gets a different one from run to run.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression(QStringLiteral("^Problem opening save file '%1\\.prepare' "
                                                           "for download 'http://127\\.0\\.0\\.1:\\d+/installer\\.bin': .+\n$")
                                                .arg(QRegularExpression::escape(installerFileName(QLatin1String(version))))));

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({m_nginx.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QVERIFY(spies.finished.wait(5000));
    // A folder cannot be opened as a file, not even by root, so this failure does not depend on
    // who runs the tests. The marker comes before the installer file, which must not exist
    // afterwards.
    QCOMPARE(spies.error.count(), 1);
    QVERIFY(!QFileInfo::exists(installerPath()));
}

// The retry control pressed while a transfer runs must not start a second one.
void tst_DownloadManager::callWhileBusyIsIgnored()
{
    FaultServer server;
    QVERIFY(server.listen());
    const QByteArray body = m_payload;
    bool hold = true;
    server.setHandler([&](const FaultServer::Request &request) {
        // While hold is set the transfer stops after 5000 body bytes and stays open, which keeps
        // the manager busy for as long as the test needs. With -1 the Hold argument has no effect.
        return rangeReply(request, body, hold ? 5000 : -1, AfterCut::Hold);
    });

    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(installerPath()).size() == 5000, 20000);
    QVERIFY(manager.isBusy());

    manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    QTest::qWait(300);
    // One probe and one transfer, both from the first call; the second call must add neither a
    // request nor a signal.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(spies.finished.count() + spies.error.count(), 0);

    // The held transfer fails; a call right after its failure is taken.
    connect(&manager, &DownloadManager::error, this, [&] {
        hold = false;
        // Called from inside error(), while pause() is still running, so the manager must already
        // count as idle when it emits the signal.
        manager.download({server.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    });
    manager.pause();
    // One finished() is expected for both downloads together, and the digest below requires that
    // it belongs to the second. One emitted for the paused transfer would end this wait before the
    // file is whole.
    QTRY_VERIFY_WITH_TIMEOUT(spies.finished.count() == 1, 20000);
    QCOMPARE(spies.error.count(), 1);
    QCOMPARE(server.requests().last().header("Range"), QByteArray("bytes=5000-"));
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(m_payload));
}

void tst_DownloadManager::saveFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    // The query is not part of the name, escapes such as %20 are decoded, and a URL whose path
    // ends in a slash or is empty falls back to "download".
    QTest::newRow("plain") << "http://h/a/b/setup.exe?x=1" << "setup.exe";
    QTest::newRow("encoded") << "http://h/a/my%20setup.exe" << "my setup.exe";
    QTest::newRow("folder") << "http://h/a/" << "download";
    QTest::newRow("no path") << "http://h" << "download";
}

void tst_DownloadManager::saveFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    DownloadManager manager;
    QCOMPARE(manager.saveFileName(QUrl(url)), name);
}

// The length probe wants the headers only: nginx, which sends as fast as the
// socket takes it, gets to write little of a large body before the abort.
void tst_DownloadManager::probeEndsAtItsHeaders()
{
    const qint64 size = 256 * 1024 * 1024;
    QFile large(m_root.filePath(QStringLiteral("large.bin")));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // Growing the file by resize() writes no data, so on most file systems its 256 MiB take hardly
    // any room. It also has to stay below the installer limit the manager starts with.
    QVERIFY(large.resize(size));
    large.close();

    QList<qint64> sent;
    for (int run = 0; run < 3; ++run) {
        // Drops the part the previous run left, so each run starts alike. In the first run the
        // folder does not exist yet, which counts as success.
        QVERIFY(QDir(m_updateDir).removeRecursively());
        DownloadManager manager;
        Recorder spies(&manager);
        manager.download({m_nginx.url(QStringLiteral("/large.bin"))}, m_updateDir);
        // The transfer is not the point: it stops at its first progress.
        QVERIFY(spies.status.wait(20000));
        manager.pause();
        QCOMPARE(spies.finished.count(), 1);

        // Reads the log afresh at each call and keeps the bytes sent for requests to this file
        // without an open range, which are the probes.
        auto probes = [this] {
            QList<qint64> bytes;
            for (const NginxPeer::Transfer &entry : m_nginx.transfers()) {
                if (entry.path == QLatin1String("/large.bin") && !entry.range.endsWith('-'))
                    bytes << entry.bytesSent;
            }
            return bytes;
        };
        // The entry appears once nginx is done with the request, so the test waits for it. Entries
        // of earlier runs stay in the log, hence run + 1.
        QTRY_COMPARE_WITH_TIMEOUT(probes().size(), run + 1, 10000);
        sent << probes().last();
    }
    std::sort(sent.begin(), sent.end());
    qDebug() << "probe bytes sent by nginx:" << sent;
    // What the socket buffers on both sides hold before the abort lands,
    // against a body a thousand times that.
    const qint64 buffersBytes = 256 * 1024;
    // After sorting, the last entry is the largest, so the worst of the three runs has to stay
    // under 262144 bytes, 1/1024 of the file.
    QVERIFY2(sent.last() < buffersBytes, qPrintable(QStringLiteral("%1 bytes").arg(sent.last())));
}

// Over TLS the transfer reads through a smaller bound than over plain http:
// many rounds of it for one file, resumed where the part on disk ends.
void tst_DownloadManager::resumesOverTls()
{
    TestCa ca;
    QString error;
    QVERIFY2(ca.create(&error), qPrintable(error));
    // Must come before the first request, as requests take the default TLS configuration when they
    // are built.
    ca.trustByDefault();
    NginxPeer tls;
    tls.setDocumentRoot(m_root.path());
    tls.setTls(ca);
    QVERIFY2(tls.start(&error), qPrintable(error));

    const int partSize = 1000;
    QVERIFY(QDir().mkpath(m_updateDir));
    QVERIFY(writeFile(installerPath(), QByteArray(partSize, 'X')));
    DownloadManager manager;
    Recorder spies(&manager);
    manager.download({tls.url(QStringLiteral("/installer.bin"))}, m_updateDir);
    const bool finished = spies.finished.wait(20000);
    // Restored before the result is checked: QVERIFY leaves the function on failure, and the tests
    // that follow would go on trusting this authority.
    TestCa::restoreDefault();
    QVERIFY(finished);

    QCOMPARE(spies.error.count(), 0);
    QByteArray expected = m_payload;
    expected.replace(0, partSize, QByteArray(partSize, 'X'));
    QCOMPARE(md5Hex(installerOnDisk()), md5Hex(expected));
    // One range answer, carrying the rest (and its headers) only.
    QList<NginxPeer::Transfer> ranges;
    for (const NginxPeer::Transfer &entry : tls.transfers()) {
        if (entry.range.endsWith('-'))
            ranges << entry;
    }
    QCOMPARE(ranges.size(), 1);
    QCOMPARE(ranges.first().status, 206);
    const qint64 rest = payloadSize - partSize;
    // nginx's status line and headers of a 206 answer.
    const qint64 headersBytes = 1024;
    // The rest is 2096275 bytes, so the answer may count up to 2097298 with its headers. The whole
    // file and its headers would come to more than that.
    QVERIFY2(ranges.first().bytesSent >= rest && ranges.first().bytesSent < rest + headersBytes,
             qPrintable(QString::number(ranges.first().bytesSent)));
}

int main(int argc, char *argv[])
{
    // When no small disk can be mounted, the test object gets an empty path and the rows that need
    // the disk are skipped; the others run as usual.
    return runWithSmallDisk<QCoreApplication, tst_DownloadManager>(argc, argv);
}
#include "tst_downloadmanager.moc"
