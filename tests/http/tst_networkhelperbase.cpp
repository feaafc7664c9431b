// The request engine on its own: per-reply facts, the time limit, the
// cookie jar of a POST, and the finish handler's guard against other senders.
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include "faultserver.h"
#include "networkhelperbase.h"
#include "nginxpeer.h"

namespace {

// Drives the request engine through a subclass that turns each completion into a stored record, so
// a test starts its requests, waits until enough records have arrived and then compares the stored
// facts with what it asked for. The overlap test uses an nginx peer started once in initTestCase
// next to a fault server that stays silent. The time limit and cookie tests build their own fault
// server, because they need a delayed answer or a look at the request as it was sent. The last
// test has a timer call the finish slot and expects no record at all.
struct Record
{
    // The -1 defaults matter when a lookup misses: 0 is a real result here (no error, or no HTTP
    // status), so an absent record can't pass for a finished request.
    int errCode = -1;
    int httpCode = -1;
    QByteArray data;
    QString errMsg;
    qint64 cost = -1;
    QString method;
    QString url;
    QString postData;
    int timeoutMsec = -1;
};

class RecordingHelper : public NetworkHelperBase
{
public:
    using NetworkHelperBase::NetworkHelperBase;

    QNetworkCookieJar *jar() const { return m_manager->cookieJar(); }
    // Returns the first match, so requests that run side by side in one test need different URLs.
    // An unknown URL yields a default Record, which then fails the caller's comparisons.
    Record recordFor(const QString &url) const
    {
        for (const Record &r : records) {
            if (r.url == url)
                return r;
        }
        return Record();
    }

    QList<Record> records;
    int cookieParses = 0;

protected:
    // Counts the calls and leaves the reply untouched, which lets a test see whether the engine
    // asked for cookie parsing without depending on the parsing itself.
    void parseReplyCookies(QNetworkReply *reply) override
    {
        Q_UNUSED(reply)
        ++cookieParses;
    }
    // Completions are appended in the order they finish, which need not be the order of the
    // requests; that is why the overlap test looks them up by URL.
    void onHttpResponse(int errCode, int httpCode, const QByteArray &data, const QString &errMsg,
                        qint64 cost, const QString &method, const QString &url,
                        const QString &postData, int timeoutMsec) override
    {
        // The braces fill Record by position, so the argument order here and the field order in
        // Record have to change together.
        records.append(
            {errCode, httpCode, data, errMsg, cost, method, url, postData, timeoutMsec});
    }
};

QNetworkRequest requestFor(const QString &url)
{
    return QNetworkRequest(QUrl(url));
}

} // namespace

class TestNetworkHelperBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void overlappingRequestsKeepTheirOwnFacts();
    void timeLimit_data();
    void timeLimit();
    void postCookieFlag_data();
    void postCookieFlag();
    void finishFromAnotherSenderIsIgnored();

private:
    NginxPeer m_nginx;
};

void TestNetworkHelperBase::initTestCase()
{
    m_nginx.addLocations(QStringLiteral(
        "location = /fast { default_type text/plain; return 200 'fast body'; }\n"
        "location = /form { default_type text/plain; return 200 'posted'; }\n"));
    QString error;
    QVERIFY2(m_nginx.start(&error), qPrintable(error));
}

void TestNetworkHelperBase::overlappingRequestsKeepTheirOwnFacts()
{
    // No handler or response is set, and the test counts on the request staying unanswered until
    // its own limit ends it.
    FaultServer silent;
    QVERIFY(silent.listen());
    RecordingHelper helper;

    const QString slowUrl = silent.url(QStringLiteral("/slow"));
    const QString fastUrl = m_nginx.url(QStringLiteral("/fast"));
    const QString postUrl = m_nginx.url(QStringLiteral("/form"));
    // The slow request starts first and ends last, with the other two completing in between. State
    // shared between replies would be overwritten by the later calls, and the three distinct
    // limits (1500, 4000, 3000) would show which one leaked.
    helper.get(requestFor(slowUrl), 1500);
    helper.get(requestFor(fastUrl), 4000);
    // The last three bytes are the UTF-8 form of a single character, so the 9-byte body must come
    // back as a 7-character string in postData. Decoding it byte by byte would give 9 characters
    // and fail.
    helper.post(requestFor(postUrl), "a=1&b=\xe4\xbd\xa0", false, {}, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(helper.records.size(), 3, 20000);

    const Record slow = helper.recordFor(slowUrl);
    QCOMPARE(slow.method, QStringLiteral("get"));
    QCOMPARE(slow.timeoutMsec, 1500);
    // Running out of time is reported as a cancelled operation with the fixed text "timeout", and
    // the HTTP code stays 0 because no status line ever arrived.
    QCOMPARE(slow.errCode, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(slow.errMsg, QStringLiteral("timeout"));
    QCOMPARE(slow.httpCode, 0);
    QVERIFY(slow.data.isEmpty());
    QVERIFY(slow.postData.isEmpty());
    // Coarse timers may fire a little early, never much.
    QVERIFY2(slow.cost >= 1350, qPrintable(QString::number(slow.cost)));

    const Record fast = helper.recordFor(fastUrl);
    QCOMPARE(fast.method, QStringLiteral("get"));
    QCOMPARE(fast.timeoutMsec, 4000);
    QCOMPARE(fast.errCode, 0);
    QCOMPARE(fast.httpCode, 200);
    QCOMPARE(fast.data, QByteArray("fast body"));
    QVERIFY(fast.cost >= 0);
    // Cost has to be measured per reply: fast started after slow and finished long before it, so
    // one common clock would blur the two.
    QVERIFY(fast.cost < slow.cost);

    const Record post = helper.recordFor(postUrl);
    QCOMPARE(post.method, QStringLiteral("post"));
    QCOMPARE(post.timeoutMsec, 3000);
    QCOMPARE(post.postData, QString::fromUtf8("a=1&b=\xe4\xbd\xa0"));
    QCOMPARE(post.data, QByteArray("posted"));
    QVERIFY(post.cost >= 0 && post.cost < slow.cost);
    QCOMPARE(helper.cookieParses, 0);
}

void TestNetworkHelperBase::timeLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("aborted");

    // The server answers after 1200 ms.
    QTest::newRow("no limit") << 0 << false;
    // Zero and negative values both mean that no limit applies, so the answer after 1200 ms is
    // still accepted.
    QTest::newRow("negative limit") << -1 << false;
    // 300 ms runs out 900 ms before the answer is due, while 8000 ms leaves ample room for it.
    QTest::newRow("limit shorter than the answer") << 300 << true;
    QTest::newRow("limit longer than the answer") << 8000 << false;
}

void TestNetworkHelperBase::timeLimit()
{
    QFETCH(int, limit);
    QFETCH(bool, aborted);

    FaultServer server;
    QVERIFY(server.listen());
    server.setHandler([](const FaultServer::Request &) {
        FaultServer::Reply reply;
        reply.bytes = FaultServer::response(200, "OK", {}, "late");
        reply.delayMsec = 1200;
        return reply;
    });
    RecordingHelper helper;
    helper.get(requestFor(server.url(QStringLiteral("/late"))), limit);
    QTRY_COMPARE_WITH_TIMEOUT(helper.records.size(), 1, 20000);

    const Record r = helper.records.first();
    // The limit is reported exactly as passed in, including 0 and -1.
    QCOMPARE(r.timeoutMsec, limit);
    if (aborted) {
        QCOMPARE(r.errCode, int(QNetworkReply::OperationCanceledError));
        QCOMPARE(r.errMsg, QStringLiteral("timeout"));
        QVERIFY(r.data.isEmpty());
    } else {
        QCOMPARE(r.errCode, 0);
        QCOMPARE(r.errMsg, QString());
        QCOMPARE(r.data, QByteArray("late"));
    }
    // The aborted reply must not come back a second time.
    QTest::qWait(1500);
    // In the 300 ms row the wait ends at roughly 1800 ms, past the 1200 ms mark where the delayed
    // answer was due, so a second completion would already be counted.
    QCOMPARE(helper.records.size(), 1);
}

void TestNetworkHelperBase::postCookieFlag_data()
{
    QTest::addColumn<bool>("isNeedCookie");
    QTest::newRow("without the flag") << false;
    QTest::newRow("with the flag") << true;
}

void TestNetworkHelperBase::postCookieFlag()
{
    QFETCH(bool, isNeedCookie);

    FaultServer server;
    QVERIFY(server.listen());
    server.setResponse(FaultServer::response(200, "OK", {}, "ok"));
    RecordingHelper helper;
    const QString url = server.url(QStringLiteral("/form"));
    QNetworkCookie cookie("session", "s3");
    // Domain and path must cover the request URL, or cookiesForUrl would leave the cookie out even
    // with the flag set.
    cookie.setDomain(QStringLiteral("127.0.0.1"));
    cookie.setPath(QStringLiteral("/"));

    helper.post(requestFor(url), "x=1", isNeedCookie, {cookie}, 5000);
    // Checked before the event loop runs again, so post itself has to fill the jar, not some later
    // step.
    QCOMPARE(helper.jar()->cookiesForUrl(QUrl(url)).size(), isNeedCookie ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(helper.records.size(), 1, 20000);

    QCOMPARE(helper.cookieParses, isNeedCookie ? 1 : 0);
    QCOMPARE(server.requests().size(), 1);
    const FaultServer::Request sent = server.requests().first();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.body, QByteArray("x=1"));
    // A request without the header yields an empty value, which is what the row without the flag
    // expects: the cookie passed to post must not leak out.
    QCOMPARE(sent.header("Cookie"), isNeedCookie ? QByteArray("session=s3") : QByteArray());
}

void TestNetworkHelperBase::finishFromAnotherSenderIsIgnored()
{
    RecordingHelper helper;
    QTimer notAReply;
    notAReply.setSingleShot(true);
    // The string form of connect finds the slot by name at run time, so it works whatever the
    // slot's access level. When the timer fires, the slot's sender is a QTimer and not a network
    // reply.
    connect(&notAReply, SIGNAL(timeout()), &helper, SLOT(onHttpFinished()));
    // Must be registered before the message is printed. It also acts as a check, since QtTest
    // fails the test if this exact text never appears.
    QTest::ignoreMessage(QtDebugMsg, "NetWorkHelperBase Reply Invalid!");
    notAReply.start(0);
    QTest::qWait(50);
    QVERIFY(helper.records.isEmpty());
}

QTEST_GUILESS_MAIN(TestNetworkHelperBase)
#include "tst_networkhelperbase.moc"
