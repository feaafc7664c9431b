#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include "corelog.h"
#include "logfile.h"
#include "logging.h"
#include "logredaction.h"

Q_LOGGING_CATEGORY(lcTestHttp, "zel.http")
Q_LOGGING_CATEGORY(lcTestPage, "zel.page")
// The engine's category for the console of a page without the client's handling.
Q_LOGGING_CATEGORY(lcTestEngineConsole, "js")

class TestLogging : public QObject
{
    Q_OBJECT

private slots:
    void redaction_data();
    void redaction();
    void handlerWritesTheFileWithoutSecrets();
    void everyMessageStaysOneLine_data();
    void everyMessageStaysOneLine();
    void pageNoiseNeverPushesOutTheClientsLines();

private:
    static QStringList fileLines(const QString &path);
};

QStringList TestLogging::fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestLogging::redaction_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    const QString same; // the line stays as it is
    QTest::newRow("query token")
        << QStringLiteral("startLive():  \"https://live.example/room?id=7&token=abc.DEF-123&x=1\"")
        << QStringLiteral("startLive():  \"https://live.example/room?id=7&token=<hidden, 11 bytes>&x=1\"");
    QTest::newRow("access_token in a fragment")
        << QStringLiteral("url:https://a.example/#access_token=eyJhbGciOi.x.y")
        << QStringLiteral("url:https://a.example/#access_token=<hidden, 14 bytes>");
    QTest::newRow("JSON inside a quoted text")
        << QStringLiteral("CommandSocket websocket \"{\\\"cmd\\\":\\\"GoLogin\\\",\\\"token\\\":\\\"s3cr3t\\\"}\"")
        << QStringLiteral("CommandSocket websocket \"{\\\"cmd\\\":\\\"GoLogin\\\",\\\"token\\\":\\\"<hidden, 6 bytes>\\\"}\"");
    QTest::newRow("a JSON value as the debug stream writes it")
        << QStringLiteral("data: QJsonValue(object, QJsonObject({\"userToken\":\"t0k\",\"name\":\"ann\"})) <END>]")
        << QStringLiteral("data: QJsonValue(object, QJsonObject({\"userToken\":\"<hidden, 3 bytes>\",\"name\":\"ann\"})) <END>]");
    QTest::newRow("a number as the value") << QStringLiteral("{\"ticket\": 123456, \"n\": 1}")
                                           << QStringLiteral("{\"ticket\": <hidden, 6 bytes>, \"n\": 1}");
    QTest::newRow("form body, case of the name")
        << QStringLiteral("body user=ann&PassWord=h%C3%BCnter&remember=1")
        << QStringLiteral("body user=ann&PassWord=<hidden, 11 bytes>&remember=1");
    QTest::newRow("value in characters outside ASCII counts its bytes")
        << QStringLiteral("secret= \"clé\"") << QStringLiteral("secret= \"<hidden, 4 bytes>\"");
    QTest::newRow("Authorization header") << QStringLiteral("Authorization: Bearer abc.def")
                                          << QStringLiteral("Authorization: Bearer <hidden, 7 bytes>");
    QTest::newRow("Bearer on its own") << QStringLiteral("sent Bearer xyz123 to the API")
                                       << QStringLiteral("sent Bearer <hidden, 6 bytes> to the API");
    QTest::newRow("password in a URL") << QStringLiteral("GET http://ann:pa55@host.example/x")
                                       << QStringLiteral("GET http://ann:<hidden, 4 bytes>@host.example/x");
    QTest::newRow("session cookie") << QStringLiteral("Cookie: wx=AAAA; vop_rfh=BBBBBB")
                                    << QStringLiteral("Cookie: wx=<hidden, 4 bytes>; vop_rfh=<hidden, 6 bytes>");
    QTest::newRow("two secrets, one line") << QStringLiteral("sid=1&x=2&api_key=zz")
                                           << QStringLiteral("sid=<hidden, 1 bytes>&x=2&api_key=<hidden, 2 bytes>");
    // The forms a page, a server or a lesson link carries a credential in.
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJlX3BhcnQ");
    QTest::newRow("JSON in a JSON string")
        << QStringLiteral("console: \"{\\\"access_token\\\":\\\"abcdef\\\"}\"")
        << QStringLiteral("console: \"{\\\"access_token\\\":\\\"<hidden, 6 bytes>\\\"}\"");
    QTest::newRow("access_token in JSON, blanks around")
        << QStringLiteral("{ \"access_token\" : \"x1y2z3\" }")
        << QStringLiteral("{ \"access_token\" : \"<hidden, 6 bytes>\" }");
    QTest::newRow("a JWT on its own") << QStringLiteral("user ") + jwt + QStringLiteral(" signed in")
                                      << QStringLiteral("user <hidden, 59 bytes> signed in");
    QTest::newRow("a JWT in a lesson URL")
        << QStringLiteral("startLive():  \"https://live.example/room?id=7&jwt=abc.def.ghi&x=1\"")
        << QStringLiteral("startLive():  \"https://live.example/room?id=7&jwt=<hidden, 11 bytes>&x=1\"");
    QTest::newRow("JSESSIONID cookie") << QStringLiteral("Set-Cookie: JSESSIONID=A1B2C3D4; Path=/")
                                       << QStringLiteral("Set-Cookie: JSESSIONID=<hidden, 8 bytes>; Path=/");
    QTest::newRow("PHPSESSID in a query") << QStringLiteral("GET /x?PHPSESSID=q9w8e7")
                                          << QStringLiteral("GET /x?PHPSESSID=<hidden, 6 bytes>");
    QTest::newRow("tokens in an array")
        << QStringLiteral("{\"tokens\":[\"aaa\",\"bbbb\"],\"n\":2}")
        << QStringLiteral("{\"tokens\":[<hidden, 12 bytes>],\"n\":2}");
    QTest::newRow("a header of its own") << QStringLiteral("X-Auth-Token: 0123abcd")
                                         << QStringLiteral("X-Auth-Token: <hidden, 8 bytes>");
    QTest::newRow("a long opaque token")
        << QStringLiteral("sent ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9 along")
        << QStringLiteral("sent <hidden, 42 bytes> along");
    // Lines that only look close.
    QTest::newRow("a digest, a path, a long word")
        << QStringLiteral("md5 e10adc3949ba59abbe56e057f20f883e of /home/ann/Vop/update/Zel_Installer_V2.0.0.deb "
                          "internationalisation_and_localisation_settings")
        << same;
    QTest::newRow("a base64 signature")
        << QStringLiteral("{\"file_sig\":\"wjilRAuE5UB5IYUq/VykWij2/W+Zk0GmPq7ZnC3Hcx1dA9LwTbVfN4sXyQ8jRoE2Kt6uMhSe5Ia/Dg==\"}")
        << same;
    QTest::newRow("sessions counted") << QStringLiteral("sessions=3 session_count=4") << same;
    QTest::newRow("an option's name") << QStringLiteral("write option failed. key= \"dev_en_on\"  val= QVariant(QString, \"1\")") << same;
    QTest::newRow("the offer's signature and digest")
        << QStringLiteral("{\"file_md5\":\"e107\",\"file_sig\":\"qadf\",\"versionNum\":\"2.0.0\"}") << same;
    QTest::newRow("names that contain a key name") << QStringLiteral("side=3 insider=4 authority=5 passage=6") << same;
    QTest::newRow("empty value") << QStringLiteral("token= \"\" and token=&x") << same;
    QTest::newRow("already hidden") << QStringLiteral("postData:<hidden, 12 bytes>, isNeedCookie:false") << same;
    QTest::newRow("a URL without a password") << QStringLiteral("http://127.0.0.1:8081/live/ GET") << same;
}

void TestLogging::redaction()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(redactSecrets(line), expected.isNull() ? line : expected);
}

// The handler in front of the toolkit's (here the test library's, which
// stands for standard error): both get the line with its secret hidden, the
// file also the lines from before it was started, each with its category.
void TestLogging::handlerWritesTheFileWithoutSecrets()
{
    QTemporaryDir root;
    const QtMessageHandler testLibrary = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testLibrary);
    Logging::install();

    QTest::ignoreMessage(QtDebugMsg, "before the file");
    qCDebug(lcCore) << "before the file";
    QVERIFY(Logging::startFile(root.filePath(QStringLiteral("logs"))));
    QCOMPARE(Logging::filePath(), root.filePath(QStringLiteral("logs/Zel.log")));
    QVERIFY(Logging::fileWorking());

    QTest::ignoreMessage(QtDebugMsg, "startLive():  \"https://live.example/r?token=<hidden, 9 bytes>\"");
    qCDebug(lcTestHttp) << "startLive(): " << QStringLiteral("https://live.example/r?token=TOPSECRET");
    QTest::ignoreMessage(QtWarningMsg, "plain warning");
    qWarning("plain warning");
    // Off for this category: neither output sees it.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.http.debug=false"));
    qCDebug(lcTestHttp) << "filtered out";
    QLoggingCategory::setFilterRules(QString());
    Logging::stopFile();
    qInstallMessageHandler(testLibrary);

    QFile file(root.filePath(QStringLiteral("logs/Zel.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    for (const QString &line : lines)
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
    QVERIFY2(lines.at(0).endsWith(QStringLiteral(" D zel.core: before the file")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral(" D zel.http: startLive():  \"https://live.example/r?token=<hidden, 9 bytes>\"")),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).endsWith(QStringLiteral(" W default: plain warning")), qPrintable(lines.at(2)));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("TOPSECRET")));
}

void TestLogging::everyMessageStaysOneLine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    QTest::newRow("CR LF and a forged line")
        << QStringLiteral("fine\r\n2027-01-04 10:00:00.000 W zel.window: FORGED")
        << QStringLiteral("fine\\r\\n2027-01-04 10:00:00.000 W zel.window: FORGED");
    QTest::newRow("bare CR") << QStringLiteral("a\rzel.core: FORGED") << QStringLiteral("a\\rzel.core: FORGED");
    QTest::newRow("bare LF") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
    QTest::newRow("terminal escape") << QStringLiteral("\x1b[2J\x1b[31mred") << QStringLiteral("\\x1b[2J\\x1b[31mred");
    QTest::newRow("NUL and DEL") << QString::fromUtf16(u"a\u0000b\u007fc", 5) << QStringLiteral("a\\x00b\\x7fc");
    QTest::newRow("next line (C1)") << QString::fromUtf16(u"a\u0085b") << QStringLiteral("a\\x85b");
    QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b\u2029c") << QStringLiteral("a\\u{2028}b\\u{2029}c");
    QTest::newRow("direction override") << QString::fromUtf16(u"exe.\u202Etxt") << QStringLiteral("exe.\\u{202e}txt");
    QTest::newRow("plain text stays") << QString::fromUtf16(u"课程 \"quoted\" back\\slash") << QString();
}

// Whoever wrote a message's text (a page, a server, a file name), it is one
// line of the file, and so on standard error.
void TestLogging::everyMessageStaysOneLine()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    const QString expected = written.isNull() ? message : written;
    QTemporaryDir root;
    const QtMessageHandler testLibrary = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testLibrary);
    Logging::install();
    QVERIFY(Logging::startFile(root.path()));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
    qCWarning(lcTestHttp).noquote() << message;
    Logging::stopFile();
    qInstallMessageHandler(testLibrary);

    const QStringList lines = fileLines(root.filePath(QStringLiteral("Zel.log")));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QStringLiteral(" W zel.http: ") + expected), qPrintable(lines.first()));
}

// A page that floods its console fills at most a quarter of each file, so
// the client's own history stays: six lines of 1.1 MB and then thousands
// of 2 KiB ones, with files of 1 MiB, four older ones kept.
void TestLogging::pageNoiseNeverPushesOutTheClientsLines()
{
    QTemporaryDir root;
    // Megabytes of noise: the file is what counts, not standard error.
    const QtMessageHandler testLibrary =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Logging::install();
    QVERIFY(Logging::startFile(root.path()));
    qCDebug(lcCore) << "client history";
    const QString huge(1100 * 1000, QLatin1Char('x'));
    for (int i = 0; i < 6; ++i)
        qCWarning(lcTestPage).noquote() << huge;
    const QString line(2000, QLatin1Char('y'));
    for (int i = 0; i < 3000; ++i) {
        if (i % 2)
            qCWarning(lcTestPage).noquote() << line;
        else
            qCWarning(lcTestEngineConsole).noquote() << line;
        // Slower than the writer: what is measured is the share, not the queue.
        if (i % 200 == 0)
            QTest::qWait(20);
    }
    qCDebug(lcCore) << "client after the flood";
    Logging::stopFile();
    qInstallMessageHandler(testLibrary);

    QStringList all;
    for (int n = LogFile::defaultOlderFiles; n >= 0; --n) {
        const QString path = n == 0 ? root.filePath(QStringLiteral("Zel.log"))
                                    : root.filePath(QStringLiteral("Zel.%1.log").arg(n));
        QFile file(path);
        if (file.exists())
            QVERIFY2(file.size() <= LogFile::defaultMaxFileBytes, qPrintable(path));
        qint64 pageBytes = 0;
        const QStringList lines = fileLines(path);
        for (const QString &l : lines) {
            if (l.contains(QLatin1String(" zel.page: ")) || l.contains(QLatin1String(" js: ")))
                pageBytes += l.toUtf8().size() + 1;
        }
        QVERIFY2(pageBytes <= LogFile::defaultMaxFileBytes / LogFile::pageShareDivisor, qPrintable(QStringLiteral("%1: %2 page bytes").arg(path).arg(pageBytes)));
        all += lines;
    }
    QCOMPARE(all.filter(QStringLiteral("zel.core: client history")).size(), 1);
    QCOMPARE(all.filter(QStringLiteral("zel.core: client after the flood")).size(), 1);
    QVERIFY(!all.filter(QStringLiteral("the pages' share of this file is full")).isEmpty());
    // Nothing was lost to the queue: the share held the flood back, not the disk.
    QVERIFY(all.filter(QStringLiteral("did not keep up")).isEmpty());
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
