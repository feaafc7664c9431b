// The client's installer, built by makensis from the tree's parts, under
// Wine: the silent install, the installed layout, the installed launcher
// starting the installed client, the Add/Remove entry, the pages a user
// sees, a running client, the uninstaller, and an upgrade from an older build.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include "installerbuild.h"
#include "peresources.h"
#include "wineprefix.h"

class tst_InstallerWine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtFromTheTreesParts();
    void silenceInstallAsksNothing();
    void installedLayout();
    void installedLauncherStartsTheInstalledClient();
    void addRemoveEntry();
    void withoutArgumentItShowsItsPages();
    void silentInstallWaitsForTheRunningClient();
    void silentUninstallLeavesARunningClientWhole();
    void launcherRemovesWhatWasRenamedAside();
    void uninstallerAsksFirst();
    void uninstallRemovesWhatItInstalled();
    void upgradeRemovesWhatTheNewVersionDropped();

private:
    QMultiMap<QString, QString> watch(const QStringList &arguments);
    static QStringList filesBelow(const QString &folder);
    // Starts the stand-in client as the given program, holding its lock and
    // image until releaseClient(); false when it never said it held them.
    bool startHoldingClient(const QString &program);
    void releaseClient();
    QString registryValue(const QString &name);
    QString buildInstaller(const QString &version, const QStringList &extraFiles);
    // What the stand-in client recorded of its start; empty when it did not
    // start within 30 s.
    QMultiMap<QString, QString> clientRecord();
    // Runs the installed launcher with the shell window up, as the
    // shortcuts start it, from a fresh record; its exit code.
    QString runInstalledLauncher();
    // Runs an installer silently (the client's update) with the shell
    // window up; its exit code.
    QString installSilently(const QString &installer);
    void uninstallInPlace(const QString &expectedExit);

    std::unique_ptr<QProcess> m_client;
    QString m_hold;

    std::unique_ptr<WinePrefix> m_wine;
    QString m_record;
    QString m_installFolder;
    QString m_desktopLink;
    QString m_menuFolder;
};

QMultiMap<QString, QString> tst_InstallerWine::watch(const QStringList &arguments)
{
    QByteArray output;
    const int status = m_wine->run(QStringLiteral(ZEL_PROCESSWATCH_EXE), arguments, &output);
    if (status != 0)
        qWarning() << "processwatch ended with" << status << output;
    return parseReport(output);
}

QStringList tst_InstallerWine::filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

bool tst_InstallerWine::startHoldingClient(const QString &program)
{
    QFile::remove(m_record);
    QFile hold(m_hold);
    if (!hold.open(QIODevice::WriteOnly))
        return false;
    hold.close();
    m_wine->setVariable(QStringLiteral("ZEL_STANDIN_HOLD"), WinePrefix::windowsPath(m_hold));
    m_client = m_wine->start(WinePrefix::windowsPath(program), {});
    m_wine->removeVariable(QStringLiteral("ZEL_STANDIN_HOLD"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QFile record(m_record);
        if (record.open(QIODevice::ReadOnly) && parseReport(record.readAll()).contains(QStringLiteral("held")))
            return true;
        QTest::qWait(100);
    }
    return false;
}

void tst_InstallerWine::releaseClient()
{
    QFile::remove(m_hold);
    if (m_client && !m_client->waitForFinished(60000))
        m_client->kill();
    m_client.reset();
}

QString tst_InstallerWine::registryValue(const QString &name)
{
    QByteArray output;
    m_wine->run(QStringLiteral(ZEL_WIN32PROBE_EXE),
                {QStringLiteral("regvalue"),
                 QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zel_Live_Client"), name},
                &output);
    const QMultiMap<QString, QString> report = parseReport(output);
    return report.value(QStringLiteral("found")) == QLatin1String("1") ? report.value(QStringLiteral("value"))
                                                                        : QStringLiteral("<none>");
}

// An installer from this tree's script with extra files beside the client,
// as an older release that shipped them.
QString tst_InstallerWine::buildInstaller(const QString &version, const QStringList &extraFiles)
{
    const QString base = m_wine->path() + QStringLiteral("/build-") + version;
    const QString client = base + QStringLiteral("/client");
    QDir().mkpath(client);
    QFile::copy(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"), client + QStringLiteral("/Zel.exe"));
    for (const QString &extra : extraFiles) {
        QDir().mkpath(QFileInfo(client + QLatin1Char('/') + extra).absolutePath());
        QFile file(client + QLatin1Char('/') + extra);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write("retired in a later version\n");
    }
    QByteArray output;
    const QString out = ::buildInstaller(base, version, client, QString(), &output);
    if (out.isEmpty())
        qWarning() << output;
    return out;
}

QMultiMap<QString, QString> tst_InstallerWine::clientRecord()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QFile file(m_record);
        if (file.size() > 0 && file.open(QIODevice::ReadOnly))
            return parseReport(file.readAll());
        QTest::qWait(100);
    }
    return {};
}

QString tst_InstallerWine::runInstalledLauncher()
{
    QFile::remove(m_record);
    if (!m_wine->startShellWindow())
        return QStringLiteral("no shell window");
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/launcher.exe"))});
    m_wine->stopShellWindow();
    return report.value(QStringLiteral("exit"));
}

QString tst_InstallerWine::installSilently(const QString &installer)
{
    if (!m_wine->startShellWindow())
        return QStringLiteral("no shell window");
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(installer), QStringLiteral("silenceInstall")});
    m_wine->stopShellWindow();
    return report.value(QStringLiteral("exit"));
}

// The uninstaller in its own folder ("_?="), so that its exit code is its
// work's rather than that of the copy it would start.
void tst_InstallerWine::uninstallInPlace(const QString &expectedExit)
{
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("/S"), QStringLiteral("_?=") + WinePrefix::windowsPath(m_installFolder)});
    QCOMPARE(report.value(QStringLiteral("exit")), expectedExit);
}

void tst_InstallerWine::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(ZEL_INSTALLER)));
    m_wine = std::make_unique<WinePrefix>();
    // The installer's pages need the test's X server.
    const QString failure = m_wine->prepare(true);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_record = m_wine->recordPath();
    m_hold = m_wine->path() + QStringLiteral("/hold");
    m_installFolder = m_wine->installFolder();
    m_desktopLink = m_wine->userFolder(QStringLiteral("Desktop/" ZEL_INSTALL_NAME ".lnk"));
    m_menuFolder = m_wine->userFolder(QStringLiteral("AppData/Roaming/Microsoft/Windows/Start Menu/Programs/" ZEL_INSTALL_NAME));
}

void tst_InstallerWine::builtFromTheTreesParts()
{
    // This machine cannot build Zel.exe: the name says that a stand-in is inside.
    QCOMPARE(QFileInfo(QStringLiteral(ZEL_INSTALLER)).fileName(),
             QStringLiteral("Zel_Installer_V" ZEL_PROJECT_VERSION "-no-client.exe"));
    // A per-user installer asks for no elevation, so a silent update that
    // starts it never raises a prompt.
    QFile installer(QStringLiteral(ZEL_INSTALLER));
    QVERIFY(installer.open(QIODevice::ReadOnly));
    const QByteArray bytes = installer.readAll();
    QVERIFY(bytes.contains("<requestedExecutionLevel level=\"asInvoker\""));
    QVERIFY(!bytes.contains("requireAdministrator"));
}

void tst_InstallerWine::silenceInstallAsksNothing()
{
    QVERIFY(!QFile::exists(m_installFolder));
    QVERIFY(m_wine->startShellWindow());
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("windows"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)),
               QStringLiteral("silenceInstall")});
    m_wine->stopShellWindow();
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    QCOMPARE(report.value(QStringLiteral("windows")), QStringLiteral("0"));
}

void tst_InstallerWine::installedLayout()
{
    // The staged parts, and what the installer writes itself.
    QStringList expected = filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage"));
    expected << QStringLiteral("Zel_config.ini") << QStringLiteral("Zel_files.txt") << QStringLiteral("uninstall.exe");
    expected.sort();
    QCOMPARE(filesBelow(m_installFolder), expected);
    for (const QString &part : {QStringLiteral("Zel.exe"), QStringLiteral("launcher.exe"),
                                QStringLiteral("Qt5Core.dll"), QStringLiteral("libstdc++-6.dll"),
                                QStringLiteral("app-res/img/update_bg.png")})
        QVERIFY2(expected.contains(part), qPrintable(part));
    QCOMPARE(filesBelow(m_installFolder + QStringLiteral("/app-res/img")),
             QDir(QStringLiteral(ZEL_SOURCE_DIR "/client/app-res/img")).entryList(QDir::Files, QDir::Name));

    QSettings config(m_installFolder + QStringLiteral("/Zel_config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value(QStringLiteral("version/ver")).toString(), QStringLiteral(ZEL_PROJECT_VERSION));
    QCOMPARE(config.value(QStringLiteral("version/name")).toString(), QStringLiteral(ZEL_INSTALL_NAME));

    // The record lists what was installed, and only that.
    QFile record(m_installFolder + QStringLiteral("/Zel_files.txt"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QStringList recorded = QString::fromLatin1(record.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    recorded.replaceInStrings(QStringLiteral("\\"), QStringLiteral("/"));
    recorded.sort();
    QCOMPARE(recorded, filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage")));

    // The shortcuts start the launcher.
    for (const QString &link : {m_desktopLink, m_menuFolder + QStringLiteral("/" ZEL_INSTALL_NAME ".lnk")}) {
        QFile file(link);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(link));
        QVERIFY2(file.readAll().contains("Zel_Live_Client\\launcher.exe"), qPrintable(link));
    }
}

void tst_InstallerWine::installedLauncherStartsTheInstalledClient()
{
    QCOMPARE(runInstalledLauncher(), QStringLiteral("0"));
    const QMultiMap<QString, QString> record = clientRecord();
    QVERIFY2(record.value(QStringLiteral("program")).endsWith(QStringLiteral("\\AppData\\Local\\Zel_Live_Client\\Zel.exe")),
             qPrintable(record.value(QStringLiteral("program"))));
    QCOMPARE(record.value(QStringLiteral("arguments")), QStringLiteral("0"));
}

void tst_InstallerWine::addRemoveEntry()
{
    const QString location = registryValue(QStringLiteral("InstallLocation"));
    QVERIFY(location.endsWith(QStringLiteral("\\Zel_Live_Client")));
    QCOMPARE(registryValue(QStringLiteral("DisplayIcon")), location + QStringLiteral("\\launcher.exe,0"));
    QCOMPARE(registryValue(QStringLiteral("Publisher")), QString::fromUtf8(ZEL_COPYRIGHT_HOLDER));
    QCOMPARE(registryValue(QStringLiteral("URLInfoAbout")), QStringLiteral(ZEL_HOMEPAGE));
    // The day of the install (this test's day, or the next one when it ran
    // over midnight).
    const QDate installed = QDate::fromString(registryValue(QStringLiteral("InstallDate")), QStringLiteral("yyyyMMdd"));
    QVERIFY(installed.isValid());
    QVERIFY(installed.daysTo(QDate::currentDate()) >= 0 && installed.daysTo(QDate::currentDate()) <= 1);
    // KiB of what the folder holds after the install.
    qint64 bytes = 0;
    QDirIterator it(m_installFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        bytes += QFileInfo(it.next()).size();
    const qint64 kib = registryValue(QStringLiteral("EstimatedSize")).toLongLong();
    QVERIFY2(qAbs(kib - bytes / 1024) <= 1, qPrintable(QStringLiteral("%1 KiB for %2 bytes").arg(kib).arg(bytes)));
    QVERIFY(bytes > 1024 * 1024);

    // The uninstaller carries the product's icon, as the installer does.
    QFile ico(QStringLiteral(ZEL_WINDOWS_RESOURCE_DIR "/zel.ico"));
    QVERIFY(ico.open(QIODevice::ReadOnly));
    const QList<PeResource> resources = peResources(m_installFolder + QStringLiteral("/uninstall.exe"));
    const auto group = std::find_if(resources.begin(), resources.end(),
                                    [](const PeResource &r) { return r.type == PeGroupIcon; });
    QVERIFY(group != resources.end());
    QCOMPARE(groupIconImages(resources, *group), icoImages(ico.readAll()));
}

void tst_InstallerWine::withoutArgumentItShowsItsPages()
{
    // The same installer started as a "tip" update starts it, over the
    // installed files: the progress page without its file list, then the
    // finish page, whose Finish starts the client through the launcher.
    QFile::remove(m_record);
    QVERIFY(m_wine->startShellWindow());
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("pages"), QStringLiteral("next"), QStringLiteral("&Run " ZEL_INSTALL_NAME),
               WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER))});
    const QStringList pages = report.values(QStringLiteral("page"));
    QVERIFY2(report.value(QStringLiteral("exit")) == QLatin1String("0"), qPrintable(QStringList(report.values()).join(QLatin1Char(' '))));
    QVERIFY(!pages.isEmpty());
    // The page on which Finish was pressed.
    const QStringList finish = pageTexts(report.value(QStringLiteral("pressed")));
    const QString seen = pages.join(QStringLiteral(" // "));
    QVERIFY2(finish.contains(QStringLiteral("Completing " ZEL_INSTALL_NAME " Setup")), qPrintable(seen));
    QVERIFY2(finish.contains(QStringLiteral("&Run " ZEL_INSTALL_NAME)), qPrintable(seen));
    for (const QString &page : pages) {
        QCOMPARE(pageTexts(page).first(), QStringLiteral(ZEL_INSTALL_NAME " Setup"));
        QVERIFY2(!page.contains(QStringLiteral("Nullsoft")) && !page.contains(QStringLiteral("Show details")),
                 qPrintable(page));
    }
    // The product at the foot of the progress page (the first one; QMultiMap
    // keeps the newest value in front), not the installer system.
    QVERIFY2(pageTexts(pages.last()).contains(QStringLiteral(ZEL_INSTALL_NAME " " ZEL_PROJECT_VERSION)),
             qPrintable(pages.last()));
    const QMultiMap<QString, QString> record = clientRecord();
    m_wine->stopShellWindow();
    QVERIFY2(record.value(QStringLiteral("program")).endsWith(QStringLiteral("\\Zel_Live_Client\\Zel.exe")),
             qPrintable(record.value(QStringLiteral("program"))));
    QVERIFY(QFile::exists(m_installFolder + QStringLiteral("/Zel.exe")));
}

void tst_InstallerWine::silentInstallWaitsForTheRunningClient()
{
    // The client quits after starting a silent update; until it has, its
    // files stay as they are (no "Zel.exe.old" renamed from under it).
    QVERIFY(startHoldingClient(m_installFolder + QStringLiteral("/Zel.exe")));
    std::unique_ptr<QProcess> installer = m_wine->start(
        QStringLiteral(ZEL_PROCESSWATCH_EXE),
        {QStringLiteral("run"), WinePrefix::windowsPath(QStringLiteral(ZEL_INSTALLER)), QStringLiteral("silenceInstall")});
    QVERIFY(!installer->waitForFinished(8000));
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/Zel.exe.old")));
    releaseClient();
    QVERIFY(installer->waitForFinished(120000));
    const QMultiMap<QString, QString> report = parseReport(installer->readAllStandardOutput());
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    QVERIFY(QFile::exists(m_installFolder + QStringLiteral("/Zel.exe")));
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/Zel.exe.old")));
}

void tst_InstallerWine::silentUninstallLeavesARunningClientWhole()
{
    // A client started from elsewhere: only its lock tells that it runs.
    const QString elsewhere = m_wine->path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QFile::copy(QStringLiteral(ZEL_STANDIN_DIR "/Zel.exe"), elsewhere + QStringLiteral("/Zel.exe"));
    const QStringList before = filesBelow(m_installFolder);
    QVERIFY(startHoldingClient(elsewhere + QStringLiteral("/Zel.exe")));
    // Waits for it, then fails loudly with nothing removed.
    uninstallInPlace(QStringLiteral("4"));
    releaseClient();
    QCOMPARE(filesBelow(m_installFolder), before);
    QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral(ZEL_INSTALL_NAME));
    QVERIFY(QFile::exists(m_desktopLink));
}

void tst_InstallerWine::launcherRemovesWhatWasRenamedAside()
{
    // What an install renamed aside goes at the next start; a student's own
    // ".old" file (nothing installed beside it) stays.
    const QStringList leftovers = {QStringLiteral("Zel.exe.old"), QStringLiteral("Qt5Core.dll.old"),
                                   QStringLiteral("app-res/img/logo.png.old")};
    for (const QString &name : leftovers + QStringList{QStringLiteral("notes.old")}) {
        QFile file(m_installFolder + QLatin1Char('/') + name);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    }
    QCOMPARE(runInstalledLauncher(), QStringLiteral("0"));
    for (const QString &name : leftovers)
        QVERIFY2(!QFile::exists(m_installFolder + QLatin1Char('/') + name), qPrintable(name));
    QVERIFY(QFile::remove(m_installFolder + QStringLiteral("/notes.old")));
    QVERIFY(!clientRecord().isEmpty());
}

void tst_InstallerWine::uninstallerAsksFirst()
{
    // Interactive, it says what goes and what stays; cancelled, nothing goes.
    const QStringList before = filesBelow(m_installFolder);
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("pages"), QStringLiteral("cancel"), QStringLiteral("config.json"),
               WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("_?=") + WinePrefix::windowsPath(m_installFolder)});
    // Its first page is the one cancelled.
    const QString confirm = report.value(QStringLiteral("pressed"));
    QCOMPARE(report.values(QStringLiteral("page")).last(), confirm);
    const QStringList texts = pageTexts(confirm);
    QCOMPARE(texts.first(), QStringLiteral(ZEL_INSTALL_NAME " Uninstall"));
    QVERIFY2(texts.contains(QStringLiteral(ZEL_INSTALL_NAME " will be removed from this computer. config.json and any "
                                           "files of your own in the folder stay.")),
             qPrintable(confirm));
    QVERIFY(report.value(QStringLiteral("exit")) != QLatin1String("0"));
    QCOMPARE(filesBelow(m_installFolder), before);
    QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral(ZEL_INSTALL_NAME));
    QVERIFY(QFile::exists(m_desktopLink));
}

void tst_InstallerWine::uninstallRemovesWhatItInstalled()
{
    // The options and the student's own files stay, and the folder with them.
    const QStringList own = {QStringLiteral("config.json"), QStringLiteral("homework.txt")};
    for (const QString &name : own) {
        QFile file(m_installFolder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    const QMultiMap<QString, QString> report =
        watch({QStringLiteral("run"), WinePrefix::windowsPath(m_installFolder + QStringLiteral("/uninstall.exe")),
               QStringLiteral("/S")});
    QCOMPARE(report.value(QStringLiteral("exit")), QStringLiteral("0"));
    // The uninstaller runs on from a copy of itself in the temporary folder.
    QTRY_COMPARE_WITH_TIMEOUT(filesBelow(m_installFolder), own, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(m_desktopLink), 30000);
    QVERIFY(!QFile::exists(m_menuFolder));
    QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral("<none>"));
    QVERIFY(QDir(m_installFolder).removeRecursively());
}

void tst_InstallerWine::upgradeRemovesWhatTheNewVersionDropped()
{
    const QStringList retired = {QStringLiteral("legacy.dll"), QStringLiteral("app-res/old/retired.png")};
    const QString older = buildInstaller(QStringLiteral("1.0.2"), retired);
    QVERIFY(!older.isEmpty());
    QCOMPARE(installSilently(older), QStringLiteral("0"));
    for (const QString &name : retired)
        QVERIFY2(QFile::exists(m_installFolder + QLatin1Char('/') + name), qPrintable(name));
    QCOMPARE(registryValue(QStringLiteral("DisplayVersion")), QStringLiteral("1.0.2"));

    // The student's files, and a damaged record line that points outside.
    const QString outside = QFileInfo(m_installFolder).absolutePath() + QStringLiteral("/outside.txt");
    for (const QString &path : {m_installFolder + QStringLiteral("/config.json"), outside}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    {
        QFile record(m_installFolder + QStringLiteral("/Zel_files.txt"));
        QVERIFY(record.open(QIODevice::Append));
        record.write("..\\outside.txt\r\n");
    }

    QCOMPARE(installSilently(QStringLiteral(ZEL_INSTALLER)), QStringLiteral("0"));
    QStringList expected = filesBelow(QStringLiteral(ZEL_BINARY_DIR "/installer/stage"));
    expected << QStringLiteral("Zel_config.ini") << QStringLiteral("Zel_files.txt") << QStringLiteral("uninstall.exe")
             << QStringLiteral("config.json");
    expected.sort();
    QCOMPARE(filesBelow(m_installFolder), expected);
    QVERIFY(!QFile::exists(m_installFolder + QStringLiteral("/app-res/old")));
    QVERIFY(QFile::exists(outside));
    QCOMPARE(registryValue(QStringLiteral("DisplayVersion")), QStringLiteral(ZEL_PROJECT_VERSION));

    uninstallInPlace(QStringLiteral("0"));
    // In place, the uninstaller cannot remove itself.
    QCOMPARE(filesBelow(m_installFolder), QStringList({QStringLiteral("config.json"), QStringLiteral("uninstall.exe")}));
    QVERIFY(QFile::exists(outside));
}

QTEST_GUILESS_MAIN(tst_InstallerWine)
#include "tst_installerwine.moc"
