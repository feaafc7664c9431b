// The update chain of the real core, http, chrome and update areas, cross-
// built against Qt for Windows and run under Wine against servers on
// loopback: the check, the download with its length probe and ranges, the
// digest, and the installer started through the platform layer; and the
// whole journey of an update while the old client runs, as it always does:
// the client's own dialog starts the new installer, which completes beside
// the running client, and the next start runs the new version.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include "faultserver.h"
#include "installerbuild.h"
#include "installerfixture.h"
#include "runningclient.h"
#include "signedinstaller.h"
#include "testfiles.h"
#include "wineprefix.h"

using TestFiles::readFile;
using UpdateOffer::md5Hex;

class tst_UpdateChainWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void installerStartedWith_data();
    void installerStartedWith();
    void updateWhileTheClientRuns_data();
    void updateWhileTheClientRuns();
    void cutInstallKeepsTheOldVersion();
    void cutTransferResumes();

private:
    // Runs the chain against the API origin while this test's event loop
    // keeps serving; its "key=value" report.
    QMultiMap<QString, QString> runChain(const QString &apiOrigin, const QStringList &arguments);
    QMultiMap<QString, QString> record() const;
    // Serves the offer of `installer` (saved as the update's file) on the
    // site, which the caller keeps running.
    static QString serveOffer(InstallerSite &site, const QString &type, const QByteArray &installer);
    // Installs the given installer silently, as from a download, with no
    // client running; its exit code.
    QString install(const QString &installer);
    QMap<QString, QByteArray> installedFiles(InstallerBuild::Pending pending = InstallerBuild::Pending::Included) const
    {
        return InstallerBuild::installedFiles(m_installFolder, pending);
    }

    // The installed client, running through an update.
    std::unique_ptr<RunningClient> m_client;

    std::unique_ptr<WinePrefix> m_wine;
    QString m_record;
    QString m_updateFolder;
    QString m_installFolder;
};

namespace {

// Goes into both the offered versionNum and the expected file name, so the two cannot drift apart.
const char version[] = "2.0.0";

// The name the Windows client saves the offer under (this test is a Linux program).
QString windowsInstallerName()
{
    return QString::fromLatin1(ZEL_WIN32_UPDATE_FILE_PATTERN).arg(QLatin1String(version));
}

} // namespace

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
    return parseReport(readFile(m_record));
}

void tst_UpdateChainWine::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_INSTALLER)));
    m_wine = std::make_unique<WinePrefix>();
    // The interactive installer shows its pages on the test's display.
    const QString failure = m_wine->prepare(true);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_record = m_wine->recordPath();
    m_updateFolder = m_wine->userFolder(QStringLiteral("ZEL/update"));
    m_installFolder = m_wine->installFolder();
    m_client = std::make_unique<RunningClient>(*m_wine);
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
    const QByteArray installer = readFile(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"));
    QVERIFY(!installer.isEmpty());
    const QString name = windowsInstallerName();
    InstallerSite site;
    const QString served = serveOffer(site, type, installer);
    QVERIFY2(served.isEmpty(), qPrintable(served));

    const QMultiMap<QString, QString> report = runChain(site.nginx().origin(), chainArguments);
    QCOMPARE(report.value(QStringLiteral("done")), QStringLiteral("1"));
    if (type == QLatin1String("tip"))
        QCOMPARE(report.value(QStringLiteral("ready")), QStringLiteral("安装"));

    QCOMPARE(md5Hex(readFile(m_updateFolder + QLatin1Char('/') + name)), md5Hex(installer));
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    const QMultiMap<QString, QString> started = record();
    QVERIFY2(started.value(QStringLiteral("program")).endsWith(QStringLiteral("\\ZEL\\update\\") + name),
             qPrintable(started.value(QStringLiteral("program"))));
    QCOMPARE(started.value(QStringLiteral("arguments")).toInt(), installerArguments.size());
    QStringList arguments = started.values(QStringLiteral("argument"));
    std::reverse(arguments.begin(), arguments.end());
    QCOMPARE(arguments, installerArguments);
    QCOMPARE(started.values(QStringLiteral("end")).size(), 1);

    // The probe, then the transfer as a range from 0.
    const QString log = QString::fromUtf8(readFile(site.nginx().prefixPath() + QStringLiteral("/logs/access.log")));
    QVERIFY2(log.contains(QStringLiteral("\"GET /live/user/package?versionNum=")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("\"GET /update/%1 HTTP/1.1\" 206").arg(name)), qPrintable(log));
}

QString tst_UpdateChainWine::serveOffer(InstallerSite &site, const QString &type, const QByteArray &installer)
{
    const QString path = QStringLiteral("/update/") + windowsInstallerName();
    if (installer.isEmpty() || !site.put(path, installer) || !site.answerCheck(type, path, QLatin1String(version)))
        return QStringLiteral("no installer to offer");
    QString error;
    return site.start(&error) ? QString() : error;
}

QString tst_UpdateChainWine::install(const QString &installer)
{
    QByteArray output;
    m_wine->run(QStringLiteral(ZEL_PROCESSWATCH_EXE),
                {QStringLiteral("run"), WinePrefix::windowsPath(installer), QStringLiteral("silenceInstall")}, &output);
    return parseReport(output).value(QStringLiteral("exit"));
}

void tst_UpdateChainWine::updateWhileTheClientRuns_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("chainArguments");
    // The installer's page whose default button the student presses; none
    // for the silent install.
    QTest::addColumn<QString>("page");
    QTest::newRow("silence") << "silence" << QStringList() << QString();
    QTest::newRow("tip, the student clicks and takes the installer's defaults")
        << "tip" << QStringList{QStringLiteral("click")} << "next time";
}

void tst_UpdateChainWine::updateWhileTheClientRuns()
{
    QFETCH(QString, type);
    QFETCH(QStringList, chainArguments);
    QFETCH(QString, page);

    // Version A installed; B ships a file that A did not and drops one.
    QDir(m_installFolder).removeRecursively();
    const QString older = InstallerBuild::build(
        m_wine->path(), QStringLiteral("1.0.2"),
        InstallerBuild::withVersionFile(QStringLiteral("1.0.2"), {{QStringLiteral("app-res/retired.dat"), "A"}}));
    const QString newer = InstallerBuild::build(
        m_wine->path(), QLatin1String(version),
        InstallerBuild::withVersionFile(QLatin1String(version), {{QStringLiteral("lib/added.dll"), "B"}}));
    QVERIFY(!older.isEmpty() && !newer.isEmpty());
    QCOMPARE(install(older), QStringLiteral("0"));
    QCOMPARE(readFile(m_installFolder + QStringLiteral("/version.txt")), QByteArray("1.0.2\r\n"));
    // The student's settings and log.
    const QByteArray options = "{\"dev_en_on\": \"1\"}\n";
    QVERIFY(TestFiles::writeFile(m_installFolder + QStringLiteral("/config.json"), options));
    const QString log = m_wine->userFolder(QStringLiteral("AppData/Local/zel_student_client_log/Zel.log"));
    QVERIFY(QDir().mkpath(QFileInfo(log).absolutePath()));
    QVERIFY(TestFiles::writeFile(log, "yesterday's lesson\n"));
    const QMap<QString, QByteArray> versionA = installedFiles();

    // A runs, and keeps running through the whole update.
    QVERIFY(m_client->start(m_installFolder + QStringLiteral("/Zel.exe")));
    QCOMPARE(record().value(QStringLiteral("version")), QStringLiteral("1.0.2"));

    InstallerSite site;
    const QString served = serveOffer(site, type, readFile(newer));
    QVERIFY2(served.isEmpty(), qPrintable(served));
    // Watches the installer that the client's dialog starts, as the student sees it.
    std::unique_ptr<QProcess> installer = m_wine->start(
        QStringLiteral(ZEL_PROCESSWATCH_EXE),
        {QStringLiteral("attach"), page.isEmpty() ? QStringLiteral("none") : QStringLiteral("next"),
         page.isEmpty() ? QStringLiteral("-") : page, windowsInstallerName()});
    const QMultiMap<QString, QString> chain = runChain(site.nginx().origin(), chainArguments);
    QCOMPARE(chain.value(QStringLiteral("done")), QStringLiteral("1"));
    // Bounded: it never waits for the client.
    QVERIFY(installer->waitForFinished(120000));
    const QMultiMap<QString, QString> run = parseReport(installer->readAllStandardOutput());
    QCOMPARE(run.value(QStringLiteral("started")), QStringLiteral("1"));
    QCOMPARE(run.value(QStringLiteral("exit")), QStringLiteral("0"));
    if (!page.isEmpty())
        QVERIFY2(run.value(QStringLiteral("pressed")).contains(QStringLiteral("starts the next time you open")),
                 qPrintable(run.value(QStringLiteral("pressed"))));

    // A still works, and what it reads now is still its own.
    QCOMPARE(m_client->ask(), QStringLiteral("1.0.2"));
    QCOMPARE(installedFiles().value(QStringLiteral("version.txt")), versionA.value(QStringLiteral("version.txt")));
    for (auto it = versionA.cbegin(); it != versionA.cend(); ++it)
        QVERIFY2(installedFiles().value(it.key()) == it.value(), qPrintable(it.key()));
    QVERIFY(QFile::exists(m_installFolder + QStringLiteral("/pending/ready")));

    // The student quits A; the next start runs B, whole.
    m_client->release();
    QFile::remove(m_record);
    QCOMPARE(m_wine->run(WinePrefix::windowsPath(m_installFolder + QStringLiteral("/launcher.exe")), {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    QCOMPARE(record().value(QStringLiteral("version")), QLatin1String(version));
    QVERIFY(m_wine->waitForIdle());
    QStringList expected = InstallerBuild::filesBelow(m_wine->path() + QStringLiteral("/build-") + QLatin1String(version)
                                                      + QStringLiteral("/stage"));
    expected << QStringLiteral("Zel_config.ini") << QStringLiteral("Zel_files.txt") << QStringLiteral("config.json");
    expected.sort();
    QCOMPARE(installedFiles().keys(), expected);
    QVERIFY(QFile::exists(m_installFolder + QStringLiteral("/uninstall.exe")));
    QCOMPARE(readFile(m_installFolder + QStringLiteral("/config.json")), options);
    QCOMPARE(readFile(log), QByteArray("yesterday's lesson\n"));
    QSettings config(m_installFolder + QStringLiteral("/Zel_config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("version/ver")).toString(), QLatin1String(version));
}

void tst_UpdateChainWine::cutInstallKeepsTheOldVersion()
{
    // The installer killed half-way while A runs: the next start runs a whole
    // A, never a mix; the next install of B then completes.
    QDir(m_installFolder).removeRecursively();
    const QString older = InstallerBuild::build(m_wine->path(), QStringLiteral("1.0.2"),
                                                InstallerBuild::withVersionFile(QStringLiteral("1.0.2")));
    // Enough incompressible bytes that writing them takes a while.
    QByteArray bulk(48 * 1024 * 1024, Qt::Uninitialized);
    quint32 state = 2463534242u;
    for (char &byte : bulk) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    const QString newer = InstallerBuild::build(
        m_wine->path(), QLatin1String(version),
        InstallerBuild::withVersionFile(QLatin1String(version), {{QStringLiteral("lessons.pak"), bulk}}));
    QVERIFY(!older.isEmpty() && !newer.isEmpty());
    QCOMPARE(install(older), QStringLiteral("0"));
    const QMap<QString, QByteArray> versionA = installedFiles();
    QVERIFY(m_client->start(m_installFolder + QStringLiteral("/Zel.exe")));

    std::unique_ptr<QProcess> installer =
        m_wine->start(WinePrefix::windowsPath(newer), {QStringLiteral("silenceInstall")});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_installFolder + QStringLiteral("/pending/lessons.pak")), 60000);
    m_wine->run(QStringLiteral("taskkill"), {QStringLiteral("/F"), QStringLiteral("/IM"), QFileInfo(newer).fileName()});
    installer->waitForFinished(30000);
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/pending/ready")));

    m_client->release();
    QFile::remove(m_record);
    QCOMPARE(m_wine->run(WinePrefix::windowsPath(m_installFolder + QStringLiteral("/launcher.exe")), {}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    QCOMPARE(record().value(QStringLiteral("version")), QStringLiteral("1.0.2"));
    const QMap<QString, QByteArray> now = installedFiles(InstallerBuild::Pending::Left);
    QCOMPARE(now.keys(), versionA.keys());
    QVERIFY(now == versionA);

    QVERIFY(m_wine->waitForIdle());
    QCOMPARE(install(newer), QStringLiteral("0"));
    QCOMPARE(readFile(m_installFolder + QStringLiteral("/version.txt")), QByteArray(version) + "\r\n");
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/pending")));
}

void tst_UpdateChainWine::cutTransferResumes()
{
    const QByteArray installer = readFile(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"));
    const QString name = windowsInstallerName();
    const qint64 cut = installer.size() / 2;
    // A part on either side of the cut, each more than a page of the file.
    const qint64 pageBytes = 4096;
    QVERIFY(cut > pageBytes);

    FaultServer server;
    QVERIFY(server.listen());
    const QString url = server.url(QStringLiteral("/update/") + name);
    bool cutDone = false;
    server.setHandler([&](const FaultServer::Request &request) {
        if (request.target.startsWith("/live/user/package"))
            return FaultServer::Reply{FaultServer::response(200, "OK", {{"Content-Type", "application/json"}},
                                                            UpdateOffer::answer(UpdateOffer::result(
                                                                QStringLiteral("silence"), url, md5Hex(installer),
                                                                QLatin1String(version))))};
        // The first range transfer is cut in the middle.
        const bool cutThis = !cutDone && InstallerFixture::rangeStart(request) == 0;
        if (cutThis)
            cutDone = true;
        return InstallerFixture::rangeReply(request, installer, cutThis ? cut : -1);
    });

    QCOMPARE(runChain(server.url(QString()), {}).value(QStringLiteral("done")), QStringLiteral("1"));
    QCOMPARE(md5Hex(readFile(m_updateFolder + QLatin1Char('/') + name)), md5Hex(installer));
    QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("end")), 30000);
    QCOMPARE(record().values(QStringLiteral("argument")), QStringList{QStringLiteral("silenceInstall")});

    // After the cut the transfer asked for the rest only.
    QStringList ranges;
    for (const FaultServer::Request &request : server.requests()) {
        if (request.target.startsWith("/update/"))
            ranges << QString::fromLatin1(request.header("Range"));
    }
    QVERIFY2(ranges.contains(QStringLiteral("bytes=0-")), qPrintable(ranges.join(QLatin1Char(' '))));
    QVERIFY2(ranges.contains(QStringLiteral("bytes=%1-").arg(cut)), qPrintable(ranges.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(tst_UpdateChainWine)
#include "tst_updatechainwine.moc"
