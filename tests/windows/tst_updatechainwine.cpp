// The update chain of the real core, http, chrome and update areas, cross-
// built against Qt for Windows and run under Wine against servers on
// loopback: the check, the download with its length probe and ranges, the
// digest, and the installer started through the platform layer.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include "faultserver.h"
#include "installerfixture.h"
#include "nginxpeer.h"
#include "wineprefix.h"

// Each test publishes an offer and an installer on a loopback server, lets runChain drive
// updatechain.exe through it, and then checks evidence from several sides: the report the program
// prints, the file it saved, the record left by the program it started, and what the server was
// asked for. The Wine prefix and the site folder are set up once and shared by the tests. Before
// each test or data row, init removes the record and the update folder, so old results cannot
// satisfy a new check. The install folder is not cleared, so a test that needs it absent checks
// that first.
class tst_UpdateChainWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installerStartedWith_data();
    void installerStartedWith();
    void silenceUpdateInstallsTheClient();
    void cutTransferResumes();

private:
    // Runs the chain against the API origin while this test's event loop
    // keeps serving; its "key=value" report.
    QMultiMap<QString, QString> runChain(const QString &apiOrigin, const QStringList &arguments);
    // Reads the file again on each call, so a check that polls it sees lines as the started
    // program writes them.
    QMultiMap<QString, QString> record() const;
    static QByteArray offer(const QString &type, const QString &url, const QByteArray &file);
    static QByteArray fileBytes(const QString &path);

    // Created in initTestCase and kept for all tests, so variables set on it for one run are still
    // there for the next unless they are set again.
    std::unique_ptr<WinePrefix> m_wine;
    QString m_record;
    QString m_updateFolder;
    QString m_installFolder;
    // Document root of the nginx tests. It is not emptied between rows; each of those tests writes
    // its installer to the same path under update/.
    QTemporaryDir m_site;
};

namespace {

// Goes into both the offered versionNum and the expected file name, so the two cannot drift apart.
const char version[] = "2.0.0";

// The name the Windows client saves the offer under (this test is a Linux program).
QString windowsInstallerName()
{
    return QString::fromLatin1(ZEL_WIN32_UPDATE_FILE_PATTERN).arg(QLatin1String(version));
}

QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

QByteArray tst_UpdateChainWine::fileBytes(const QString &path)
{
    // A file that cannot be opened looks the same as an empty one. Tests therefore check that the
    // installer bytes are not empty before comparing digests; otherwise two missing files would
    // match.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray tst_UpdateChainWine::offer(const QString &type, const QString &url, const QByteArray &file)
{
    // The four values are filled in by one arg call, so a percent sign inside the URL is not taken
    // for another place marker. Nothing is escaped for JSON: type and URL must hold no quotes or
    // backslashes.
    return QStringLiteral("{\"message\":\"\",\"result\":{\"updateUrl\":\"%1\",\"updateType\":\"%2\","
                          "\"file_md5\":\"%3\",\"versionNum\":\"%4\"}}")
        .arg(url, type, md5(file), QLatin1String(version))
        .toUtf8();
}

QMultiMap<QString, QString> tst_UpdateChainWine::runChain(const QString &apiOrigin, const QStringList &arguments)
{
    // Must come before the start, because a process gets its environment when it is created.
    m_wine->setVariable(QStringLiteral("ZEL_API_ORIGIN"), apiOrigin);
    std::unique_ptr<QProcess> chain =
        m_wine->start(QStringLiteral(ZEL_WIN32QT_TEST_BIN "/updatechain.exe"), arguments);
    QElapsedTimer timer;
    timer.start();
    // Waits in 50 ms slices that run the event loop. A blocking waitForFinished would stop
    // FaultServer from answering and the chain would hang on its own server. The limit is three
    // minutes.
    while (chain->state() != QProcess::NotRunning && timer.elapsed() < 180000)
        QTest::qWait(50);
    if (chain->state() != QProcess::NotRunning) {
        // A chain past the limit is killed and waited for, so the output it gave so far can still
        // be read and reported.
        chain->kill();
        chain->waitForFinished();
    }
    const QByteArray output = chain->readAllStandardOutput();
    const QByteArray errors = chain->readAllStandardError();
    // A bad exit status only warns here. The test itself fails through the caller's check of
    // "done", and the warning, with the last 4000 bytes of the error output, explains why.
    if (chain->exitCode() != 0)
        qWarning() << "updatechain ended with" << chain->exitCode() << output << errors.right(4000);
    return parseReport(output);
}

QMultiMap<QString, QString> tst_UpdateChainWine::record() const
{
    return parseReport(fileBytes(m_record));
}

void tst_UpdateChainWine::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_INSTALLER)));
    QVERIFY(m_site.isValid());
    QVERIFY(QDir().mkpath(m_site.path() + QStringLiteral("/update")));
    m_wine = std::make_unique<WinePrefix>();
    // prepare returns an empty text on success and the reason otherwise, which QVERIFY2 then
    // prints.
    const QString failure = m_wine->prepare(false);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_record = m_wine->recordPath();
    m_updateFolder = m_wine->userFolder(QStringLiteral("ZEL/update"));
    m_installFolder = m_wine->installFolder();
}

void tst_UpdateChainWine::init()
{
    // A record left by the previous row already has its "end" line, so the wait for it would
    // succeed before the new installer had started.
    QFile::remove(m_record);
    // An installer kept from an earlier row would have the right digest even if nothing had been
    // downloaded.
    QDir(m_updateFolder).removeRecursively();
}

void tst_UpdateChainWine::installerStartedWith_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("chainArguments");
    QTest::addColumn<QStringList>("installerArguments");

    // Both unattended types must pass exactly this one argument.
    const QStringList silent{QStringLiteral("silenceInstall")};
    QTest::newRow("silence") << "silence" << QStringList() << silent;
    QTest::newRow("force") << "force" << QStringList() << silent;
    // Only the user's click on "安装" starts it, and with no argument.
    QTest::newRow("tip, after the click") << "tip" << QStringList{QStringLiteral("click")} << QStringList();
}

void tst_UpdateChainWine::installerStartedWith()
{
    QFETCH(QString, type);
    QFETCH(QStringList, chainArguments);
    QFETCH(QStringList, installerArguments);

    // The stand-in records how it was started.
    const QByteArray installer = fileBytes(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"));
    // With empty bytes the digest comparison below would also accept a file that was never saved.
    QVERIFY(!installer.isEmpty());
    const QString name = windowsInstallerName();
    QVERIFY(InstallerFixture::writeFile(m_site.path() + QStringLiteral("/update/") + name, installer));

    NginxPeer nginx;
    nginx.setDocumentRoot(m_site.path());
    const QByteArray answer = offer(type, QStringLiteral("http://127.0.0.1:PORT/update/") + name, installer);
    // The port is known only once nginx runs: the answer names it by a variable.
    nginx.addLocations(QStringLiteral("location = /live/user/package {\n"
                                      "    default_type application/json;\n"
                                      "    return 200 '%1';\n}\n")
                           .arg(QString::fromUtf8(answer).replace(QStringLiteral("PORT"), QStringLiteral("$server_port"))));
    QString error;
    QVERIFY2(nginx.start(&error), qPrintable(error));

    const QMultiMap<QString, QString> report = runChain(nginx.origin(), chainArguments);
    QCOMPARE(report.value(QStringLiteral("done")), QStringLiteral("1"));
    if (type == QLatin1String("tip"))
        QCOMPARE(report.value(QStringLiteral("ready")), QStringLiteral("安装"));

    // A missing file reads as empty bytes, whose digest differs from that of the installer, so
    // this also proves that the file was saved under the expected name.
    QCOMPARE(md5(fileBytes(m_updateFolder + QLatin1Char('/') + name)), md5(installer));
    // The chain can end before the program it started has finished writing. Waiting for "end"
    // makes sure the record read next is complete.
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    const QMultiMap<QString, QString> started = record();
    QVERIFY2(started.value(QStringLiteral("program")).endsWith(QStringLiteral("\\ZEL\\update\\") + name),
             qPrintable(started.value(QStringLiteral("program"))));
    QCOMPARE(started.value(QStringLiteral("arguments")).toInt(), installerArguments.size());
    QStringList arguments = started.values(QStringLiteral("argument"));
    // QMultiMap gives the values of one key with the latest inserted first; reversing them
    // restores the order of the command line.
    std::reverse(arguments.begin(), arguments.end());
    QCOMPARE(arguments, installerArguments);
    QCOMPARE(started.values(QStringLiteral("end")).size(), 1);

    // The probe, then the transfer as a range from 0.
    const QString log = QString::fromUtf8(fileBytes(nginx.prefixPath() + QStringLiteral("/logs/access.log")));
    QVERIFY2(log.contains(QStringLiteral("\"GET /live/user/package?versionNum=")), qPrintable(log));
    // Status 206 is the answer to a range request; a plain GET of the whole file would be logged
    // with 200.
    QVERIFY2(log.contains(QStringLiteral("\"GET /update/%1 HTTP/1.1\" 206").arg(name)), qPrintable(log));
}

void tst_UpdateChainWine::silenceUpdateInstallsTheClient()
{
    const QByteArray installer = fileBytes(QStringLiteral(ZEL_INSTALLER));
    QVERIFY(!installer.isEmpty());
    const QString name = windowsInstallerName();
    QVERIFY(InstallerFixture::writeFile(m_site.path() + QStringLiteral("/update/") + name, installer));
    // The appearance of files in this folder is the later proof of the installation, so it must
    // not exist beforehand.
    QVERIFY(!QFile::exists(m_installFolder));

    NginxPeer nginx;
    nginx.setDocumentRoot(m_site.path());
    const QByteArray answer = offer(QStringLiteral("silence"), QStringLiteral("http://127.0.0.1:PORT/update/") + name, installer);
    nginx.addLocations(QStringLiteral("location = /live/user/package {\n"
                                      "    default_type application/json;\n"
                                      "    return 200 '%1';\n}\n")
                           .arg(QString::fromUtf8(answer).replace(QStringLiteral("PORT"), QStringLiteral("$server_port"))));
    QString error;
    QVERIFY2(nginx.start(&error), qPrintable(error));

    QCOMPARE(runChain(nginx.origin(), {}).value(QStringLiteral("done")), QStringLiteral("1"));
    QCOMPARE(md5(fileBytes(m_updateFolder + QLatin1Char('/') + name)), md5(installer));

    // The client does not wait for the installer; it runs on by itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_installFolder + QStringLiteral("/uninstall.exe")), 60000);
    // uninstall.exe can appear while the installer is still writing other files, so the
    // configuration is read only once the prefix is idle.
    QVERIFY(m_wine->waitForIdle());
    QSettings config(m_installFolder + QStringLiteral("/Zel_config.ini"), QSettings::IniFormat);
    // The installed version is compared with the project's own, not with the 2.0.0 of the offer,
    // which only names the download.
    QCOMPARE(config.value(QStringLiteral("version/ver")).toString(), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(config.value(QStringLiteral("version/name")).toString(), QStringLiteral(ZEL_INSTALL_NAME));

    // The installed launcher starts the installed (stand-in) client.
    QCOMPARE(m_wine->run(WinePrefix::windowsPath(m_installFolder + QStringLiteral("/launcher.exe")), {}), 0);
    // The launcher's exit does not mean the client has finished its record, hence another wait.
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    QVERIFY2(record().value(QStringLiteral("program")).endsWith(QStringLiteral("\\AppData\\Local\\Zel_Live_Client\\Zel.exe")),
             qPrintable(record().value(QStringLiteral("program"))));
    // Compared as text, so a record without this line fails instead of counting as zero.
    QCOMPARE(record().value(QStringLiteral("arguments")), QStringLiteral("0"));
}

void tst_UpdateChainWine::cutTransferResumes()
{
    const QByteArray installer = fileBytes(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"));
    QVERIFY(installer.size() > 4096);
    const QString name = windowsInstallerName();
    // For an installer of 10000 bytes the cut is at 5000, and the client must then ask for
    // "bytes=5000-".
    const qint64 cut = installer.size() / 2;

    FaultServer server;
    QVERIFY(server.listen());
    // Here the port is known once listen has succeeded, so the offer can carry the finished URL
    // without a variable.
    const QString url = server.url(QStringLiteral("/update/") + name);
    bool cutDone = false;
    // The handler runs while runChain turns the event loop and captures by reference, so url,
    // installer and cutDone must live until the chain has ended.
    server.setHandler([&](const FaultServer::Request &request) {
        if (request.target.startsWith("/live/user/package"))
            return FaultServer::Reply{FaultServer::response(200, "OK", {{"Content-Type", "application/json"}},
                                                            offer(QStringLiteral("silence"), url, installer))};
        // The first range transfer is cut in the middle.
        const bool cutThis = !cutDone && InstallerFixture::rangeStart(request) == 0;
        if (cutThis)
            cutDone = true;
        return InstallerFixture::rangeReply(request, installer, cutThis ? cut : -1);
    });

    QCOMPARE(runChain(server.url(QString()), {}).value(QStringLiteral("done")), QStringLiteral("1"));
    // Equal digests show that the two pieces were joined without a gap or an overlap.
    QCOMPARE(md5(fileBytes(m_updateFolder + QLatin1Char('/') + name)), md5(installer));
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    QCOMPARE(record().values(QStringLiteral("argument")), QStringList{QStringLiteral("silenceInstall")});

    // After the cut the transfer asked for the rest only.
    QStringList ranges;
    // Requests for the offer are left out. A request without a Range header adds an empty entry,
    // which matches neither check below.
    for (const FaultServer::Request &request : server.requests()) {
        if (request.target.startsWith("/update/"))
            ranges << QString::fromLatin1(request.header("Range"));
    }
    QVERIFY2(ranges.contains(QStringLiteral("bytes=0-")), qPrintable(ranges.join(QLatin1Char(' '))));
    QVERIFY2(ranges.contains(QStringLiteral("bytes=%1-").arg(cut)), qPrintable(ranges.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(tst_UpdateChainWine)
#include "tst_updatechainwine.moc"
