/*
 * Runs the client's update check against a local server with prepared answers and checks the
 * outcome: an offer through showUpdaterWidget or a dismissal through destructUpdateWidget.
 * Creating an Updater starts its check, so a test sets the options and the response first, then
 * makes the object and waits for its signals. The options, the server's response and
 * latestVersionNum outlive a single Updater, which is why init() resets them before each row.
 * Other tests take the schedule that asks for repeated checks, and the move of an earlier download
 * into the cache folder.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

#include "appoption.h"
#include "constants.h"
#include "deployment_config.h"
#include "faultserver.h"
#include "peakmemory.h"
#include "installerfixture.h"
#include "logcapture.h"
#include "servicerouting.h"
#include "updater.h"
#include "updateschedule.h"

namespace {

// ZEL_API_ORIGIN and ZEL_API_ORIGIN_TEST of this test's environment.
const char *const productionHost = "api.prod.invalid";
// Names under .invalid never resolve, so a request reaches the local server only through the
// routing that initTestCase installs. requestTarget then reads from the request which of the two
// hosts was meant.
const char *const testHost = "api.test.invalid";

// Gives the JSON body alone; the callers pad it, compress it or wrap it in an HTTP response. The
// version is a QJsonValue so that a row can also pass null or a number.
QByteArray offer(const QString &url, const QString &type, const QString &md5, const QJsonValue &version)
{
    return UpdateOffer::answer(UpdateOffer::result(type, url, md5, version));
}

} // namespace

// One server and one home serve the whole run. The number of requests therefore keeps growing, and
// a test that counts them compares with the number it found at its start.
class tst_Updater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void requestTarget_data();
    void requestTarget();
    void answers_data();
    void answers();
    void oversizedAnswerIsNoOffer_data();
    void oversizedAnswerIsNoOffer();
    void silentServer();
    void versionWaitingForTheNextStart();
    void earlierDownloadMovesToTheCache_data();
    void earlierDownloadMovesToTheCache();
    void checksThroughTheRun();
    void intervalSetting_data();
    void intervalSetting();
    void spreadOnlyLengthens();

private:
    void writeOptions(const QJsonObject &options);

    QTemporaryDir m_home;
    FaultServer m_server;
};

void tst_Updater::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Set before the first Updater exists, because its folders derive from the home; answers()
    // expects the update folder below this path.
    qputenv("HOME", m_home.path().toLocal8Bit());
    // The cache folder's default, under the home.
    qunsetenv("XDG_CACHE_HOME");
    QVERIFY(m_server.listen());
    // Needs the port, which is known only once the server listens.
    ServiceRouting::install(m_server.port());
    // Guards the build's own setting: with another host built in, the comparisons in requestTarget
    // would fail for a reason that has nothing to do with the option.
    QVERIFY(packageApiUrl.contains(QLatin1String(productionHost)));
}

void tst_Updater::cleanupTestCase()
{
    // init() writes an options file before each row, so one is still there after the last.
    QFile::remove(AppOption::filePath());
}

void tst_Updater::init()
{
    // No offer in these tests carries this version. A row that still finds it afterwards shows
    // that the answer was dropped before its version was taken over.
    latestVersionNum = QStringLiteral("1.0.0");
    writeOptions(QJsonObject{});
    // An answer without a link, so a test that sets no response of its own ends in a dismissal.
    // requestTarget counts on that.
    m_server.setResponse(FaultServer::response(200, "OK", {}, offer(QStringLiteral(""), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""))));
}

// Writing the file is followed by init() so that AppOption takes up the new options within the
// running process.
void tst_Updater::writeOptions(const QJsonObject &options)
{
    QVERIFY(AppOption::writeFile(options));
    AppOption::init();
}

// Only the exact string "1" leads to the test host. "true" and " 1" are near misses that have to
// stay with production, like a missing option.
void tst_Updater::requestTarget_data()
{
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QString>("host");
    QTest::newRow("1") << QJsonObject{{QStringLiteral("dev_en_on"), QStringLiteral("1")}} << testHost;
    QTest::newRow("0") << QJsonObject{{QStringLiteral("dev_en_on"), QStringLiteral("0")}} << productionHost;
    QTest::newRow("true") << QJsonObject{{QStringLiteral("dev_en_on"), QStringLiteral("true")}} << productionHost;
    QTest::newRow("blank and 1") << QJsonObject{{QStringLiteral("dev_en_on"), QStringLiteral(" 1")}} << productionHost;
    QTest::newRow("no option") << QJsonObject{} << productionHost;
}

void tst_Updater::requestTarget()
{
    QFETCH(QJsonObject, options);
    QFETCH(QString, host);
    writeOptions(options);
    const int before = m_server.requests().size();

    Updater updater;
    // Connecting after the constructor is early enough, since the answer comes in only while the
    // event loop runs, which here begins with wait().
    QSignalSpy done(&updater, &Updater::destructUpdateWidget);
    QVERIFY(done.wait(10000));

    QCOMPARE(m_server.requests().size(), before + 1);
    const FaultServer::Request request = m_server.requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(request.body.isEmpty());
    // The request line carries a full URL, so the host the client meant can be read here although
    // the connection went to the local server.
    const QUrl target(QString::fromLatin1(request.target));
    QCOMPARE(target.host(), host);
    QCOMPARE(target.path(), QStringLiteral("/live/user/package"));
    const QList<QPair<QString, QString>> items = QUrlQuery(target).queryItems();
    // Comparing the whole list fixes the order and number of the parameters too: an additional one
    // would fail.
    QCOMPARE(items, (QList<QPair<QString, QString>>{{QStringLiteral("versionNum"), QStringLiteral(ZEL_CLIENT_VERSION)}, {QStringLiteral("systemType"), QStringLiteral(ZEL_UPDATE_PLATFORM_CODE)}}));
#ifndef Q_OS_WIN
    // "0" asks for the Windows installer.
    QVERIFY(QLatin1String(ZEL_UPDATE_PLATFORM_CODE) != QLatin1String("0"));
#endif
}

// The type and version columns say what is held afterwards, for refused answers too, and so show
// how far an answer got. An HTTP error leaves no type and "1.0.0"; a bad version leaves the
// offered type but "1.0.0"; a bad link or digest leaves both the offered type and the offered
// version.
void tst_Updater::answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version");
    // The version in the installer's name ("-": none offered).
    QTest::addColumn<QString>("installer");

    const QString url = QStringLiteral("https://dl.zel.example/Zel_Installer.exe");
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto ok = [](const QByteArray &body) { return FaultServer::response(200, "OK", {}, body); };

    // An empty link means that there is nothing to offer. The type and the empty version are taken
    // over all the same, so "1.0.0" is gone afterwards.
    QTest::newRow("nothing offered") << ok(offer(QStringLiteral(""), QStringLiteral("tip"), QStringLiteral(""), QStringLiteral(""))) << false << QStringLiteral("tip") << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("force") << ok(offer(url, QStringLiteral("force"), md5, QStringLiteral("2.0.1"))) << true << QStringLiteral("force") << QStringLiteral("2.0.1")
                           << "2.0.1";
    // The updater does not judge the type: "beta" comes out of the signal and updateType() just as
    // the service sent it.
    QTest::newRow("unknown type passed on") << ok(offer(url, QStringLiteral("beta"), md5, QStringLiteral("2.0.1"))) << true << QStringLiteral("beta") << QStringLiteral("2.0.1")
                                            << "2.0.1";
    // Plain http counts as a web link, also with a numeric address and a port.
    QTest::newRow("http link") << ok(offer(QStringLiteral("http://127.0.0.1:1/x.exe"), QStringLiteral("tip"), md5, QStringLiteral("2.0.1"))) << true << QStringLiteral("tip")
                               << "2.0.1" << "2.0.1";
    // Two characters fewer than the limit plus "-1" give exactly the 64 allowed, and show that
    // letters and a hyphen may appear. The row with 65 characters tests the other side of the
    // bound.
    const QString longest = QString(Updater::maxVersionLength - 2, QLatin1Char('a')) + QStringLiteral("-1");
    QTest::newRow("64 characters") << ok(offer(url, QStringLiteral("tip"), md5, longest)) << true << QStringLiteral("tip")
                                   << longest << longest;
    // Without a version the offer still goes out, under the name without one.
    QTest::newRow("version missing") << ok(offer(url, QStringLiteral("tip"), md5, QJsonValue())) << true << QStringLiteral("tip") << QStringLiteral("")
                                     << "-";
    QTest::newRow("version empty") << ok(offer(url, QStringLiteral("force"), md5, QStringLiteral(""))) << true << QStringLiteral("force") << QStringLiteral("")
                                   << "-";
    // The number 3 is not turned into "3"; it counts as no version.
    QTest::newRow("version not a string") << ok(offer(url, QStringLiteral("tip"), md5, 3)) << true << QStringLiteral("tip") << QStringLiteral("")
                                          << "-";

    // The replacement works only while "message" is the first key and stands right behind the
    // brace. Were that to change, the body would remain a valid offer and the row would fail.
    QByteArray stat0 = offer(url, QStringLiteral("force"), md5, QStringLiteral("2.0.1"));
    stat0.replace("{\"message\"", "{\"stat\":0,\"message\"");
    QTest::newRow("stat 0 with a URL") << ok(stat0) << false << "" << "1.0.0" << "";
    // The body is a complete offer, so it is the status alone that refuses it.
    QTest::newRow("HTTP error") << FaultServer::response(500, "Internal Server Error", {}, offer(url, QStringLiteral("force"), md5, QStringLiteral("2.0.1")))
                                << false << "" << "1.0.0" << "";
    // Nothing can be read from this answer, so the type and version stay as they were.
    QTest::newRow("not JSON") << ok("<html>maintenance</html>") << false << "" << "1.0.0" << "";
    // This one does parse, unlike the row above. The fields missing from the array read as empty,
    // which replaces "1.0.0" by an empty version.
    QTest::newRow("result not an object") << ok("{\"result\":[1,2]}") << false << "" << "" << "";
    // A link that is a number reads as no link, while the type and version beside it are still
    // taken over.
    QTest::newRow("updateUrl not a string")
        << ok("{\"result\":{\"updateUrl\":5,\"updateType\":\"tip\",\"versionNum\":\"2.0.1\"}}") << false << "tip"
        << "2.0.1" << "";

    // Refused offers: the version would become a path, or the link is not a web link.
    QTest::newRow("version with a slash") << ok(offer(url, QStringLiteral("tip"), md5, QStringLiteral("../../evil"))) << false << QStringLiteral("tip") << QStringLiteral("1.0.0") << QStringLiteral("");
    QTest::newRow("version with a backslash") << ok(offer(url, QStringLiteral("tip"), md5, QStringLiteral("1\\2"))) << false << QStringLiteral("tip") << QStringLiteral("1.0.0") << QStringLiteral("");
    // Dots are fine within a version such as "2.0.1", but this one as a path would name the parent
    // folder.
    QTest::newRow("version with dots only") << ok(offer(url, QStringLiteral("tip"), md5, QStringLiteral(".."))) << false << QStringLiteral("tip") << QStringLiteral("1.0.0") << QStringLiteral("");
    QTest::newRow("version with a blank") << ok(offer(url, QStringLiteral("tip"), md5, QStringLiteral("2.0 beta"))) << false << QStringLiteral("tip") << QStringLiteral("1.0.0") << QStringLiteral("");
    QTest::newRow("version of 65 characters") << ok(offer(url, QStringLiteral("tip"), md5, QString(Updater::maxVersionLength + 1, QLatin1Char('1')))) << false << QStringLiteral("tip")
                                              << "1.0.0" << "";
    // The two bytes are the UTF-8 form of one accented letter: a letter in Unicode, yet refused
    // because only ASCII ones are allowed.
    QTest::newRow("version with non-ASCII letters") << ok(offer(url, QStringLiteral("tip"), md5, QString::fromUtf8("2.0.1\xc3\xa9")))
                                                    << false << "tip" << "1.0.0" << "";
    // The scheme is judged after the version has been taken over, hence "2.0.1" here and not
    // "1.0.0".
    QTest::newRow("file link") << ok(offer(QStringLiteral("file:///etc/passwd"), QStringLiteral("force"), md5, QStringLiteral("2.0.1"))) << false << QStringLiteral("force")
                               << "2.0.1" << "";
    QTest::newRow("ftp link") << ok(offer(QStringLiteral("ftp://dl.zel.example/x.exe"), QStringLiteral("force"), md5, QStringLiteral("2.0.1"))) << false << QStringLiteral("force")
                              << "2.0.1" << "";
    // The digest is checked before anything is fetched: one that can never
    // match refuses the offer; the case of its digits does not matter.
    QTest::newRow("digest in upper case") << ok(offer(url, QStringLiteral("force"), md5.toUpper(), QStringLiteral("2.0.1"))) << true
                                          << QStringLiteral("force") << "2.0.1" << "2.0.1";
    QTest::newRow("digest empty") << ok(offer(url, QStringLiteral("force"), QString(), QStringLiteral("2.0.1"))) << false
                                  << QStringLiteral("force") << "2.0.1" << "";
    QTest::newRow("digest a digit short") << ok(offer(url, QStringLiteral("force"), md5.left(31), QStringLiteral("2.0.1"))) << false
                                          << QStringLiteral("force") << "2.0.1" << "";
    // 31 digits and a "g" keep the right length of 32, so only the last character can be the
    // reason for the refusal.
    QTest::newRow("digest not hexadecimal") << ok(offer(url, QStringLiteral("force"), md5.left(31) + QLatin1Char('g'), QStringLiteral("2.0.1")))
                                            << false << QStringLiteral("force") << "2.0.1" << "";
    // 64 valid hexadecimal digits: here only the length is wrong.
    QTest::newRow("digest of SHA-256's length") << ok(offer(url, QStringLiteral("force"), md5 + md5, QStringLiteral("2.0.1"))) << false
                                                << QStringLiteral("force") << "2.0.1" << "";
    // The third slash begins the path, so the scheme is accepted but the host is empty.
    QTest::newRow("no host") << ok(offer(QStringLiteral("http:///x.exe"), QStringLiteral("force"), md5, QStringLiteral("2.0.1"))) << false << QStringLiteral("force") << QStringLiteral("2.0.1") << QStringLiteral("");
}

void tst_Updater::answers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, offered);
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, installer);
    // Has to come before the Updater below, whose creation starts the request.
    m_server.setResponse(answer);

    Updater updater;
    QSignalSpy shown(&updater, &Updater::showUpdaterWidget);
    QSignalSpy dismissed(&updater, &Updater::destructUpdateWidget);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() + dismissed.count() > 0, 10000);
    // Exactly one outcome, once.
    QTest::qWait(100);
    QCOMPARE(shown.count() + dismissed.count(), 1);
    QCOMPARE(shown.count(), offered ? 1 : 0);

    // Checked for refused answers too, before the return below: the rows differ in what a refusal
    // leaves behind.
    QCOMPARE(latestVersionNum, version);
    QCOMPARE(updater.updateType(), type);
    if (!offered)
        return;
    const QList<QVariant> args = shown.first();
    QCOMPARE(args.at(0).toString(), type);
    // The column holds the whole HTTP response, so the JSON starts four bytes after the start of
    // the blank line that ends the header. Reading the expected link and digest from it spares the
    // rows two more columns.
    const QJsonObject result = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                                   .object().value(QStringLiteral("result")).toObject();
    QCOMPARE(args.at(1).toStringList(), QStringList{result.value(QStringLiteral("updateUrl")).toString()});
    QCOMPARE(args.at(2).toString(), m_home.path() + QStringLiteral("/.cache/Zel/update/"));
    // The digest is kept as sent: the row in upper case expects upper case back, although case
    // does not matter for its validity.
    QCOMPARE(updater.fileMd5(), result.value(QStringLiteral("file_md5")).toString());
    // The mark "-" tells an offer without a version from no offer at all. Outside Windows, "2.0.1"
    // expects a name like zel_2.0.1_amd64.deb, and "-" one like zel__amd64.deb, with nothing
    // between the underscores.
    const QString named = installer == QLatin1String("-") ? QString() : installer;
#ifdef Q_OS_WIN
    QCOMPARE(updater.installerName(), QStringLiteral("Zel_Installer_V%1.exe").arg(named));
#else
    // The Debian package's own name: package, version, architecture.
    const QRegularExpression deb(QStringLiteral("^zel_%1_[a-z0-9]+\\.deb$").arg(QRegularExpression::escape(named)));
    QVERIFY2(deb.match(updater.installerName()).hasMatch(), qPrintable(updater.installerName()));
#endif
}

void tst_Updater::oversizedAnswerIsNoOffer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("offered");

    const QString url = QStringLiteral("https://dl.zel.example/Zel_Installer.exe");
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // A valid offer padded to `size` bytes with blanks inside its JSON.
    auto padded = [&](int size) {
        QByteArray body = offer(url, QStringLiteral("force"), md5, QStringLiteral("2.0.1"));
        // Position 1 is just behind the opening brace, where JSON ignores blanks, so the offer
        // stays valid while the body gets exactly the wanted size. The size must not be smaller
        // than the unpadded body.
        body.insert(1, QByteArray(size - body.size(), ' '));
        return body;
    };
    const int limit = int(Updater::maxAnswerBytes);
    // The bound is inclusive: 1048576 bytes still pass, and the next row is refused for a single
    // byte more.
    QTest::newRow("exactly 1 MiB") << FaultServer::response(200, "OK", {}, padded(limit)) << true;
    QTest::newRow("1 MiB and a byte") << FaultServer::response(200, "OK", {}, padded(limit + 1)) << false;
    QTest::newRow("8 MiB") << FaultServer::response(200, "OK", {}, padded(8 * limit)) << false;
    // With no length in the header the body ends when the connection closes. Its size is not
    // announced and has to be noticed while the data arrives.
    QTest::newRow("8 MiB without a length")
        << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + padded(8 * limit) << false;
    // Compressed: the bound is on what the body inflates to.
    const FaultServer::Header gzipped{"Content-Encoding", "gzip"};
    // Inflates to exactly the limit and is still an offer, so compression by itself is no reason
    // to refuse.
    QTest::newRow("gzip, under the bound")
        << FaultServer::response(200, "OK", {gzipped}, FaultServer::gzip(padded(limit))) << true;
    QTest::newRow("gzip, a byte over")
        << FaultServer::response(200, "OK", {gzipped}, FaultServer::gzip(padded(limit + 1))) << false;
    // 1024 times the limit of 1 MiB makes 1 GiB once inflated. A length is announced here, but it
    // is that of the small compressed body and says nothing about this.
    QTest::newRow("gzip bomb, 1 GiB from 1 MiB")
        << FaultServer::response(200, "OK", {gzipped},
                                 FaultServer::gzip(offer(url, QStringLiteral("force"), md5, QStringLiteral("2.0.1")),
                                                   qint64(1024) * limit))
        << false;
    // 256 MiB inflated, with no length announced. The refusal alone does not pass this row: the
    // bound on the peak memory in the test below has to hold as well.
    QTest::newRow("gzip bomb without a length")
        << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n"
               + FaultServer::gzip(QByteArray("{\"result\":{\"updateUrl\":\""), qint64(256) * limit)
        << false;
    // The first 40 bytes are not a whole gzip stream. The offer inside is small, so this is
    // refused as broken and not for its size.
    QTest::newRow("gzip cut short")
        << FaultServer::response(200, "OK", {gzipped},
                                 FaultServer::gzip(offer(url, QStringLiteral("force"), md5, QStringLiteral("2.0.1"))).left(40))
        << false;
}

// An answer over 1 MiB is no offer and is never parsed: nothing of it is kept.
void tst_Updater::oversizedAnswerIsNoOffer()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, offered);
    m_server.setResponse(answer);
    // Lines of an earlier row could contain "updateUrl" too and would spoil the check below.
    LogCapture::clear();
    LogCapture::install();
    // The process's peak from here on: nothing of an answer beyond the
    // bound may be held, inflated or not.
    const qint64 before = peakResidentKiB(true);

    Updater updater;
    QSignalSpy shown(&updater, &Updater::showUpdaterWidget);
    QSignalSpy dismissed(&updater, &Updater::destructUpdateWidget);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() + dismissed.count() > 0, 10000);
    // Leaves time for a second signal, which would break the rule of one outcome for each check.
    QTest::qWait(100);
    LogCapture::uninstall();
    QCOMPARE(shown.count() + dismissed.count(), 1);
    QCOMPARE(shown.count(), offered ? 1 : 0);
    // The response line shows the decoded answer only when it was parsed.
    QCOMPARE(LogCapture::texts().filter(QStringLiteral("updateUrl")).isEmpty(), !offered);
    // A refused answer leaves no type, and the version is still the one from init().
    QCOMPARE(updater.updateType(), offered ? QStringLiteral("force") : QString());
    QCOMPARE(latestVersionNum, offered ? QStringLiteral("2.0.1") : QStringLiteral("1.0.0"));
    // Read without starting the peak anew, so the difference is what this check added at its
    // highest point. The row's own bytes were fetched before the first reading.
    const qint64 grown = peakResidentKiB(false) - before;
    QVERIFY2(grown < floodGrowthBoundKiB, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
}

// The check gives up after its 5 s limit: not at once, and well before 10 s.
void tst_Updater::silentServer()
{
    m_server.setSilent();
    QElapsedTimer clock;
    clock.start();
    Updater updater;
    QSignalSpy shown(&updater, &Updater::showUpdaterWidget);
    QSignalSpy dismissed(&updater, &Updater::destructUpdateWidget);
    // Waits well beyond the limit, so that a check giving up late is still measured and its time
    // printed below.
    QVERIFY(dismissed.wait(15000));
    const qint64 elapsed = clock.elapsed();
    // The bounds leave room around the 5 s: half a second for a timer that fires early, three
    // seconds for a busy machine.
    QVERIFY2(elapsed >= 4500 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    QCOMPARE(shown.count(), 0);
}

void tst_Updater::versionWaitingForTheNextStart()
{
    // Installed beside the running client, it waits in the program folder:
    // offered again, it is not downloaded and installed a second time; a
    // newer one is.
    const QString pending = QCoreApplication::applicationDirPath() + QStringLiteral("/pending");
    QVERIFY(QDir().mkpath(pending));
    QFile marker(pending + QStringLiteral("/ready"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("version=2.0.1\r\n");
    // Closed at once so that the marker is on disk before the first Updater looks for it.
    marker.close();
    const QString url = QStringLiteral("https://dl.zel.example/Zel_Installer.exe");
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The marker stays the same for both rounds. "2.0.1" equals it and ends without an offer;
    // "2.0.2" differs and is shown.
    for (const QString &version : {QStringLiteral("2.0.1"), QStringLiteral("2.0.2")}) {
        m_server.setResponse(FaultServer::response(200, "OK", {}, offer(url, QStringLiteral("silence"), md5, version)));
        Updater updater;
        QSignalSpy shown(&updater, &Updater::showUpdaterWidget);
        QSignalSpy dismissed(&updater, &Updater::destructUpdateWidget);
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() + dismissed.count() > 0, 10000);
        QCOMPARE(shown.count(), version == QLatin1String("2.0.1") ? 0 : 1);
    }
    // This folder lies beside the test program and not in the temporary home. Left there, it would
    // silence the offer of "2.0.1" that the next test waits for.
    QVERIFY(QDir(pending).removeRecursively());
}

// Old entries are relative to ~/ZEL, new ones to the cache's update folder. In the first row
// "@.prepare" is in neither list afterwards: it is deleted, not moved.
void tst_Updater::earlierDownloadMovesToTheCache_data()
{
    QTest::addColumn<QStringList>("oldFiles");
    QTest::addColumn<QStringList>("newFiles");
    // What is left in ~/ZEL afterwards, and in the cache's update folder.
    QTest::addColumn<QStringList>("oldAfter");
    QTest::addColumn<QStringList>("newAfter");
    // "@": the offered file's name; "@part": its bytes are "part".
    QTest::newRow("part moves, the folders go")
        << QStringList{QStringLiteral("update/@"), QStringLiteral("update/@.prepare")} << QStringList() << QStringList() << QStringList{QStringLiteral("@")};
    // Nothing is overwritten: the part in the cache stays, and the older one is left where it was.
    QTest::newRow("one already in the cache stays")
        << QStringList{QStringLiteral("update/@")} << QStringList{QStringLiteral("@")} << QStringList{QStringLiteral("update/@")} << QStringList{QStringLiteral("@")};
    // Only folders that have become empty go. The update folder does, while notes.txt keeps ~/ZEL.
    QTest::newRow("other files keep the folder")
        << QStringList{QStringLiteral("update/@"), QStringLiteral("notes.txt")} << QStringList() << QStringList{QStringLiteral("notes.txt")} << QStringList{QStringLiteral("@")};
#ifndef Q_OS_WIN
    // These cannot be continued on this platform, so they are deleted and not moved, whatever
    // their version; the second even has the offered one.
    QTest::newRow("Windows installers go")
        << QStringList{QStringLiteral("update/Zel_Installer_V1.0.2.exe"), QStringLiteral("update/Zel_Installer_V2.0.1.exe.prepare")} << QStringList()
        << QStringList() << QStringList();
#endif
    QTest::newRow("nothing there") << QStringList() << QStringList() << QStringList() << QStringList();
}

// A client that kept its downloads in ~/ZEL/update left a part there: the
// next one goes on with it in the cache folder and leaves no empty ~/ZEL.
void tst_Updater::earlierDownloadMovesToTheCache()
{
    QFETCH(QStringList, oldFiles);
    QFETCH(QStringList, newFiles);
    QFETCH(QStringList, oldAfter);
    QFETCH(QStringList, newAfter);
    m_server.setResponse(FaultServer::response(200, "OK", {}, offer(QStringLiteral("https://dl.zel.example/x"), QStringLiteral("tip"),
                                                                       QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("2.0.1"))));
    const QString oldDir = m_home.path() + QStringLiteral("/ZEL");
    const QString newDir = m_home.path() + QStringLiteral("/.cache/Zel/update");
    QDir(oldDir).removeRecursively();
    QDir(newDir).removeRecursively();

    // The offered name is only known from the offer: each file is written
    // once the updater has it, right before it moves anything.
    Updater updater;
    QSignalSpy shown(&updater, &Updater::showUpdaterWidget);
    // installerName() depends on the offered version, so it is read only after the offer has come.
    QVERIFY(shown.wait(10000));
    const QString name = updater.installerName();
    // Works on a copy, because replace() changes the string it is called on. "update/@.prepare"
    // becomes the installer's name with ".prepare" behind it, in the update folder.
    auto expand = [&name](const QString &entry) { return QString(entry).replace(QLatin1Char('@'), name); };
    // Emptied once more, so that only this row's files are there, whatever the handling of the
    // offer did to the folders.
    QDir(oldDir).removeRecursively();
    QDir(newDir).removeRecursively();
    for (const QString &entry : oldFiles) {
        // Makes the folder of this very entry: "update/@" needs ~/ZEL/update, "notes.txt" only
        // ~/ZEL.
        QVERIFY(QDir().mkpath(QFileInfo(oldDir + QLatin1Char('/') + expand(entry)).path()));
        QFile file(oldDir + QLatin1Char('/') + expand(entry));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old part");
    }
    for (const QString &entry : newFiles) {
        QVERIFY(QDir().mkpath(newDir));
        QFile file(newDir + QLatin1Char('/') + expand(entry));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Other bytes than in the old file, so that the last check can tell which of the two has
        // survived.
        file.write("new part");
    }

    // Called directly, with the files now in place under the right name. The old folder is given
    // with its "update", the new one as it is.
    Updater::adoptOldDownload(oldDir + QStringLiteral("/update"), newDir, name);

    // Lists files in subfolders and hidden ones too, as relative paths. They are sorted because
    // the iterator promises no order. A folder that does not exist gives an empty list.
    auto listing = [](const QString &dir) {
        QStringList found;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(dir).relativeFilePath(it.next());
        found.sort();
        return found;
    };
    QStringList expectedOld;
    for (const QString &entry : oldAfter)
        expectedOld << expand(entry);
    expectedOld.sort();
    QStringList expectedNew;
    for (const QString &entry : newAfter)
        expectedNew << expand(entry);
    QCOMPARE(listing(oldDir), expectedOld);
    QCOMPARE(listing(newDir), expectedNew);
    // The listing names files only and would also be empty for a bare folder, so the folder itself
    // is asked for.
    if (oldAfter.isEmpty())
        QVERIFY(!QFileInfo::exists(oldDir));
    // The part keeps its bytes; one already in the cache wins.
    if (!newAfter.isEmpty())
        QCOMPARE(TestFiles::readFile(newDir + QLatin1Char('/') + name), newFiles.isEmpty() ? QByteArray("old part") : QByteArray("new part"));
}

// The window's part: one Updater for each due check, as the dialog makes
// one. The service fails first; the network's return brings the next check
// long before the pause after a failure would; the same version later is
// let be, a newer one is offered.
void tst_Updater::checksThroughTheRun()
{
    const QString url = QStringLiteral("https://dl.zel.example/Zel_Installer.exe");
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto offering = [&](const QString &version) {
        return FaultServer::response(200, "OK", {}, offer(url, QStringLiteral("tip"), md5, version));
    };
    m_server.setResponse(FaultServer::response(503, "Service Unavailable", {}, "down"));
    LogCapture::install();

    // Four seconds: a floor of 1 s, and a pause of 4 s after a failure.
    UpdateSchedule schedule(4000, nullptr);
    // The updaters below are made without arguments; current() is the way to this schedule for
    // code that was not handed it.
    QCOMPARE(UpdateSchedule::current(), &schedule);
    // A quarter of the interval of 4000 ms.
    QCOMPARE(schedule.floorMsec(), qint64(1000));
    std::unique_ptr<Updater> updater;
    QStringList shown;
    int dismissed = 0;
    // Assigning a new Updater destroys the one before it. The lambdas refer to locals of this
    // function, and the senders are locals too, so the connections end together with them.
    connect(&schedule, &UpdateSchedule::checkDue, this, [&] {
        updater = std::make_unique<Updater>();
        // Notes the global version at the moment of the signal, which shows that it is set before
        // the offer goes out.
        connect(updater.get(), &Updater::showUpdaterWidget, this, [&] { shown << latestVersionNum; });
        connect(updater.get(), &Updater::destructUpdateWidget, this, [&] { ++dismissed; });
    });
    const int before = m_server.requests().size();
    schedule.start();
    // The answer 503 ends in a dismissal, so the failed check is the first one counted here.
    QTRY_COMPARE(dismissed, 1);

    m_server.setResponse(offering(QStringLiteral("2.0.0")));
    schedule.networkReturned();
    // 2500 ms lie above the floor of 1 s and below the pause of 4 s after a failure, so only the
    // network's return can bring this request in time.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requests().size(), before + 2, 2500);
    QTRY_COMPARE(shown, QStringList{QStringLiteral("2.0.0")});

    const int seenBefore = LogCapture::count(QStringLiteral("Updater: version \"2.0.0\" was offered already in this run"));
    // The server still offers "2.0.0". The third check comes by itself after 4 s and a spread of
    // at most an eighth, 4.5 s in all, and ends in a dismissal.
    QTRY_COMPARE_WITH_TIMEOUT(dismissed, 2, 8000);
    QCOMPARE(m_server.requests().size(), before + 3);
    QCOMPARE(shown.size(), 1);
    // The log line tells the reason: the version was known already, and the check did not simply
    // fail again.
    QCOMPARE(LogCapture::count(QStringLiteral("Updater: version \"2.0.0\" was offered already in this run")), seenBefore + 1);

    m_server.setResponse(offering(QStringLiteral("2.0.1")));
    QTRY_COMPARE_WITH_TIMEOUT(shown, (QStringList{QStringLiteral("2.0.0"), QStringLiteral("2.0.1")}), 8000);
    // Every check but the failed one came at the interval or later.
    QCOMPARE(m_server.requests().size(), before + 4);
}

// The setting is in seconds, the result in milliseconds: "30" gives 30000. A positive number that
// is too small is raised to the minimum, while zero, a negative number or a word gives the
// default.
void tst_Updater::intervalSetting_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<qint64>("interval");
    QTest::newRow("none") << QByteArray() << UpdateSchedule::defaultIntervalMsec;
    QTest::newRow("30 s") << QByteArray("30") << qint64(30000);
    QTest::newRow("below the minimum") << QByteArray("1") << UpdateSchedule::minIntervalMsec;
    QTest::newRow("zero") << QByteArray("0") << UpdateSchedule::defaultIntervalMsec;
    QTest::newRow("negative") << QByteArray("-60") << UpdateSchedule::defaultIntervalMsec;
    QTest::newRow("words") << QByteArray("hourly") << UpdateSchedule::defaultIntervalMsec;
}

void tst_Updater::intervalSetting()
{
    QFETCH(QByteArray, setting);
    QFETCH(qint64, interval);
    // The row "none" passes a null array, which stands for a variable that is not set at all.
    if (setting.isNull())
        qunsetenv("ZEL_UPDATE_CHECK_INTERVAL");
    else
        qputenv("ZEL_UPDATE_CHECK_INTERVAL", setting);
    QCOMPARE(UpdateSchedule::configuredIntervalMsec(), interval);
    // The environment belongs to the whole process, so the setting must not reach what runs after
    // this row.
    qunsetenv("ZEL_UPDATE_CHECK_INTERVAL");
}

void tst_Updater::spreadOnlyLengthens()
{
    // Never sooner than the interval: the spread only adds, an eighth at most.
    QRandomGenerator random(7);
    // Starts above the longest delay allowed, as high starts below the shortest, so the first draw
    // replaces both.
    qint64 low = UpdateSchedule::defaultIntervalMsec * 2;
    qint64 high = 0;
    for (int i = 0; i < 2000; ++i) {
        const qint64 delay = UpdateSchedule::spread(UpdateSchedule::defaultIntervalMsec, &random);
        low = std::min(low, delay);
        high = std::max(high, delay);
    }
    QVERIFY(low >= UpdateSchedule::defaultIntervalMsec);
    // An eighth is 0.125 of the interval. The last check wants the drawn delays to cover more than
    // 0.1 of it, which is four fifths of the permitted range.
    QVERIFY(high <= UpdateSchedule::defaultIntervalMsec + UpdateSchedule::defaultIntervalMsec / 8);
    // Spread, not one fixed later time.
    QVERIFY(high - low > UpdateSchedule::defaultIntervalMsec / 10);
}

// No widget is made here: spies and lambdas take the dialog's place, so an application without a
// display is enough.
QTEST_GUILESS_MAIN(tst_Updater)
#include "tst_updater.moc"
