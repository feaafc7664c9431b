// The facade as the update check meets it: the service's envelope over real
// HTTPS (nginx, trusted through a throw-away CA), failures, the time limit,
// the session cookies and the log lines.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTest>

#include <algorithm>

#include "faultserver.h"
#include "httpresult.h"
#include "logcapture.h"
#include "networkhelper.h"
#include "networkimpl.h"
#include "nginxpeer.h"
#include "testca.h"

namespace {

// Everything the four signals said, in the order they said it.
struct Outcome
{
    // Compared as a whole with allFour, so a missing, repeated or misplaced signal fails the test.
    QStringList order;
    // Slot 0 is gotServerRet, slot 1 the JSON overload of httpFinished and slot 2 the byte-array
    // overload. The HttpResult overload has no flag, so json and msg need just two slots.
    bool stat[3] = {false, false, false};
    QJsonValue json[2];
    QString msg[2];
    // A default HttpResult already says httpCode 200, so a check of that field proves nothing
    // until waitForAllFour has confirmed that the signals came.
    HttpResult result;
    QByteArray data;
};

// The lambdas keep the bare pointer, and the connections end with the helper or with disconnect(),
// not with the Outcome. An Outcome in an inner scope therefore has to be disconnected before its
// helper sends again.
void watch(NetworkHelper *helper, Outcome *out)
{
    QObject::connect(helper, &NetworkHelper::gotServerRet,
                     [out](bool stat, const QJsonValue &json, const QString &msg) {
                         out->order << QStringLiteral("gotServerRet");
                         out->stat[0] = stat;
                         out->json[0] = json;
                         out->msg[0] = msg;
                     });
    // httpFinished has three overloads, so each connect names its parameter list through
    // QOverload; a plain member pointer would be ambiguous.
    QObject::connect(helper,
                     QOverload<bool, QJsonValue, QString>::of(&NetworkHelper::httpFinished),
                     [out](bool stat, const QJsonValue &json, const QString &msg) {
                         out->order << QStringLiteral("httpFinished(json)");
                         out->stat[1] = stat;
                         out->json[1] = json;
                         out->msg[1] = msg;
                     });
    QObject::connect(helper, QOverload<HttpResult>::of(&NetworkHelper::httpFinished),
                     [out](const HttpResult &result) {
                         out->order << QStringLiteral("httpFinished(result)");
                         out->result = result;
                     });
    QObject::connect(helper, QOverload<bool, QByteArray>::of(&NetworkHelper::httpFinished),
                     [out](bool stat, const QByteArray &data) {
                         out->order << QStringLiteral("httpFinished(data)");
                         out->stat[2] = stat;
                         out->data = data;
                     });
}

// Holds the order of emission as well as the names, and the strings must match those that watch()
// appends.
const QStringList allFour = {QStringLiteral("gotServerRet"), QStringLiteral("httpFinished(json)"),
                             QStringLiteral("httpFinished(result)"),
                             QStringLiteral("httpFinished(data)")};

// Yields the whole envelope as an object. Input that is not a JSON object would silently give an
// empty one, so the callers pass object text.
QJsonValue objectOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for its namesake. The nginx peer and the cookie values behind
// NetworkHelper::getCookieValue outlive a single test, so the order of the slots matters.
class TestNetworkHelper : public QObject
{
    Q_OBJECT

private slots:
    // Has to stay ahead of anything that builds an HttpResult or an Outcome, because it first
    // checks that the type is not registered yet.
    void initTestCase();
    void init();
    void cleanupTestCase();

    void envelope_data();
    void envelope();
    void failure_data();
    void failure();
    void reasonPhraseIsEscaped_data();
    void reasonPhraseIsEscaped();
    void timeLimitReportsTimeout();
    void requestLogLines_data();
    void requestLogLines();
    // Starts by expecting both cookie values to be empty, so it must run before hostOnlyCookies,
    // which leaves values behind.
    void sessionCookies();
    void hostOnlyCookies();
    void destroyedHelperEmitsNothing();
    void unexpectedCookieType();

private:
    // Waits for the four signals and a little longer, to catch a second round.
    bool waitForAllFour(const Outcome &out, int timeoutMsec = 20000);

    // Declared before m_nginx and so destroyed after it; the server was set up with this CA.
    TestCa m_ca;
    NginxPeer m_nginx;
};

// Polls in 20 ms steps through qWait, which keeps the event loop turning so that replies and
// timers can be handled. It returns true when exactly the four signals came in the expected order,
// and false on a timeout, a fifth signal or another order.
bool TestNetworkHelper::waitForAllFour(const Outcome &out, int timeoutMsec)
{
    QElapsedTimer clock;
    clock.start();
    while (out.order.size() < 4 && clock.elapsed() < timeoutMsec)
        QTest::qWait(20);
    // A fifth signal within these 200 ms makes the list longer than allFour and the comparison
    // false. Tests that measure time have to allow for this pause.
    QTest::qWait(200);
    return out.order == allFour;
}

void TestNetworkHelper::initTestCase()
{
    // Registered by constructing a value, before anyone asks for it by name.
    QCOMPARE(QMetaType::type("HttpResult"), 0);
    // Building this value is what registers the type, so the check for 0 stands above it and the
    // check for non-zero below.
    HttpResult first;
    QVERIFY(QMetaType::type("HttpResult") != 0);
    QCOMPARE(first.httpCode, 200);
    // The default of -1 means that a cost of 0 or more, as envelope() demands, was really set by a
    // request.
    QCOMPARE(first.cost, -1);

    QString error;
    QVERIFY2(m_ca.create(&error), qPrintable(error));
    // Changes the default trust for the whole process, which is why cleanupTestCase restores it.
    m_ca.trustByDefault();
    m_nginx.setTls(m_ca);
    // The bodies are repeated in envelope_data and must match byte for byte, since envelope()
    // compares the raw data. The "=" locations match the path without its query, so
    // /stat1?next=a%2Fb still gets the /stat1 body. A path not listed here, such as /missing, ends
    // in nginx's 404.
    m_nginx.addLocations(QStringLiteral(R"(
        default_type application/json;
        location = /stat1 { return 200 '{"stat":1,"msg":"","data":{"updateUrl":"","n":2}}'; }
        location = /stat0msg { return 200 '{"stat":0,"msg":"no such user"}'; }
        location = /stat0data { return 200 '{"stat":0,"data":"data as text"}'; }
        location = /stat9 { return 200 '{"stat":9,"msg":"","data":"data as text"}'; }
        location = /statstring { return 200 '{"stat":"1","msg":"","data":{}}'; }
        location = /emptyobject { return 200 '{}'; }
        location = /emptyarray { return 200 '[]'; }
        location = /plain { default_type text/plain; return 200 'plain words'; }
        location = /empty { return 200 ''; }
    )"));
    QVERIFY2(m_nginx.start(&error), qPrintable(error));
    LogCapture::install();
}

void TestNetworkHelper::init()
{
    // Runs before each data row too, so the log checks see just the lines of their own row.
    LogCapture::clear();
}

void TestNetworkHelper::cleanupTestCase()
{
    LogCapture::uninstall();
    TestCa::restoreDefault();
}

// The json column holds the complete envelope, not its data member. The message column is the text
// that both JSON-carrying signals should report.
void TestNetworkHelper::envelope_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stat");
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<QString>("message");

    // Expected for a body that does not parse as JSON, the empty body included, even though the
    // transfer itself succeeded.
    const QString notJson = QStringLiteral("json format error, but get/post request is OK.");
    const QByteArray stat1 = R"({"stat":1,"msg":"","data":{"updateUrl":"","n":2}})";
    const QByteArray stat0msg = R"({"stat":0,"msg":"no such user"})";
    const QByteArray stat0data = R"({"stat":0,"data":"data as text"})";
    const QByteArray stat9 = R"({"stat":9,"msg":"","data":"data as text"})";
    const QByteArray statString = R"({"stat":"1","msg":"","data":{}})";

    QTest::newRow("stat 1 with a data object")
        << "/stat1" << stat1 << true << objectOf(stat1) << QString();
    // The msg text is passed on as the message when stat is 0.
    QTest::newRow("stat 0 with msg")
        << "/stat0msg" << stat0msg << false << objectOf(stat0msg) << "no such user";
    // This body has no msg at all, so the text in data becomes the message.
    QTest::newRow("stat 0 falls back to data text")
        << "/stat0data" << stat0data << false << objectOf(stat0data) << "data as text";
    // Data holds the same text as in the row above, yet the message stays empty: a stat of 9 is a
    // failure that does not borrow from data.
    QTest::newRow("stat 9 has no data fall-back")
        << "/stat9" << stat9 << false << objectOf(stat9) << QString();
    // The string "1" does not count as the number 1, so the result is a failure with the envelope
    // still delivered.
    QTest::newRow("stat as a string")
        << "/statstring" << statString << false << objectOf(statString) << QString();
    // An envelope without a stat member counts as success.
    QTest::newRow("empty object")
        << "/emptyobject" << QByteArray("{}") << true << QJsonValue(QJsonObject()) << QString();
    // An array is valid JSON but has no object, so the signals carry an empty object rather than
    // null, and the result is a success.
    QTest::newRow("empty array")
        << "/emptyarray" << QByteArray("[]") << true << QJsonValue(QJsonObject()) << QString();
    QTest::newRow("plain text")
        << "/plain" << QByteArray("plain words") << false << QJsonValue() << notJson;
    // Nothing to parse gives a null value, unlike the empty object of the two rows for {} and [].
    QTest::newRow("empty body") << "/empty" << QByteArray() << false << QJsonValue() << notJson;
}

void TestNetworkHelper::envelope()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, stat);
    QFETCH(QJsonValue, json);
    QFETCH(QString, message);

    NetworkHelper helper(nullptr, QStringLiteral("getUpdaterInfo"));
    Outcome out;
    watch(&helper, &out);
    helper.get(m_nginx.url(path), 5000);
    QVERIFY2(waitForAllFour(out), qPrintable(out.order.join(QLatin1Char(','))));

    // gotServerRet and the JSON overload of httpFinished must report the same three values.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(out.stat[i], stat);
        QCOMPARE(out.json[i], json);
        QCOMPARE(out.msg[i], message);
    }
    // Rows with stat 0 or 9 expect errCode 0 as well: an envelope that reports failure is not a
    // transfer error.
    QCOMPARE(out.result.errCode, 0);
    QCOMPARE(out.result.httpCode, 200);
    QCOMPARE(out.result.errMsg, QString());
    QCOMPARE(out.result.data, body);
    QVERIFY(out.result.cost >= 0);
    // The transfer worked, whatever the envelope says.
    QCOMPARE(out.stat[2], true);
    QCOMPARE(out.data, body);
}

void TestNetworkHelper::failure_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("errCode");
    QTest::addColumn<int>("httpCode");
    QTest::addColumn<QString>("errText");

    // Filled in at run time: the ports are not known yet.
    QTest::newRow("404 from nginx") << "nginx:/missing" << int(QNetworkReply::ContentNotFoundError)
                                    << 404 << "Not Found";
    QTest::newRow("500 with a body") << "fault:/broken"
                                     << int(QNetworkReply::InternalServerError) << 500
                                     << "Internal Server Error";
    QTest::newRow("nothing listening") << "closed:/"
                                       << int(QNetworkReply::ConnectionRefusedError) << 0
                                       << "refused";
    QTest::newRow("unknown scheme") << "zel://127.0.0.1/x"
                                    << int(QNetworkReply::ProtocolUnknownError) << 0
                                    << "Protocol";
}

// The reason column holds raw bytes, the logged column the visible text with a real backslash in
// it. A C++ \x escape swallows all hex digits that follow, so a new row must not put a letter from
// a to f or a digit right after one.
void TestNetworkHelper::reasonPhraseIsEscaped_data()
{
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("logged");
    QTest::newRow("terminal escapes") << QByteArray("Busy\x1b[2J\x1b[1;1H") << QStringLiteral("Busy\\x1b[2J\\x1b[1;1H");
    QTest::newRow("bell and backspace") << QByteArray("Down\x07\x08\x08") << QStringLiteral("Down\\x07\\x08\\x08");
    QTest::newRow("delete") << QByteArray("Gone\x7f") << QStringLiteral("Gone\\x7f");
    // A tab is expected in its short form, \t, not as \x09.
    QTest::newRow("a tab") << QByteArray("Not\tFound") << QStringLiteral("Not\\tFound");
    // 0x85 and 0x9b lie above ASCII, so a check for values below 0x20 alone would let them
    // through.
    QTest::newRow("bytes of C1 controls") << QByteArray("Odd\x85\x9b") << QStringLiteral("Odd\\x85\\x9b");
}

// The server's words in the response line are the server's: they can move
// no cursor and start no line of their own.
void TestNetworkHelper::reasonPhraseIsEscaped()
{
    QFETCH(QByteArray, reason);
    QFETCH(QString, logged);
    FaultServer server;
    QVERIFY(server.listen());
    server.setResponse(FaultServer::response(503, reason, {}, QByteArray("{}")));
    LogCapture::clear();
    NetworkHelper helper(nullptr, QStringLiteral("getUpdaterInfo"));
    Outcome out;
    watch(&helper, &out);
    helper.get(server.url(QStringLiteral("/busy")), 5000);
    QVERIFY2(waitForAllFour(out), qPrintable(out.order.join(QLatin1Char(','))));
    // The tag in the prefix picks out the response line of this helper. A count of one also shows
    // that the phrase did not lead to a second such line.
    const QStringList lines = LogCapture::startingWith(QStringLiteral("[getUpdaterInfo]Getting HTTP Response->"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
    // Checks the entire line, not just the phrase. Space (0x20) passes, while 0x1b, 0x7f and 0x9b
    // fail; characters from 0xa0 upwards are allowed.
    for (const QChar c : lines.first())
        QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7f || c.unicode() > 0x9f), qPrintable(lines.first()));
}

void TestNetworkHelper::failure()
{
    QFETCH(QString, url);
    QFETCH(int, errCode);
    QFETCH(int, httpCode);
    QFETCH(QString, errText);

    FaultServer fault;
    QVERIFY(fault.listen());
    // An error status with a body that looks like a good envelope: it must not be read.
    fault.setResponse(FaultServer::response(500, "Internal Server Error",
                                            {{"Content-Type", "application/json"}},
                                            R"({"stat":1})"));
    // Listening for a moment yields a port number that was free. The inner scope ends before the
    // request is sent, so that nothing answers there any more.
    quint16 closedPort = 0;
    {
        FaultServer gone;
        QVERIFY(gone.listen());
        closedPort = gone.port();
    }
    // mid(6) drops "nginx:" or "fault:" and mid(7) drops "closed:", so "nginx:/missing" leaves
    // "/missing" to be appended to the server's address.
    if (url.startsWith(QLatin1String("nginx:")))
        url = m_nginx.url(url.mid(6));
    else if (url.startsWith(QLatin1String("fault:")))
        url = fault.url(url.mid(6));
    else if (url.startsWith(QLatin1String("closed:")))
        url = QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort).arg(url.mid(7));

    // No tag is given, so the log line begins directly with "Getting HTTP Response->", which the
    // check at the end relies on.
    NetworkHelper helper;
    Outcome out;
    watch(&helper, &out);
    helper.get(url, 5000);
    QVERIFY2(waitForAllFour(out), qPrintable(out.order.join(QLatin1Char(','))));

    // On a failure the JSON signals carry a null value and the same text as HttpResult::errMsg,
    // not a message from the body.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(out.stat[i], false);
        QVERIFY(out.json[i].isNull());
        QCOMPARE(out.msg[i], out.result.errMsg);
    }
    QCOMPARE(out.result.errCode, errCode);
    QCOMPARE(out.result.httpCode, httpCode);
    QVERIFY2(out.result.errMsg.contains(errText, Qt::CaseInsensitive),
             qPrintable(out.result.errMsg));
    // For the 500 row the server did send a body; it must not show up here or in the data signal.
    QVERIFY(out.result.data.isEmpty());
    QCOMPARE(out.stat[2], false);
    QVERIFY(out.data.isEmpty());
    // A failure goes to the warning level.
    bool warned = false;
    for (const LogCapture::Line &line : LogCapture::lines())
        warned |= line.type == QtWarningMsg
                  && line.text.startsWith(QLatin1String("Getting HTTP Response->"));
    QVERIFY(warned);
}

// The server gets no response to give, so it accepts the request and the time limit has to end it.
void TestNetworkHelper::timeLimitReportsTimeout()
{
    FaultServer silent;
    QVERIFY(silent.listen());
    NetworkHelper helper(nullptr, QStringLiteral("getUpdaterInfo"));
    Outcome out;
    watch(&helper, &out);

    QElapsedTimer clock;
    clock.start();
    helper.get(silent.url(QStringLiteral("/live/user/package?versionNum=1.0.3")), 5000);
    QVERIFY2(waitForAllFour(out, 30000), qPrintable(out.order.join(QLatin1Char(','))));
    const qint64 elapsed = clock.elapsed();

    // One recorded request shows that the connection was made, so the timeout comes from the
    // missing answer and not from a failed connect.
    QCOMPARE(silent.requests().size(), 1);
    QCOMPARE(out.result.errCode, 5);
    QCOMPARE(out.result.errMsg, QStringLiteral("timeout"));
    QCOMPARE(out.result.httpCode, 0);
    QVERIFY(out.result.data.isEmpty());
    QCOMPARE(out.stat[0], false);
    QVERIFY(out.json[0].isNull());
    QCOMPARE(out.msg[0], QStringLiteral("timeout"));
    QCOMPARE(out.stat[2], false);
    QVERIFY(out.data.isEmpty());
    // The limit is 5000 ms and the measured time also includes the 200 ms pause of waitForAllFour.
    // The lower bound of 4000 leaves a margin for timer inaccuracy while still catching a request
    // that gives up at once.
    QVERIFY2(elapsed >= 4000 && elapsed < 30000, qPrintable(QString::number(elapsed)));
}

void TestNetworkHelper::requestLogLines_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("path");

    QTest::newRow("update tag") << "getUpdaterInfo" << "[getUpdaterInfo]" << "/stat1";
    QTest::newRow("empty tag") << "" << "" << "/stat1";
    // Percent signs in a tag or URL must reach the line as they are.
    QTest::newRow("percent signs") << "t%1" << "[t%1]" << "/stat1?next=a%2Fb";
}

void TestNetworkHelper::requestLogLines()
{
    QFETCH(QString, tag);
    QFETCH(QString, prefix);
    QFETCH(QString, path);

    NetworkHelper helper(nullptr, tag);
    Outcome out;
    watch(&helper, &out);
    const QString url = m_nginx.url(path);
    helper.get(url, 5000);
    QVERIFY(waitForAllFour(out));

    QStringList lines;
    for (const LogCapture::Line &line : LogCapture::lines())
        lines << line.text;
    // arg() applies to the literal alone, and the prefix is joined on afterwards, so the "%1" in
    // the tag "[t%1]" is not taken for a placeholder. The URL passes through QUrl because the port
    // is known only at run time and the line shows QUrl's text form.
    const QString request = prefix
        + QStringLiteral("Starting HTTP Request->[method:get, url:%1, timeout:5000ms]")
              .arg(QUrl(url, QUrl::TolerantMode).toString());
    QVERIFY2(lines.contains(request), qPrintable(lines.join(QLatin1Char('\n'))));

    // The prefix is escaped because "[getUpdaterInfo]" would otherwise be read as a set of
    // characters. Cost varies from run to run and is matched as digits; the anchors make sure that
    // nothing else stands on the line.
    const QRegularExpression response(
        QStringLiteral("^%1Getting HTTP Response->\\[errCode:0, httpCode:200, errMsg:, "
                       "cost:\\d+ms, data: QJsonValue\\(object, .*\"stat\".*\\) <END>\\]$")
            .arg(QRegularExpression::escape(prefix)));
    bool found = false;
    // A successful response is expected at debug level, whereas failure() looks for a warning.
    for (const LogCapture::Line &line : LogCapture::lines())
        found |= line.type == QtDebugMsg && response.match(line.text).hasMatch();
    QVERIFY2(found, qPrintable(lines.join(QLatin1Char('\n'))));
}

// Index 0 of getCookieValue is the "wx" cookie and index 1 "vop_rfh". The third argument of post()
// decides whether cookies are captured and stored ones sent.
void TestNetworkHelper::sessionCookies()
{
    FaultServer server;
    QVERIFY(server.listen());
    server.setHandler([](const FaultServer::Request &request) {
        QList<FaultServer::Header> headers;
        const QByteArray scope = "; Domain=127.0.0.1; Path=/";
        // /login sets the genuine pair plus an upper-case "WX", which must not be mistaken for
        // "wx".
        if (request.target == "/login") {
            headers << FaultServer::Header("Set-Cookie", "wx=wxSecret1" + scope)
                    << FaultServer::Header("Set-Cookie", "WX=upperSecret" + scope)
                    << FaultServer::Header("Set-Cookie", "vop_rfh=vopSecret1" + scope);
        } else {
            // Every other path tries to replace "wx", so a request without the flag that still
            // captured cookies would change the stored value.
            headers << FaultServer::Header("Set-Cookie", "wx=sneakySecret" + scope);
        }
        FaultServer::Reply reply;
        reply.bytes = FaultServer::response(200, "OK", headers, R"({"stat":1})");
        return reply;
    });
    const QByteArray body = "user=zel&password=hunter2";

    QCOMPARE(NetworkHelper::getCookieValue(0), QString());
    QCOMPARE(NetworkHelper::getCookieValue(1), QString());

    NetworkHelper helper(nullptr, QStringLiteral("login"));
    {
        // Without the flag nothing is captured, even a "wx".
        Outcome out;
        watch(&helper, &out);
        helper.post(server.url(QStringLiteral("/nocookie")), body, false, 5000);
        QVERIFY(waitForAllFour(out));
        QCOMPARE(out.stat[0], true);
        QCOMPARE(NetworkHelper::getCookieValue(0), QString());
        // The Outcome dies at the end of this block while the helper lives on; without the
        // disconnect the next post would write into a dead object.
        helper.disconnect();
    }
    {
        Outcome out;
        watch(&helper, &out);
        helper.post(server.url(QStringLiteral("/login")), body, true, 5000);
        QVERIFY(waitForAllFour(out));
        QCOMPARE(NetworkHelper::getCookieValue(0), QStringLiteral("wxSecret1"));
        QCOMPARE(NetworkHelper::getCookieValue(1), QStringLiteral("vopSecret1"));
        helper.disconnect();
    }
    {
        Outcome out;
        watch(&helper, &out);
        helper.post(server.url(QStringLiteral("/nocookie")), body, false, 5000);
        QVERIFY(waitForAllFour(out));
        // The reply carried "wx=sneakySecret", but the flag was false, so the value from /login
        // has to remain.
        QCOMPARE(NetworkHelper::getCookieValue(0), QStringLiteral("wxSecret1"));
    }

    // Another helper, with a jar of its own, sends the stored pair.
    NetworkHelper other;
    Outcome out;
    watch(&other, &out);
    other.post(server.url(QStringLiteral("/echo")), "q=1", true, 5000);
    QVERIFY(waitForAllFour(out));
    const QList<FaultServer::Request> requests = server.requests();
    // In order: /nocookie, /login, /nocookie, then /echo from the second helper. The indexes 0 and
    // 3 below depend on this.
    QCOMPARE(requests.size(), 4);
    QCOMPARE(requests.at(0).header("Content-Type"),
             QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(requests.at(0).body, body);
    QCOMPARE(requests.at(0).header("Cookie"), QByteArray());
    // This helper never visited /login, so the cookies must come from what the first helper
    // stored. QByteArray::contains is case-sensitive, which keeps "WX=" and "wx=" apart.
    const QByteArray sent = requests.at(3).header("Cookie");
    QVERIFY2(sent.contains("wx=wxSecret1") && sent.contains("vop_rfh=vopSecret1")
                 && !sent.contains("WX=") && !sent.contains("sneaky"),
             sent.constData());

    QStringList lines;
    for (const LogCapture::Line &line : LogCapture::lines())
        lines << line.text;
    const QString all = lines.join(QLatin1Char('\n'));
    // The body is replaced by its size, here 25 bytes. The URL fills %1 before the size fills %2,
    // so it must not contain a percent marker of its own.
    QVERIFY2(lines.contains(QStringLiteral("[login]Starting HTTP Request->[method:post, url:%1, "
                                           "postData:<hidden, %2 bytes>, isNeedCookie:false, "
                                           "timeout:5000ms]")
                                .arg(server.url(QStringLiteral("/nocookie")))
                                .arg(body.size())),
             qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("isNeedCookie:true")), qPrintable(all));
    // Searches everything logged since init(), covering both posted bodies and both cookie values.
    // On failure the text that leaked is the message.
    for (const char *secret : {"hunter2", "wxSecret1", "vopSecret1", "q=1"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
}

void TestNetworkHelper::hostOnlyCookies()
{
    // What most servers send: no Domain attribute, so the cookie belongs to
    // the host that set it, and to that host only.
    FaultServer server;
    QVERIFY(server.listen());
    server.setHandler([](const FaultServer::Request &request) {
        QList<FaultServer::Header> headers;
        if (request.target == "/account/login") {
            // "wx" is valid for the whole host. "vop_rfh" names no Path, so it takes the folder of
            // /account/login, which is /account.
            headers << FaultServer::Header("Set-Cookie", "wx=hostWx; Path=/; HttpOnly")
                    << FaultServer::Header("Set-Cookie", "vop_rfh=hostVop");
        }
        FaultServer::Reply reply;
        reply.bytes = FaultServer::response(200, "OK", headers, R"({"stat":1})");
        return reply;
    });

    // A new helper for each call means that cookies can pass between requests only through the
    // shared store. The lambda returns true when all four signals came and the envelope was a
    // success.
    const auto post = [this](const QString &url) {
        NetworkHelper helper;
        Outcome out;
        watch(&helper, &out);
        helper.post(url, "q=1", true, 5000);
        return waitForAllFour(out) && out.stat[0];
    };
    QVERIFY(post(server.url(QStringLiteral("/account/login"))));
    // The values left by sessionCookies must have been replaced; the exact comparisons of the
    // Cookie headers below would also show a leftover.
    QCOMPARE(NetworkHelper::getCookieValue(0), QStringLiteral("hostWx"));
    QCOMPARE(NetworkHelper::getCookieValue(1), QStringLiteral("hostVop"));

    // Other helpers send both back to the same host; the one without a Path
    // keeps to the folder of the page that set it.
    QVERIFY(post(server.url(QStringLiteral("/account/profile"))));
    QVERIFY(post(server.url(QStringLiteral("/other"))));
    // The same server under another host name is another host.
    QString otherHost = server.url(QStringLiteral("/account/profile"));
    otherHost.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
    QVERIFY(post(otherHost));

    const QList<FaultServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 4);
    // Sorting makes the comparison independent of the order in the header: "wx=hostWx;
    // vop_rfh=hostVop" becomes "vop_rfh=hostVop wx=hostWx". Without a Cookie header the result is
    // empty.
    const auto sent = [&requests](int index) {
        QList<QByteArray> cookies = requests.at(index).header("Cookie").split(';');
        for (QByteArray &cookie : cookies)
            cookie = cookie.trimmed();
        std::sort(cookies.begin(), cookies.end());
        return cookies.join(' ');
    };
    QCOMPARE(sent(1), QByteArray("vop_rfh=hostVop wx=hostWx"));
    // /other lies outside /account, so "vop_rfh" stays behind.
    QCOMPARE(sent(2), QByteArray("wx=hostWx"));
    QCOMPARE(sent(3), QByteArray());
}

void TestNetworkHelper::destroyedHelperEmitsNothing()
{
    FaultServer silent;
    QVERIFY(silent.listen());
    // Declared outside the block so that it outlives the helper and could still record a late
    // signal.
    Outcome out;
    {
        QScopedPointer<NetworkHelper> helper(new NetworkHelper);
        watch(helper.data(), &out);
        helper->get(silent.url(QStringLiteral("/a")), 800);
        helper->get(silent.url(QStringLiteral("/b")), 0);
        // Both requests must have reached the server before the helper goes, otherwise its
        // destruction would not be tested with transfers under way.
        QTRY_COMPARE_WITH_TIMEOUT(silent.requests().size(), 2, 10000);
    }
    // Longer than the 800 ms limit of the first request, so a timer that survived the helper would
    // have fired by now.
    QTest::qWait(1500);
    QVERIFY2(out.order.isEmpty(), qPrintable(out.order.join(QLatin1Char(','))));
}

void TestNetworkHelper::unexpectedCookieType()
{
    // Has to come before the call. The text must match exactly, and the test also fails if the
    // warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Unexpected cookie type, type= 2");
    QCOMPARE(NetworkHelper::getCookieValue(2), QString());
}

// Runs on a QCoreApplication, which provides the event loop the requests need without requiring a
// display.
QTEST_GUILESS_MAIN(TestNetworkHelper)
#include "tst_networkhelper.moc"
